/*
 * Builds the operating-system line for diagnostics from os-release text and uname's kernel
 * release. read_linux_os_text reads /etc/os-release, falling back to /usr/lib/os-release, takes
 * the kernel release from uname and hands both to linux_os_text. That function pulls ID and
 * VERSION_ID through os_release_value, which unquotes each matching line and accepts a value only
 * if it passes os_value_ok. The kernel release must pass the same check, and when nothing survives
 * the platform's unavailable text is returned.
 */
#include "platform/os_text.hpp"

#include <sys/utsname.h>

#include <utility>

#include "core/file_store.hpp"
#include "platform/texts.hpp"

namespace tarnwick::platform {

namespace {

// Plain range checks, so any byte outside ASCII matches none of them and fails.
bool value_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// The value part of an os-release assignment as the shell-like format reads it; none when the
// quoting is broken or something follows the closing quote.
std::optional<std::string> unquote(std::string_view raw) {
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r')) raw.remove_suffix(1);
    // An empty value such as "ID=" becomes an empty string, which os_value_ok then refuses, so it
    // counts as missing.
    if (raw.empty()) return std::string();
    const char quote = raw.front();
    // An unquoted value is kept whole, so "ID=my distro" keeps its space and later fails the
    // check.
    if (quote != '"' && quote != '\'') return std::string(raw);
    // A lone quote or a missing closing quote, as in "\"40", is broken quoting.
    if (raw.size() < 2 || raw.back() != quote) return std::nullopt;
    raw = raw.substr(1, raw.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Escapes apply only inside double quotes: "\"a\\\"b\"" reads as a"b, while inside single
        // quotes a backslash stays literal.
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) {
            value += raw[++i];
        } else if (raw[i] == quote) {
            // An unescaped quote of the same kind inside means text followed the closing quote, as
            // in "'a'b'".
            return std::nullopt;
        } else {
            value += raw[i];
        }
    }
    return value;
}

// /etc/os-release is a link into /usr/lib on most systems, so links are followed; a FIFO or a
// device there is still refused rather than waited on.
std::optional<std::string> read_small_file(const char* path) {
    files::ReadOutcome read = files::read_regular(path, kMaxOsReleaseBytes, files::Links::follow);
    if (read.status != files::ReadStatus::ok) return std::nullopt;
    return std::move(read.bytes);
}

}  // namespace

bool os_value_ok(std::string_view value) {
    if (value.empty() || value.size() > kMaxOsValueBytes) return false;
    for (const char c : value) {
        if (!value_char(c)) return false;
    }
    return true;
}

// The key must equal the whole text before the first '=', so "ID" matches neither "VERSION_ID="
// nor "ID_LIKE=", and a value that fails the check lets a later line with the same key win.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a line feed is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || line.substr(0, equals) != key) continue;
        const auto value = unquote(line.substr(equals + 1));
        if (value && os_value_ok(*value)) return value;
    }
    return std::nullopt;
}

std::string linux_os_text(const std::optional<std::string>& os_release,
                          const std::optional<std::string>& kernel_release) {
    std::string text = "Linux";
    bool any = false;
    if (os_release) {
        const auto id = os_release_value(*os_release, "ID");
        const auto version = os_release_value(*os_release, "VERSION_ID");
        if (id) {
            text += " " + *id;
            // VERSION_ID is added only after an ID. For example, ID=fedora, VERSION_ID=40 and
            // kernel 6.8.0 give "Linux fedora 40 (kernel 6.8.0)".
            if (version) text += " " + *version;
            any = true;
        }
    }
    // A kernel release containing "+" or any other character outside the allowed set is dropped
    // whole.
    if (kernel_release && os_value_ok(*kernel_release)) {
        text += " (kernel " + *kernel_release + ")";
        any = true;
    }
    return any ? text : texts().os_text_unavailable;
}

std::string read_linux_os_text() {
    auto release = read_small_file("/etc/os-release");
    // The second path is tried only when the first could not be read.
    if (!release) release = read_small_file("/usr/lib/os-release");
    utsname names{};
    std::optional<std::string> kernel;
    if (uname(&names) == 0) kernel = std::string(names.release);
    return linux_os_text(release, kernel);
}

}  // namespace tarnwick::platform
