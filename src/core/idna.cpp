#include "core/idna.hpp"

#include <climits>
#include <cstdint>

#include <unicode/uidna.h>

namespace tarnwick::url {

namespace {

// Browsers parse URLs with beStrict off: a label may start or end with "-" or have "--" in
// third and fourth place, labels may be empty or longer than DNS allows. Everything else ICU
// reports still refuses the domain.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// The ICU mapper is immutable once opened and safe to share between threads.
class Uts46 {
public:
    Uts46() {
        UErrorCode status = U_ZERO_ERROR;
        idna_ = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        if (U_FAILURE(status)) idna_ = nullptr;
    }
    ~Uts46() {
        if (idna_ != nullptr) uidna_close(idna_);
    }
    Uts46(const Uts46&) = delete;
    Uts46& operator=(const Uts46&) = delete;

    [[nodiscard]] const UIDNA* get() const noexcept { return idna_; }

private:
    UIDNA* idna_ = nullptr;
};

const UIDNA* uts46() {
    static const Uts46 instance;
    return instance.get();
}

bool is_forbidden_domain_byte(unsigned char c) {
    if (c <= 0x1F || c == 0x7F) return true;
    switch (c) {
        case ' ':
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool starts_with_ace_prefix(std::string_view label) {
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
           label[2] == '-' && label[3] == '-';
}

// ASCII with no "xn--" label maps to its lower case under UTS #46 with these options, and can
// fail none of the checks that are not ignored, so ICU is not needed for it.
bool maps_to_lower_case(std::string_view domain) {
    std::size_t label_start = 0;
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return false;
        if (i == domain.size() || domain[i] == '.') {
            if (starts_with_ace_prefix(domain.substr(label_start, i - label_start))) return false;
            label_start = i + 1;
        }
    }
    return true;
}

Result<std::string> map_with_icu(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return fail("The domain could not be mapped because IDNA support is unavailable.");
    if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return fail("The domain is too long to map.");

    const auto length = static_cast<int32_t>(domain.size());
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = uidna_nameToASCII_UTF8(idna, domain.data(), length, nullptr, 0, &info, &status);
    if (status == U_INPUT_TOO_LONG_ERROR) {
        return fail("The domain has a label too long to convert to or from Punycode.");
    }
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return fail("The domain could not be mapped.");
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    const int32_t written = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(), needed, &info, &status);
    if (U_FAILURE(status) || written != needed) return fail("The domain could not be mapped.");
    if ((info.errors & ~kIgnoredErrors) != 0) return fail("The domain is not a valid internationalised domain name.");
    return out;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string ascii;
    if (maps_to_lower_case(domain)) {
        ascii.assign(domain);
        for (char& c : ascii) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    } else {
        auto mapped = map_with_icu(domain);
        if (!mapped) return mapped;
        ascii = std::move(mapped).value();
    }
    if (ascii.empty()) return fail("The domain is empty once mapped.");
    for (const char c : ascii) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || is_forbidden_domain_byte(byte)) {
            return fail("The domain contains a character that no domain may contain.");
        }
    }
    return ascii;
}

}  // namespace tarnwick::url
