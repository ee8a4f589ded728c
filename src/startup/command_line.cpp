/*
 * Turns the launch arguments into one request and builds the texts printed for help, the version
 * and a refusal. read stops at the first argument that decides: help or the version wins only if
 * nothing unrecognised comes before it, "--hidden" is skipped, and anything else is refused with
 * its text echoed through as_typed.
 */
#include "startup/command_line.hpp"

#include "foundation/config.hpp"

namespace tarnwick::command_line {

namespace {

// A user's text echoed back in an error: bounded, and with control characters shown as "?",
// so a pasted escape sequence cannot rewrite the terminal.
std::string as_typed(std::string_view text) {
    constexpr std::size_t kMaxShown = 64;
    std::string shown;
    // For example, a 70-byte argument shows its first 64 bytes, then "...", all inside single
    // quotes.
    for (const char c : text.substr(0, kMaxShown)) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 upwards pass through unchanged.
        shown += (byte < 0x20 || byte == 0x7f) ? '?' : c;
    }
    if (text.size() > kMaxShown) shown += "...";
    return "'" + shown + "'";
}

}  // namespace

Reading read(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return {Request::help, {}};
        if (arg == "--version") return {Request::version, {}};
        if (arg == "--hidden") continue;
        // A lone "-" starts with a dash, so it is reported as an unknown option.
        if (arg.starts_with("-")) return {Request::refused, "unknown option " + as_typed(arg)};
        return {Request::refused, "unexpected argument " + as_typed(arg)};
    }
    // No arguments, or only "--hidden", give the default run request with an empty error.
    return {};
}

std::string usage(std::string_view program) {
    return "Usage: " + std::string(program) +
           " [--hidden]\n"
           "Starts " +
           std::string(config::kProductName) +
           ", or brings the running one forward.\n"
           "\n"
           "Options:\n"
           "  --hidden   start without showing the window (as at login)\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n";
}

std::string version_text() {
    return std::string(config::kProductName) + " " + std::string(config::kShellVersion) + " (" +
           std::string(config::kChannel) + ")\n";
}

std::string refusal_text(std::string_view program, const std::string& error) {
    return std::string(program) + ": " + error + "\nTry '" + std::string(program) + " --help' for the options.\n";
}

}  // namespace tarnwick::command_line
