#include "core/json.hpp"

#include <locale.h>
#include <stdlib.h>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tarnwick::json {

namespace {

constexpr std::string_view kRepeatedKey = "JSON text repeats the key ";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The C locale, for reading fractions the same whatever locale the desktop set.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Reads one JSON text straight into a value. The library's own reader copies every byte twice
// and counts lines as it goes, which made it most of what a page message cost at the message
// gate; this one makes the library's choices on everything it accepts or refuses (the fuzz
// target json_fuzz holds the two side by side), and refuses besides a repeated key and deep
// nesting at the moment it meets them.
class Reader {
public:
    explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    Result<Value> run() {
        Value root;
        skip_space();
        if (!value(root, 0)) return fail(std::move(error_));
        skip_space();
        if (p_ != end_) {
            malformed();
            return fail(std::move(error_));
        }
        return root;
    }

private:
    bool malformed() {
        error_ = "JSON text is malformed at byte " + std::to_string(p_ - begin_);
        return false;
    }

    bool next_is(char c) const { return p_ != end_ && *p_ == c; }

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // depth: how many containers hold this value.
    bool value(Value& out, std::size_t depth) {
        if (p_ == end_) return malformed();
        switch (*p_) {
            case '{':
            case '[':
                if (depth + 1 >= kMaxDepth) {
                    error_ = "JSON text nests " + std::to_string(kMaxDepth) + " levels or more";
                    return false;
                }
                return *p_ == '{' ? object(out, depth + 1) : array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't':
                return literal("true", out, Value(true));
            case 'f':
                return literal("false", out, Value(false));
            case 'n':
                return literal("null", out, Value(nullptr));
            default:
                return number(out);
        }
    }

    bool literal(std::string_view word, Value& out, Value meaning) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
            return malformed();
        }
        p_ += word.size();
        out = std::move(meaning);
        return true;
    }

    // Skips white space, then `c` and the white space after it when `c` comes next.
    bool take(char c) {
        skip_space();
        if (!next_is(c)) return false;
        ++p_;
        skip_space();
        return true;
    }

    bool object(Value& out, std::size_t depth) {
        ++p_;
        out = Value::object();
        auto& members = out.get_ref<Value::object_t&>();
        if (take('}')) return true;
        do {
            if (!next_is('"')) return malformed();
            std::string key;
            if (!string(key)) return false;
            if (!take(':')) return malformed();
            // try_emplace leaves the key in place when it is already there.
            auto [member, added] = members.try_emplace(std::move(key));
            if (!added) {
                error_ = std::string(kRepeatedKey) + quote(member->first);
                return false;
            }
            if (!value(member->second, depth)) return false;
        } while (take(','));
        return take('}') || malformed();
    }

    bool array(Value& out, std::size_t depth) {
        ++p_;
        out = Value::array();
        auto& items = out.get_ref<Value::array_t&>();
        if (take(']')) return true;
        do {
            if (!value(items.emplace_back(), depth)) return false;
        } while (take(','));
        return take(']') || malformed();
    }

    bool digits() {
        if (p_ == end_ || !is_digit(*p_)) return malformed();
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return true;
    }

    bool number(Value& out) {
        const char* start = p_;
        const bool negative = next_is('-');
        if (negative) ++p_;
        if (next_is('0')) {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        bool integral = true;
        if (next_is('.')) {
            integral = false;
            ++p_;
            if (!digits()) return false;
        }
        if (next_is('e') || next_is('E')) {
            integral = false;
            ++p_;
            if (next_is('+') || next_is('-')) ++p_;
            if (!digits()) return false;
        }
        if (integral) {
            // An integer that fits keeps its class; one beyond 64 bits is read as a double.
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(start, p_, v).ec == std::errc()) {
                    out = v;
                    return true;
                }
            }
        }
        const std::string text(start, p_);
        const double v = strtod_l(text.c_str(), nullptr, c_locale());
        // Beyond the double range: refused rather than read as infinity, which nothing can
        // write back. Below it the nearest double (zero or subnormal) is kept.
        if (!std::isfinite(v)) {
            p_ = start;
            return malformed();
        }
        out = v;
        return true;
    }

    bool string(std::string& out) {
        ++p_;
        const char* run = p_;
        for (;;) {
            if (p_ == end_) return malformed();
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                if (!escape(out)) return false;
                run = p_;
            } else if (c < 0x20) {
                return malformed();
            } else if (c < 0x80) {
                ++p_;
            } else if (!utf8_sequence()) {
                return malformed();
            }
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate,
    // nothing above U+10FFFF.
    bool utf8_sequence() {
        const auto byte = [this](std::size_t i) { return p_ + i < end_ ? static_cast<unsigned char>(p_[i]) : 0u; };
        const unsigned lead = byte(0);
        const auto tail = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
        std::size_t length = 0;
        unsigned low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (byte(1) < low || byte(1) > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (!tail(byte(i))) return false;
        }
        p_ += length;
        return true;
    }

    // Four hexadecimal digits after "\u"; -1 when they are not.
    int code_unit() {
        if (end_ - p_ < 4) return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(p_[i]);
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        p_ += 4;
        return unit;
    }

    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return malformed();
        const char c = *p_++;
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                --p_;
                return malformed();
        }
        int unit = code_unit();
        if (unit < 0) return malformed();
        auto point = static_cast<char32_t>(unit);
        // A lone or misordered surrogate is refused, so every string read is valid UTF-8.
        if (point >= 0xDC00 && point <= 0xDFFF) return malformed();
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return malformed();
            p_ += 2;
            unit = code_unit();
            if (unit < 0xDC00 || unit > 0xDFFF) return malformed();
            point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char32_t>(unit) - 0xDC00);
        }
        append_utf8(out, point);
        return true;
    }

    static void append_utf8(std::string& out, char32_t point) {
        const auto put = [&out](char32_t bits) { out += static_cast<char>(bits); };
        if (point < 0x80) {
            put(point);
        } else if (point < 0x800) {
            put(0xC0 | (point >> 6));
            put(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            put(0xE0 | (point >> 12));
            put(0x80 | ((point >> 6) & 0x3F));
            put(0x80 | (point & 0x3F));
        } else {
            put(0xF0 | (point >> 18));
            put(0x80 | ((point >> 12) & 0x3F));
            put(0x80 | ((point >> 6) & 0x3F));
            put(0x80 | (point & 0x3F));
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string error_;
};

}  // namespace

Result<Value> parse_strict(std::string_view text) {
    // No JSON text holds a raw NUL: outside a string it is not white space, inside one it is
    // an unescaped control character. Said here by name, since a NUL often means text read
    // past its end.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("JSON text holds a NUL byte at byte " + std::to_string(nul));
    }
    // Page and network input has no use for a byte order mark.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("JSON text begins with a byte order mark");
    return Reader(text).run();
}

std::string compact(const Value& value) {
    // object_t is an ordered std::map over std::string, whose comparison is byte-wise:
    // dump() already writes keys in ascending byte order.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string quote(std::string_view text) { return compact(Value(std::string(text))); }

}  // namespace tarnwick::json
