#include "platform/linux/desktop_entry.hpp"

#include "core/keyfile.hpp"
#include "core/utf8.hpp"

namespace tarnwick::platform::desktop_entry {
namespace {

Result<void> check_argument(std::string_view argument) {
    // Entry strings are UTF-8: a session reading an Exec value with other bytes refuses it, so
    // the entry would look installed and never start anything.
    if (!utf8::valid(argument)) return fail("The program path for the desktop entry is not valid text.");
    for (const char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return fail("The program path for the desktop entry contains a control character.");
        }
    }
    return {};
}

// Inside double quotes '"', '`', '$' and '\' take a backslash; a literal '%' is doubled so
// it is not read as a field code.
std::string quoted(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Characters the format reserves outside quotes; an argument without them goes as it is.
bool needs_quotes(std::string_view argument) {
    return argument.empty() || argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

std::string plain(std::string_view argument) {
    std::string out;
    for (const char c : argument) {
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    return out;
}

}  // namespace

Result<std::string> exec_value(std::string_view program_path, const std::vector<std::string>& arguments) {
    if (program_path.empty() || program_path.front() != '/') {
        return fail("The program path for the desktop entry is not absolute.");
    }
    if (auto checked = check_argument(program_path); !checked) return fail(checked.error());
    std::string line = quoted(program_path);
    for (const auto& argument : arguments) {
        if (auto checked = check_argument(argument); !checked) return fail(checked.error());
        line += ' ';
        line += needs_quotes(argument) ? quoted(argument) : plain(argument);
    }
    // The key's value is a string whose own escapes apply first when it is read: every
    // backslash of the quoted form is written twice.
    std::string value;
    for (const char c : line) {
        if (c == '\\') value += "\\\\";
        else value.push_back(c);
    }
    return value;
}

Result<std::string> entry(Kind kind, std::string_view program_path) {
    const bool login = kind == Kind::login;
    auto exec = exec_value(program_path, login ? std::vector<std::string>{"--hidden"} : std::vector<std::string>{});
    if (!exec) return fail(exec.error());
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n";
    text += "Name=" + std::string(kName) + "\n";
    text += "Icon=" + std::string(kIcon) + "\n";
    text += "Exec=" + *exec + "\n";
    text +=
        "Terminal=false\n"
        "Categories=Office;\n";
    text += "StartupWMClass=" + std::string(kWindowClass) + "\n";
    // A hidden start maps no window, so a launch cursor would spin until it timed out.
    text += login ? "StartupNotify=false\nX-GNOME-Autostart-enabled=true\n" : "StartupNotify=true\n";
    return text;
}

bool login_entry_starts(std::string_view text, std::string_view program_path) {
    if (text.size() > kMaxEntryBytes) return false;
    const auto exec = exec_value(program_path, {"--hidden"});
    if (!exec) return false;
    const auto file = keyfile::read(text);
    if (!file) return false;
    constexpr std::string_view group = "Desktop Entry";
    const auto value = [&](std::string_view key) { return file->get(group, key); };
    // Sessions skip an entry marked hidden or switched off, so such an entry starts nothing.
    return value("Type") == "Application" && value("Exec") == *exec && value("Hidden").value_or("false") != "true" &&
           value("X-GNOME-Autostart-enabled").value_or("true") != "false";
}

}  // namespace tarnwick::platform::desktop_entry
