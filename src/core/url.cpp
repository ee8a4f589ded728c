/*
 * Parses URL text into a Url following the URL Standard's basic parser, and derives the parts and
 * origin that the rest of the program reads. parse() strips the input, decodes it into code points
 * and hands them to Parser. Parser::run() then drives one state machine over them, calling the
 * host, IPv4, IPv6, percent-encoding and path helpers in the anonymous namespace as each component
 * ends. The parser writes Url's fields directly and finishes with Url::serialize, which stores the
 * full text in href_; the accessors rebuild each part from those same fields. Url::origin builds
 * Origin values, and a process-wide counter keeps opaque origins apart.
 */
#include "core/url.hpp"

#include "core/utf8.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <utility>

namespace tarnwick::url {

namespace {

// Stands for "past the end" and "before the start" in every reader of code points here; it lies
// above U+10FFFF, the largest Unicode code point.
constexpr char32_t kEof = 0xFFFFFFFF;

// ---- Text ------------------------------------------------------------------------------------

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alphanumeric(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
bool is_ascii_hex_digit(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
// Precondition: c is an ASCII hex digit. Any other input gives an unrelated number, so every
// caller in this file checks is_ascii_hex_digit first.
unsigned hex_value(char32_t c) {
    if (is_ascii_digit(c)) return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

// ---- Percent-encoding --------------------------------------------------------------------------

enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };

// For each ASCII code point, one bit per set it belongs to; everything past U+007E is in all.
constexpr std::array<std::uint8_t, 128> make_encode_table() {
    // The bit at position N stands for the set whose EncodeSet value is N, so the six sets use six
    // of the eight bits.
    std::array<std::uint8_t, 128> table{};
    const auto add = [&table](EncodeSet set, std::string_view chars) {
        for (const char c : chars) {
            table[static_cast<std::size_t>(c)] |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
        }
    };
    // Each C0 control and U+007F gets all eight bits, so it is encoded in every set; below U+007F
    // these alone make up the c0_control set.
    for (std::size_t c = 0; c < 0x20; ++c) table[c] = 0xFF;
    table[0x7F] = 0xFF;
    add(EncodeSet::fragment, " \"<>`");
    // The sets nest: path adds ?^`{} to query, userinfo adds /:;=@[\]| to path, and special_query
    // is query plus the apostrophe. The fragment set stands apart.
    constexpr std::string_view kQuery = " \"#<>";
    add(EncodeSet::query, kQuery);
    add(EncodeSet::special_query, kQuery);
    add(EncodeSet::special_query, "'");
    add(EncodeSet::path, kQuery);
    add(EncodeSet::path, "?^`{}");
    add(EncodeSet::userinfo, kQuery);
    add(EncodeSet::userinfo, "?^`{}");
    add(EncodeSet::userinfo, "/:;=@[\\]|");
    return table;
}

// Built at compile time, so a lookup is one array read and one shift.
constexpr std::array<std::uint8_t, 128> kEncodeTable = make_encode_table();

// Every code point from U+007F up is in every set. Non-ASCII is therefore always percent-encoded
// as UTF-8, and table lookups stay within its 128 entries.
bool in_set(EncodeSet set, char32_t c) {
    if (c >= 0x7F) return true;
    return (kEncodeTable[c] >> static_cast<unsigned>(set) & 1u) != 0;
}

// UTF-8 percent-encode: a code point in the set is written as the %XX of each of its bytes.
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (!in_set(set, c)) {
        out.push_back(static_cast<char>(c));  // outside every set means ASCII
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::array<unsigned char, 4> bytes{};
    std::size_t count = 0;
    // The usual UTF-8 layout of one to four bytes. For example, U+00E9 becomes C3 A9 and is
    // written "%C3%A9", and a space in the path set becomes "%20".
    if (c < 0x80) {
        bytes[count++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        bytes[count++] = static_cast<unsigned char>(0xC0 | (c >> 6));
        bytes[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[count++] = static_cast<unsigned char>(0xE0 | (c >> 12));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        bytes[count++] = static_cast<unsigned char>(0xF0 | (c >> 18));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        bytes[count++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    // At most four bytes, each taking three characters.
    std::array<char, 12> encoded{};
    for (std::size_t i = 0; i < count; ++i) {
        encoded[3 * i] = '%';
        encoded[3 * i + 1] = kHex[bytes[i] >> 4];
        encoded[3 * i + 2] = kHex[bytes[i] & 0xF];
    }
    out.append(encoded.data(), 3 * count);
}

// Turns each '%' that is followed by two hex digits into that byte. Any other '%' stays as it is,
// so "%41%zz%4" becomes "A%zz%4". The result is raw bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(bytes[i + 2]))));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// ---- Schemes -----------------------------------------------------------------------------------

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Only these schemes have a default port. For file and every non-special scheme the comparison in
// the port state never matches, so none of their ports is dropped.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// ---- Hosts -------------------------------------------------------------------------------------

struct Host {
    // The host's kind and its serialized text, which set_host moves straight into the Url.
    HostKind kind = HostKind::none;
    std::string serialized;
};

// This file checks these only for opaque hosts; domains go through domain_to_ascii instead. '%' is
// not in the list, so percent-escapes pass through an opaque host unchanged.
bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case ' ':
        case '#':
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

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is written as "::".
    int compress = -1;
    // best_length starts at 1, so a lone zero piece is never compressed. The strict comparison
    // below keeps the first of two runs of equal length.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        // Take 2001:db8:0:0:0:0:0:1, where compress is 2 and the length is 5. "2001:db8:" is
        // already written, one more ':' makes "::", i jumps to 6 and the loop carries on at 7,
        // giving "[2001:db8::1]". At index 0 both colons are written, as in "[::1]", and a run
        // that reaches the end leaves "[1::]".
        if (i == compress) {
            out += (i == 0) ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        const std::uint16_t piece = address[static_cast<std::size_t>(i)];
        bool leading = true;
        // Leading zero digits are skipped but the last digit always prints, so 0x0db8 is "db8" and
        // 0 is "0".
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xFu;
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            out.push_back(kHex[digit]);
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// Reads the text between the brackets into eight 16-bit pieces. compress records the piece index
// where "::" appeared, and the pieces read after it are moved to the end when the loop is done. It
// fails on a second "::", more than eight pieces, a piece of more than four hex digits, a trailing
// single ':' or an IPv4 tail that is not four decimal numbers.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    const auto bad = [] { return fail("The URL's IPv6 address is not valid."); };
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };

    // A leading "::" skips piece 0 and sets compress to 1; a single leading ':' fails.
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') return bad();
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != kEof) {
        if (piece_index == 8) return bad();
        if (at(pointer) == ':') {
            if (compress) return bad();
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Reads at most four hex digits. A fifth digit is not ':', '.' or the end, so it fails
        // below.
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        // A '.' after the digits means they began a dotted IPv4 tail, so the pointer steps back
        // over them and they are read again as decimal. The tail fills two pieces, so it may begin
        // at piece 6 at the latest.
        if (at(pointer) == '.') {
            if (length == 0) return bad();
            pointer -= length;
            if (piece_index > 6) return bad();
            int numbers_seen = 0;
            while (at(pointer) != kEof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return bad();
                    }
                }
                if (!is_ascii_digit(at(pointer))) return bad();
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = at(pointer) - '0';
                    // A number that starts with 0 and continues, such as "01", fails; a lone "0"
                    // is allowed.
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return bad();
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return bad();
                    ++pointer;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return bad();
            // The IPv4 tail has to end the address, because the inner loop ran to the end of the
            // input.
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == kEof) return bad();
        } else if (at(pointer) != kEof) {
            return bad();
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces read after "::" to the end. For "1::2", 1 goes to piece 0 and the second
    // ':' leaves piece_index and compress at 2. Then 2 goes to piece 2, so swaps is 1 and piece 2
    // trades places with piece 7, giving 1:0:0:0:0:0:0:2. Without "::", all eight pieces must be
    // present.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return bad();
    }
    return address;
}

// One dot-separated part of an IPv4 address: decimal, 0x hex or leading-0 octal. Values past
// 2^32 all fail later, so they saturate rather than overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // An empty part is not a number. "0x" or "0X" alone is 0 in hex, a lone "0" is decimal 0, and
    // "08" fails because 8 is not an octal digit.
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;
    // Clamping after each digit keeps value below 2^40 times 16 plus 16, well within 64 bits. A
    // clamped value is still past 2^32, so it still fails in parse_ipv4.
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (const char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = hex_value(c);
        } else if (radix == 10 && is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        if (value > kSaturated) value = kSaturated;
    }
    return value;
}

// Always returns at least one part: "" gives [""], "a." gives ["a", ""], and "a..b" keeps its
// empty middle part.
std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '.') {
            parts.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A domain whose last label is a number is an IPv4 address or nothing: "1.2.3.4", "0x7f.1",
// "example.123" (which then fails).
bool ends_in_a_number(std::string_view domain) {
    // split_on_dots never returns an empty list, so back() is always valid. One trailing dot is
    // ignored, as in "1.2.3.4.", and a domain that is empty returns false.
    auto parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (const char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
        if (all_digits) return true;
    }
    // Otherwise the label counts only if all of it parses as an IPv4 number, such as "0x7f" or
    // even "0x"; labels like "a1" and "ff" do not count.
    return parse_ipv4_number(last).has_value();
}

// Takes up to four numbers. Every number but the last must fit in a byte, and the last fills the
// bytes that are left. "0x7f.1" gives [127, 1]: 1 must be below 2^24, and the result is 127<<24
// plus 1, which is 127.0.0.1. One trailing empty part is dropped; any other empty part fails.
Result<std::uint32_t> parse_ipv4(std::string_view input) {
    const auto bad = [] { return fail("The URL's IPv4 address is not valid."); };
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return bad();
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return bad();
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return bad();
    }
    // With n numbers the last may use 5 - n bytes: below 2^32 when it stands alone, below 256 when
    // there are four.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return bad();
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

// Checks each code point, then keeps it or percent-encodes it if it is a C0 control or non-ASCII.
// Nothing is lowercased here.
Result<Host> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (const char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return fail("The URL's host contains a character hosts may not contain.");
        append_encoded(out, c, EncodeSet::c0_control);
    }
    return Host{HostKind::opaque, std::move(out)};
}

// Bracketed text is always read as IPv6. Otherwise non-special schemes get an opaque host and
// special ones a domain, and the domain becomes IPv4 when its last label is numeric. Each failure
// returns the error of the step that failed.
Result<Host> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("The URL's IPv6 address is not closed by \"]\".");
        // The brackets are stripped here, and serialize_ipv6 writes them back.
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail(std::move(address).error());
        return Host{HostKind::ipv6, serialize_ipv6(*address)};
    }
    if (is_opaque) return parse_opaque_host(input);

    // Percent-decoded bytes are read as UTF-8 again, bad sequences as U+FFFD (which IDNA refuses).
    const std::string domain = utf8::encode(utf8::decode(percent_decode(utf8::encode(input))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return fail("The URL's host is not a valid domain.");
    // A numeric last label commits the host to IPv4, so "example.123" fails here instead of being
    // kept as a domain.
    if (ends_in_a_number(*ascii)) {
        auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4) return fail(std::move(ipv4).error());
        return Host{HostKind::ipv4, serialize_ipv4(*ipv4)};
    }
    return Host{HostKind::domain, std::move(ascii).value()};
}

// ---- Paths -------------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
    // Two characters, an ASCII letter followed by ':' or '|', such as "C:" or "c|".
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// True for "C:" alone or followed by '/', '\', '?' or '#'; "C:x" does not count.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_ascii_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
    if (s.size() == 2) return true;
    const char32_t c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Dot segments may be percent-encoded in either letter case, so "%2E", ".%2e" and "%2E%2E" count
// too.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

}  // namespace

// ---- The state machine -------------------------------------------------------------------------

// The basic URL parser of the URL Standard, state for state, without state overrides (nothing
// here sets single components). Each state sees one code point, or kEof past the end; a state
// that steps the pointer back hands the same code point to the next state. One pass over the
// input, except that text held for the authority is read a second time as host, and a failed
// scheme restarts once as a relative reference: linear in the input, no recursion.
class Parser {
public:
    // base_ may be null. When it is not, it must outlive run(), which reads it throughout and
    // copies parts of it into the result.
    Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

    Result<Url> run();

private:
    enum class State {
        scheme_start,
        scheme,
        no_scheme,
        special_relative_or_authority,
        path_or_authority,
        relative,
        relative_slash,
        special_authority_slashes,
        special_authority_ignore_slashes,
        authority,
        host,
        port,
        file,
        file_slash,
        file_host,
        path_start,
        path,
        opaque_path,
        query,
        fragment,
    };

    // Any index outside the input reads as kEof, including -1 after a state steps back from the
    // first code point, so no state needs its own bounds check.
    [[nodiscard]] char32_t at(std::ptrdiff_t i) const {
        return (i >= 0 && static_cast<std::size_t>(i) < input_.size()) ? input_[static_cast<std::size_t>(i)] : kEof;
    }
    // Clamps a negative start to 0 and returns an empty view past the end.
    [[nodiscard]] std::u32string_view remaining_from(std::ptrdiff_t i) const {
        if (i < 0) i = 0;
        if (static_cast<std::size_t>(i) >= input_.size()) return {};
        return std::u32string_view(input_).substr(static_cast<std::size_t>(i));
    }
    // The code points after the current one.
    [[nodiscard]] bool remaining_starts_with(char32_t c) const { return at(pointer_ + 1) == c; }
    [[nodiscard]] bool special() const { return special_; }
    // Every change of scheme goes through here, so special_ always matches scheme_.
    void set_scheme(std::string scheme) {
        url_.scheme_ = std::move(scheme);
        special_ = is_special_scheme(url_.scheme_);
    }

    // Requires base_ to be non-null. Its callers, the relative and relative_slash states, are
    // reached only after no_scheme or special_relative_or_authority has found a base.
    void copy_authority_from_base() {
        url_.username_ = base_->username_;
        url_.password_ = base_->password_;
        url_.host_kind_ = base_->host_kind_;
        url_.host_ = base_->host_;
        url_.port_ = base_->port_;
    }
    void set_host(Host host) {
        url_.host_kind_ = host.kind;
        url_.host_ = std::move(host.serialized);
    }
    void set_empty_host() {
        url_.host_kind_ = HostKind::empty;
        url_.host_.clear();
    }
    void shorten_path() {
        auto& path = url_.path_;
        if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }
    // Requires path_ to hold the single opaque segment, which the scheme state creates before
    // entering opaque_path.
    void strip_trailing_spaces_from_opaque_path() {
        std::string& path = url_.path_[0];
        while (!path.empty() && path.back() == ' ') path.pop_back();
    }
    // Requires query_ to be engaged, and each transition into the query state emplaces it first.
    // The buffered code points are encoded with the set for url_'s scheme, so an apostrophe is
    // escaped only for special schemes.
    void flush_query() {
        const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
        std::string& query = *url_.query_;
        for (const char32_t c : buffer_) append_encoded(query, c, set);
        buffer_.clear();
    }

    std::u32string input_;
    const Url* base_;
    Url url_;
    State state_ = State::scheme_start;
    // Signed, because stepping back from the first code point makes it -1 until the loop's
    // increment.
    std::ptrdiff_t pointer_ = 0;
    std::u32string buffer_;    // scheme, authority, host, port and query text
    std::string path_buffer_;  // the current path segment, already percent-encoded
    // Set at the first '@' of the authority. Each later '@' is written into the credentials as
    // "%40".
    bool at_sign_seen_ = false;
    // True between '[' and ']' in the host, so the colons of an IPv6 address are not read as the
    // start of a port.
    bool inside_brackets_ = false;
    // Set by the first ':' of the credentials. All text after it goes to the password, with any
    // further colons encoded.
    bool password_token_seen_ = false;
    bool special_ = false;  // of url_'s scheme, asked for every code point
};

// Each turn reads the code point at pointer_ and then advances. A state that writes --pointer_
// makes the next state see the same code point, and ++pointer_ skips one. kEof is read at pointer_
// equal to the input size, and again by the next state if a state steps back from it.
Result<Url> Parser::run() {
    for (;; ++pointer_) {
        const char32_t c = at(pointer_);
        switch (state_) {
            case State::scheme_start:
                // A first code point that is not a letter means there is no scheme, and so does an
                // empty input. The step back lets no_scheme read that code point.
                if (is_ascii_alpha(c)) {
                    buffer_.push_back(ascii_lower(c));
                    state_ = State::scheme;
                } else {
                    state_ = State::no_scheme;
                    --pointer_;
                }
                break;

            case State::scheme:
                // The scheme is lowercased as it is read, so "HTTP:" gives "http".
                if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
                    buffer_.push_back(ascii_lower(c));
                } else if (c == ':') {
                    set_scheme(utf8::encode(buffer_));
                    buffer_.clear();
                    if (url_.scheme_ == "file") {
                        state_ = State::file;
                    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
                        state_ = State::special_relative_or_authority;
                    } else if (special()) {
                        state_ = State::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        state_ = State::path_or_authority;
                        ++pointer_;
                    } else {
                        // Anything else, as in "mailto:x", is an opaque path held as a single
                        // segment.
                        url_.opaque_path_ = true;
                        url_.path_.assign(1, std::string());
                        state_ = State::opaque_path;
                    }
                } else {
                    // Not a scheme after all: read the whole input again as a relative URL.
                    buffer_.clear();
                    state_ = State::no_scheme;
                    // Set to -1 so that the loop's increment starts again at 0. This happens at
                    // most once, because no state after no_scheme leads back to the scheme states.
                    // An input that reaches the end inside the scheme, such as "abc", also
                    // restarts here.
                    pointer_ = -1;
                }
                break;

            case State::no_scheme:
                // Against a base with an opaque path, only a fragment-only reference resolves:
                // "#x" against "mailto:a" keeps the base's path and query and takes the new
                // fragment.
                if (base_ == nullptr || (base_->opaque_path_ && c != '#')) {
                    return fail(base_ == nullptr
                                    ? "The URL has no scheme and there is no base URL to resolve it against."
                                    : "The URL cannot be resolved against a base URL that has an opaque path.");
                }
                if (base_->opaque_path_ && c == '#') {
                    set_scheme(base_->scheme_);
                    url_.opaque_path_ = true;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    url_.fragment_.emplace();
                    state_ = State::fragment;
                } else if (base_->scheme_ != "file") {
                    state_ = State::relative;
                    --pointer_;
                } else {
                    state_ = State::file;
                    --pointer_;
                }
                break;

            case State::special_relative_or_authority:
                // Two slashes start a new authority. Anything else, a single slash included, is
                // resolved against the base.
                if (c == '/' && remaining_starts_with('/')) {
                    state_ = State::special_authority_ignore_slashes;
                    ++pointer_;
                } else {
                    state_ = State::relative;
                    --pointer_;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state_ = State::authority;
                } else {
                    state_ = State::path;
                    --pointer_;
                }
                break;

            case State::relative:
                // The scheme always comes from the base here. A slash, or a backslash for special
                // schemes, leads to a new authority or an absolute path; otherwise the base's
                // authority, path and query are kept until something replaces them.
                set_scheme(base_->scheme_);
                if (c == '/' || (special() && c == '\\')) {
                    state_ = State::relative_slash;
                } else {
                    copy_authority_from_base();
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    // A bare "?q" keeps the base's path with a new query, and "#f" keeps both path
                    // and query. An empty input gives the base without its fragment.
                    if (c == '?') {
                        url_.query_.emplace();
                        state_ = State::query;
                    } else if (c == '#') {
                        url_.fragment_.emplace();
                        state_ = State::fragment;
                    } else if (c != kEof) {
                        // A relative path drops the base's query and its last segment, so "c"
                        // against "/a/b" gives "/a/c".
                        url_.query_.reset();
                        shorten_path();
                        state_ = State::path;
                        --pointer_;
                    }
                }
                break;

            case State::relative_slash:
                // For special schemes a second slash or backslash, as in "//host", means a new
                // authority. A single slash keeps the base's authority and starts an absolute
                // path.
                if (special() && (c == '/' || c == '\\')) {
                    state_ = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state_ = State::authority;
                } else {
                    copy_authority_from_base();
                    state_ = State::path;
                    --pointer_;
                }
                break;

            case State::special_authority_slashes:
                // Both branches end up in ignore_slashes, so "http:host" with no slashes still
                // reads "host" as the authority.
                if (c == '/' && remaining_starts_with('/')) {
                    state_ = State::special_authority_ignore_slashes;
                    ++pointer_;
                } else {
                    state_ = State::special_authority_ignore_slashes;
                    --pointer_;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state_ = State::authority;
                    --pointer_;
                }
                break;

            case State::authority:
                // Everything before an '@' is credentials. The buffer holds only what followed the
                // previous '@', and prepending "%40" keeps that '@' in the username or password.
                // "a@b@c" therefore gives the username "a%40b" and the host "c".
                if (c == '@') {
                    if (at_sign_seen_) buffer_.insert(0, U"%40");
                    at_sign_seen_ = true;
                    for (const char32_t cp : buffer_) {
                        // Only the first ':' splits the username from the password; later colons
                        // are encoded as "%3A" in the password.
                        if (cp == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        append_encoded(password_token_seen_ ? url_.password_ : url_.username_, cp, EncodeSet::userinfo);
                    }
                    buffer_.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (at_sign_seen_ && buffer_.empty()) return fail("The URL has credentials but no host.");
                    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state_ = State::host;
                } else {
                    buffer_.push_back(c);
                }
                break;

            case State::host:
                // A ':' outside brackets ends the host and starts the port; inside brackets it
                // belongs to an IPv6 address.
                if (c == ':' && !inside_brackets_) {
                    if (buffer_.empty()) return fail("The URL has a port but no host.");
                    auto host = parse_host(buffer_, !special());
                    if (!host) return fail(std::move(host).error());
                    set_host(std::move(host).value());
                    buffer_.clear();
                    state_ = State::port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    // Steps back so that path_start reads the code point that ended the host.
                    --pointer_;
                    if (special() && buffer_.empty()) return fail("The URL has no host.");
                    auto host = parse_host(buffer_, !special());
                    if (!host) return fail(std::move(host).error());
                    set_host(std::move(host).value());
                    if (url_.host_kind_ == HostKind::opaque && url_.host_.empty()) url_.host_kind_ = HostKind::empty;
                    buffer_.clear();
                    state_ = State::path_start;
                } else {
                    if (c == '[') inside_brackets_ = true;
                    if (c == ']') inside_brackets_ = false;
                    buffer_.push_back(c);
                }
                break;

            case State::port:
                if (is_ascii_digit(c)) {
                    buffer_.push_back(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (!buffer_.empty()) {
                        std::uint32_t port = 0;
                        for (const char32_t d : buffer_) {
                            // Checked after every digit, so port stays below 655360 and cannot
                            // overflow. Leading zeros are accepted, so "0080" is 80.
                            port = port * 10 + (d - '0');
                            if (port > 65535) return fail("The URL's port is out of range.");
                        }
                        if (default_port(url_.scheme_) == port) {
                            url_.port_.reset();
                        } else {
                            url_.port_ = static_cast<std::uint16_t>(port);
                        }
                        buffer_.clear();
                    }
                    state_ = State::path_start;
                    --pointer_;
                } else {
                    return fail("The URL's port is not a number.");
                }
                break;

            case State::file:
                // Reached both from "file:" and from an input without a scheme against a file
                // base. The host starts empty, and the base's host may replace it.
                set_scheme("file");
                set_empty_host();
                if (c == '/' || c == '\\') {
                    state_ = State::file_slash;
                } else if (base_ != nullptr && base_->scheme_ == "file") {
                    url_.host_kind_ = base_->host_kind_;
                    url_.host_ = base_->host_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (c == '?') {
                        url_.query_.emplace();
                        state_ = State::query;
                    } else if (c == '#') {
                        url_.fragment_.emplace();
                        state_ = State::fragment;
                    } else if (c != kEof) {
                        url_.query_.reset();
                        if (!starts_with_windows_drive_letter(remaining_from(pointer_))) {
                            shorten_path();
                        } else {
                            url_.path_.clear();
                        }
                        state_ = State::path;
                        --pointer_;
                    }
                } else {
                    // With no file base, "file:x" becomes the path "/x" under the empty host.
                    state_ = State::path;
                    --pointer_;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state_ = State::file_host;
                } else {
                    if (base_ != nullptr && base_->scheme_ == "file") {
                        url_.host_kind_ = base_->host_kind_;
                        url_.host_ = base_->host_;
                        if (!starts_with_windows_drive_letter(remaining_from(pointer_)) && !base_->path_.empty() &&
                            is_normalized_windows_drive_letter(base_->path_[0])) {
                            url_.path_.push_back(base_->path_[0]);
                        }
                    }
                    state_ = State::path;
                    --pointer_;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer_;
                    if (buffer_.size() == 2 && is_ascii_alpha(buffer_[0]) && (buffer_[1] == ':' || buffer_[1] == '|')) {
                        // "file://C:/x": the drive letter is the path's first segment, not a host.
                        path_buffer_ = utf8::encode(buffer_);
                        buffer_.clear();
                        state_ = State::path;
                    } else if (buffer_.empty()) {
                        set_empty_host();
                        state_ = State::path_start;
                    } else {
                        // file is a special scheme, so its host is never parsed as opaque.
                        auto host = parse_host(buffer_, false);
                        if (!host) return fail(std::move(host).error());
                        if (host->kind == HostKind::domain && host->serialized == "localhost") {
                            set_empty_host();
                        } else {
                            set_host(std::move(host).value());
                        }
                        buffer_.clear();
                        state_ = State::path_start;
                    }
                } else {
                    buffer_.push_back(c);
                }
                break;

            case State::path_start:
                // For special schemes a path always begins here, and one slash or backslash is
                // taken as its separator. For other schemes an empty remainder leaves the path
                // empty.
                if (special()) {
                    state_ = State::path;
                    if (c != '/' && c != '\\') --pointer_;
                } else if (c == '?') {
                    url_.query_.emplace();
                    state_ = State::query;
                } else if (c == '#') {
                    url_.fragment_.emplace();
                    state_ = State::fragment;
                } else if (c != kEof) {
                    state_ = State::path;
                    if (c != '/') --pointer_;
                }
                break;

            case State::path:
                // A segment ends at a slash (or a backslash for special schemes), at '?', at '#'
                // or at the end. ".." removes the last segment and "." adds nothing, but at the
                // end of the path either one leaves an empty last segment. Both "/a/b/.." and
                // "/a/." therefore give "/a/".
                if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special() && c == '\\');
                    if (is_double_dot_segment(path_buffer_)) {
                        shorten_path();
                        if (!slash) url_.path_.emplace_back();
                    } else if (is_single_dot_segment(path_buffer_)) {
                        if (!slash) url_.path_.emplace_back();
                    } else {
                        // In a file URL, a first segment of "C|" is rewritten as "C:".
                        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(path_buffer_)) {
                            path_buffer_[1] = ':';
                        }
                        // Empty segments are kept, so "/a//b" has three segments.
                        url_.path_.push_back(std::move(path_buffer_));
                    }
                    path_buffer_.clear();
                    if (c == '?') {
                        url_.query_.emplace();
                        state_ = State::query;
                    } else if (c == '#') {
                        url_.fragment_.emplace();
                        state_ = State::fragment;
                    }
                } else {
                    // Encoded as it arrives with the path set. '.' is in no set, so the
                    // dot-segment checks see it as it was typed.
                    append_encoded(path_buffer_, c, EncodeSet::path);
                }
                break;

            case State::opaque_path:
                // Spaces at the end of an opaque path are dropped so that the serialisation reads
                // back the same even where a later step cuts the query or fragment off.
                if (c == '?') {
                    strip_trailing_spaces_from_opaque_path();
                    url_.query_.emplace();
                    state_ = State::query;
                } else if (c == '#') {
                    strip_trailing_spaces_from_opaque_path();
                    url_.fragment_.emplace();
                    state_ = State::fragment;
                } else if (c == kEof) {
                    strip_trailing_spaces_from_opaque_path();
                } else {
                    // Only C0 controls and non-ASCII are encoded in an opaque path; spaces and
                    // other ASCII stay as typed.
                    append_encoded(url_.path_[0], c, EncodeSet::c0_control);
                }
                break;

            case State::query:
                // Query text is buffered, and flush_query encodes all of it when '#' or the end is
                // reached.
                if (c == '#' || c == kEof) {
                    flush_query();
                    if (c == '#') {
                        url_.fragment_.emplace();
                        state_ = State::fragment;
                    }
                } else {
                    buffer_.push_back(c);
                }
                break;

            case State::fragment:
                // The fragment runs to the end of the input, and a later '#' is kept as text in
                // it.
                if (c != kEof) append_encoded(*url_.fragment_, c, EncodeSet::fragment);
                break;
        }
        // Stops once the end has been handled; a state that stepped back from kEof gets it again
        // on the next turn. The check on pointer_ >= 0 keeps -1 out of the cast.
        if (pointer_ >= 0 && static_cast<std::size_t>(pointer_) >= input_.size()) break;
    }
    // Stores href_ from the finished fields before the Url is returned.
    url_.serialize();
    return std::move(url_);
}

// ---- Url ---------------------------------------------------------------------------------------

bool Url::is_special() const noexcept { return is_special_scheme(scheme_); }

// The host, followed by ":port" when port_ is set. It is empty when the URL has no host at all.
std::string Url::host() const {
    if (host_kind_ == HostKind::none) return {};
    if (!port_) return host_;
    return host_ + ':' + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// An opaque path is its single segment. A list path writes '/' before each segment, so [""] gives
// "/" and an empty list gives "".
std::string Url::pathname() const {
    if (opaque_path_) return path_.empty() ? std::string() : path_[0];
    std::string out;
    for (const auto& segment : path_) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

// An empty query and an absent one both give "", even though href keeps the bare '?' for the empty
// one.
std::string Url::search() const { return (query_ && !query_->empty()) ? '?' + *query_ : std::string(); }

std::string Url::hash() const { return (fragment_ && !fragment_->empty()) ? '#' + *fragment_ : std::string(); }

// Rebuilds the full text from the fields; run() calls it once, after parsing ends.
void Url::serialize() {
    std::string out = scheme_;
    out.push_back(':');
    if (host_kind_ != HostKind::none) {
        out += "//";
        if (has_credentials()) {
            out += username_;
            if (!password_.empty()) {
                out.push_back(':');
                out += password_;
            }
            out.push_back('@');
        }
        out += host_;
        if (port_) {
            out.push_back(':');
            out += std::to_string(*port_);
        }
    }
    // "sc:/.//p": without the "/." the empty first segment would read back as an empty host.
    if (host_kind_ == HostKind::none && !opaque_path_ && path_.size() > 1 && path_[0].empty()) out += "/.";
    out += pathname();
    if (query_) {
        out.push_back('?');
        out += *query_;
    }
    if (fragment_) {
        out.push_back('#');
        out += *fragment_;
    }
    href_ = std::move(out);
}

Origin Url::origin() const {
    if (scheme_ == "blob") {
        // A blob URL belongs to the origin that made it, written as its path.
        if (!opaque_path_) return Origin::opaque();
        auto inner = parse(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return Origin::opaque();
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
        // The port is the stored one, which is already absent when it was the default.
        return Origin::tuple(scheme_, host_, port_);
    }
    // Every other scheme, file included, gets a fresh opaque origin on each call, so two calls on
    // the same such Url return origins that compare unequal.
    return Origin::opaque();
}

// ---- Origin ------------------------------------------------------------------------------------

Origin Origin::opaque() {
    // Ids count up from 1. Relaxed ordering is enough because only the uniqueness of each id
    // matters across threads.
    static std::atomic<std::uint64_t> next_id{1};
    Origin origin;
    origin.opaque_id_ = next_id.fetch_add(1, std::memory_order_relaxed);
    return origin;
}

Origin Origin::tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port) {
    Origin origin;
    origin.scheme_ = std::move(scheme);
    origin.host_ = std::move(host);
    origin.port_ = port;
    return origin;
}

std::string Origin::serialize() const {
    if (is_opaque()) return "null";
    std::string out = scheme_ + "://" + host_;
    if (port_) out += ':' + std::to_string(*port_);
    return out;
}

// Two opaque origins are equal only when both were copied from the same opaque() call; two tuples
// compare by scheme, host and port.
bool operator==(const Origin& a, const Origin& b) noexcept {
    if (a.is_opaque() || b.is_opaque()) return a.opaque_id_ == b.opaque_id_;
    return a.scheme_ == b.scheme_ && a.host_ == b.host_ && a.port_ == b.port_;
}

// ---- Entry point -------------------------------------------------------------------------------

Result<Url> parse(std::string_view input, const Url* base) {
    // The input is decoded into code points first, so every state works on whole code points.
    std::u32string text = utf8::decode(input);
    // Leading and trailing C0 controls and spaces go; tabs and newlines go wherever they are.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && text[begin] <= 0x20) ++begin;
    while (end > begin && text[end - 1] <= 0x20) --end;
    std::size_t kept = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = text[i];
        if (c != '\t' && c != '\n' && c != '\r') text[kept++] = c;
    }
    text.resize(kept);
    // The Parser is a temporary, and only the Url or error it returns outlives this call.
    return Parser(std::move(text), base).run();
}

}  // namespace tarnwick::url
