/*
 * Parses semantic-version text into a Version, keeping numeric fields as text, and orders two
 * versions by precedence. parse takes off build metadata after the first '+', then the pre-release
 * after the first '-', and what remains must be three numeric fields. compare orders numbers by
 * length and then by digits, so arbitrarily long numbers compare correctly.
 */
#include "updates/model/semver.hpp"

#include <algorithm>

namespace tarnwick::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

bool numeric(std::string_view text) {
    // "0" passes, but "01" and the empty string fail.
    return !text.empty() && all_digits(text) && (text.size() == 1 || text[0] != '0');
}

std::optional<std::vector<std::string>> identifiers(std::string_view text, bool prerelease) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('.', at);
        const std::string_view part = text.substr(at, end == std::string_view::npos ? end : end - at);
        // Empty identifiers fail, as in "1.0.0-rc..1" or a trailing dot.
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return std::nullopt;
        // Pre-release numbers may not have leading zeros; build metadata may.
        if (prerelease && all_digits(part) && !numeric(part)) return std::nullopt;
        parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return parts;
}

std::strong_ordering compare_numbers(const std::string& a, const std::string& b) {
    // With no leading zeros, the longer number is larger: "10" beats "9" on length alone.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number) return compare_numbers(a, b);
    // Numeric identifiers rank below alphanumeric ones: "1" < "alpha".
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    // Byte order, so uppercase sorts first: "Beta" < "alpha".
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
    Version version;
    // '+' is split off first, so a hyphen inside build metadata ("1.0.0+build-5") is not read as a
    // pre-release.
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!identifiers(text.substr(plus + 1), false)) return std::nullopt;
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    // Only the first '-' starts the pre-release. "1.0.0-rc-1" has the single identifier "rc-1".
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        version.prerelease = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::string* const fields[] = {&version.major, &version.minor, &version.patch};
    std::size_t at = 0;
    for (std::size_t index = 0; index < 3; ++index) {
        const std::size_t end = index == 2 ? text.size() : text.find('.', at);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view field = text.substr(at, end - at);
        if (!numeric(field)) return std::nullopt;
        *fields[index] = std::string(field);
        at = end + 1;
    }
    return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
    for (const auto field : {&Version::major, &Version::minor, &Version::patch}) {
        const auto order = compare_numbers(a.*field, b.*field);
        if (std::is_neq(order)) return order;
    }
    // A normal version outranks a pre-release: for a = 1.0.0 and b = 1.0.0-rc, true <=> false
    // gives greater.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        return a.prerelease.empty() <=> b.prerelease.empty();
    }
    const std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t index = 0; index < shared; ++index) {
        const auto order = compare_identifier(a.prerelease[index], b.prerelease[index]);
        if (std::is_neq(order)) return order;
    }
    // When the shared identifiers are equal, the longer list ranks higher: "1.0.0-alpha" <
    // "1.0.0-alpha.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace tarnwick::semver
