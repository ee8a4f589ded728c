// Any program path through the desktop-entry writer: nothing may crash; a path it accepts must
// come back, argument for argument, from the Exec line as a session reads it (the string's
// escapes first, then the quoting, then the doubled '%'); every line must be one key=value line;
// it refuses only a path an entry cannot carry; and the login entry it writes is one the reader
// of "Open at Login" counts. With the second bit of the first byte set, the rest is a login
// entry's text instead: one the reader counts holds this program's Exec line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "fuzz/fuzz_target.hpp"
#include "platform/linux/desktop_entry.hpp"

using tarnwick::fuzz::broken;

namespace {

// The key's string value: "\\" is one backslash, "\s" a space.
std::optional<std::string> unescape_string(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out.push_back(value[i]);
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case '\\':
                out.push_back('\\');
                break;
            case 's':
                out.push_back(' ');
                break;
            default:
                return std::nullopt;  // the writer uses no other escape
        }
    }
    return out;
}

// The Exec line's arguments: space-separated, double quotes group, and inside quotes a
// backslash takes the next of '"', '`', '$', '\'; then "%%" is one '%'.
std::optional<std::vector<std::string>> arguments(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string raw;
        if (line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;
                if (line[i] == '"') break;
                if (line[i] == '\\') {
                    if (++i == line.size()) return std::nullopt;
                    const char next = line[i];
                    if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                }
                raw.push_back(line[i]);
            }
            ++i;
            if (i < line.size() && line[i] != ' ') return std::nullopt;
        } else {
            for (; i < line.size() && line[i] != ' '; ++i) {
                if (std::string_view("\"'\\><~|&;$*?#()`\t").find(line[i]) != std::string_view::npos)
                    return std::nullopt;
                raw.push_back(line[i]);
            }
        }
        std::string argument;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] == '%') {
                if (k + 1 == raw.size() || raw[k + 1] != '%') return std::nullopt;  // a field code
                ++k;
            }
            argument.push_back(raw[k]);
        }
        out.push_back(argument);
    }
    return out;
}

bool carriable(std::string_view path) {
    if (path.empty() || path.front() != '/' || !tarnwick::utf8::valid(path)) return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnwick::platform::desktop_entry;
    if (size == 0) return 0;
    if ((data[0] & 2) != 0) {
        constexpr std::string_view program = "/opt/tarnwick/bin/tarnwick";
        const std::string text(tarnwick::fuzz::as_text(data + 1, size - 1));
        if (!login_entry_starts(text, program)) return 0;
        const std::string exec = "Exec=" + exec_value(program, {"--hidden"}).value();
        if (text.find(exec) == std::string::npos) broken("an entry without this program's Exec line counts", text);
        return 0;
    }
    const Kind kind = (data[0] & 1) != 0 ? Kind::login : Kind::launcher;
    const std::string path(tarnwick::fuzz::as_text(data + 1, size - 1));
    const auto written = entry(kind, path);
    if (!written) {
        if (carriable(path)) broken("a path an entry can carry is refused", path);
        return 0;
    }
    if (!carriable(path)) broken("a path no entry can carry is written", path);
    std::optional<std::vector<std::string>> exec;
    std::size_t start = 0;
    while (start < written->size()) {
        const std::size_t end = written->find('\n', start);
        if (end == std::string::npos) broken("the entry does not end its last line");
        const std::string_view line(written->data() + start, end - start);
        start = end + 1;
        if (line == "[Desktop Entry]") continue;
        if (line.find('=') == std::string_view::npos) broken("a line is not key=value", line);
        if (line.substr(0, 5) == "Exec=") {
            const auto value = unescape_string(line.substr(5));
            if (!value) broken("the Exec value has an escape a reader refuses", line);
            exec = arguments(*value);
            if (!exec) broken("the Exec line does not split into arguments", line);
        }
    }
    std::vector<std::string> expected{path};
    if (kind == Kind::login) expected.emplace_back("--hidden");
    if (!exec || *exec != expected) broken("the Exec line does not give back the program", path);
    if (kind == Kind::login && !login_entry_starts(*written, path))
        broken("the shell's own login entry does not count", path);
    return 0;
}
