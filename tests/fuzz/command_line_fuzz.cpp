// Any arguments through the command-line reader (the input split at NUL bytes, one argument
// each): nothing may crash; help and the version are chosen only when asked for before anything
// refused; a refusal names what it refused in one printable line of bounded length, so whatever
// was typed cannot rewrite the terminal; the arguments "--hidden" alone always run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "startup/command_line.hpp"

using tarnwick::fuzz::broken;
namespace cli = tarnwick::command_line;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    std::vector<std::string> args;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const cli::Reading reading = cli::read(args);

    // What a reader going left to right must answer.
    cli::Request expected = cli::Request::run;
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            expected = cli::Request::help;
            break;
        }
        if (arg == "--version") {
            expected = cli::Request::version;
            break;
        }
        if (arg != "--hidden") {
            expected = cli::Request::refused;
            break;
        }
    }
    if (reading.request != expected) broken("the reading is not the first argument's");
    if (reading.request != cli::Request::refused) {
        if (!reading.error.empty()) broken("an error beside an accepted command line");
        return 0;
    }
    if (reading.error.empty() || reading.error.size() > 96) broken("a refusal of unexpected length", reading.error);
    for (const char c : reading.error) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) broken("a control character in the refusal");
    }
    const std::string printed = cli::refusal_text("tarnwick", reading.error);
    if (printed.find(reading.error) != std::string::npos && printed.back() == '\n') return 0;
    broken("the printed refusal lost its error");
}
