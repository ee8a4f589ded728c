/*
 * Reads and writes the user-defaults key file as an ordered list of groups, each holding ordered
 * key/value pairs. read walks the text one line at a time and keeps a pointer to the group last
 * opened, so each entry lands in it. It refuses the whole text at the first malformed, repeated or
 * over-limit line. write emits groups and entries in their stored order, so its output reads back
 * equal. get and set search linearly, and read_bool folds a refusal or a missing key into false.
 */
#include "core/keyfile.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace tarnwick::keyfile {

namespace {

bool key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

bool valid_key(std::string_view key) { return !key.empty() && std::all_of(key.begin(), key.end(), key_char); }

// Control characters would change how the line reads back; '[' and ']' inside a name too.
bool valid_text(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool valid_group(std::string_view name) {
    return !name.empty() && valid_text(name) && name.find_first_of("[]") == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The pointer points into the vector, so it is valid only until the vector next grows.
Group* find(std::vector<Group>& groups, std::string_view name) {
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == name; });
    return it == groups.end() ? nullptr : &*it;
}

}  // namespace

// Returns a copy of the first match; nullopt when either the group or the key is absent.
std::optional<std::string> KeyFile::get(std::string_view group, std::string_view key) const {
    for (const auto& g : groups) {
        if (g.name != group) continue;
        for (const auto& [k, v] : g.entries) {
            if (k == key) return v;
        }
    }
    return std::nullopt;
}

void KeyFile::set(std::string_view group, std::string_view key, std::string value) {
    Group* g = find(groups, group);
    if (g == nullptr) {
        groups.push_back(Group{std::string(group), {}});
        g = &groups.back();
    }
    for (auto& [k, v] : g->entries) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    g->entries.emplace_back(std::string(key), std::move(value));
}

Result<KeyFile> read(std::string_view text) {
    // The size is checked before the UTF-8 scan, so text over the limit is never scanned.
    if (text.size() > kMaxBytes) return fail("The preferences file is too large.");
    if (!utf8::valid(text)) return fail("The preferences file is not UTF-8 text.");
    KeyFile file;
    Group* current = nullptr;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final line with no newline takes the rest: "a\nb" yields "a", then "b".
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The carriage return is stripped before trim, which removes only spaces and tabs, so CRLF
        // files read like LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        // A '#' counts as a comment only as the first non-blank character: in "k=a#b" the value is
        // "a#b".
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // After this check the line has at least two characters ("[" alone fails here), so
            // substr(1, size - 2) is in range, and "[]" gives an empty name, which valid_group
            // refuses.
            if (line.back() != ']') return fail("The preferences file has a broken group line.");
            const std::string_view name = line.substr(1, line.size() - 2);
            if (!valid_group(name) || find(file.groups, name) != nullptr) {
                return fail("The preferences file has a bad or repeated group.");
            }
            file.groups.push_back(Group{std::string(name), {}});
            // current is taken again after each push_back, because growth may move earlier groups.
            current = &file.groups.back();
            continue;
        }
        // The split is at the first '=', so "k=a=b" has the key "k" and the value "a=b".
        const auto equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            return fail("The preferences file has a line that is not an entry.");
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (!valid_key(key) || !valid_text(value)) return fail("The preferences file has a bad entry.");
        const bool repeated = std::any_of(current->entries.begin(), current->entries.end(),
                                          [&](const auto& entry) { return entry.first == key; });
        if (repeated) return fail("The preferences file repeats a key.");
        current->entries.emplace_back(std::string(key), std::string(value));
    }
    return file;
}

std::string write(const KeyFile& file) {
    std::string out;
    for (const auto& group : file.groups) {
        // The blank line between groups is skipped again by read, so the round trip holds.
        if (!out.empty()) out += '\n';
        out += '[' + group.name + "]\n";
        for (const auto& [key, value] : group.entries) out += key + '=' + value + '\n';
    }
    return out;
}

bool read_bool(std::string_view text, std::string_view group, std::string_view key) {
    const auto file = read(text);
    if (!file) return false;
    const auto value = file->get(group, key);
    // Values are already trimmed, so " 1 " matches, but "True" or "yes" is false.
    return value && (*value == "true" || *value == "1");
}

}  // namespace tarnwick::keyfile
