/*
 * Decodes and encodes UTF-8 one scalar value at a time. next_scalar is the only decoder: decode,
 * valid and the header's for_each_scalar all loop over it. append is the only encoder, and encode
 * loops over it. Each maximal ill-formed subsequence costs exactly one U+FFFD, because a rejected
 * continuation byte is left unread and the next call decodes it as a new lead.
 */
#include "core/utf8.hpp"

namespace tarnwick::utf8 {

// Precondition: i < bytes.size(), since the lead byte is read without a check. For example, E0 9F
// 80 is refused at 9F, because E0 narrows the first continuation to A0–BF, which keeps overlong
// forms out. i then still points at 9F, so the three bytes give three U+FFFD in all.
char32_t next_scalar(std::string_view bytes, std::size_t& i, bool* ill_formed) {
    const auto bad = [ill_formed]() {
        if (ill_formed != nullptr) *ill_formed = true;
        return kReplacement;
    };
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80) return lead;
    int needed = 0;
    char32_t scalar = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        scalar = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        scalar = lead & 0x0Fu;
        if (lead == 0xE0) lower = 0xA0;  // no overlong forms
        if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        scalar = lead & 0x07u;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
        // C0, C1 and F5–FF can never begin a sequence, and a stray continuation byte (80–BF) also
        // lands here; each one costs a single byte and a single U+FFFD.
        return bad();
    }
    for (int k = 0; k < needed; ++k) {
        if (i >= bytes.size()) return bad();
        const auto following = static_cast<unsigned char>(bytes[i]);
        if (following < lower || following > upper) return bad();  // it starts the next sequence
        // Only the byte right after the lead has the narrowed range; any later continuation byte
        // takes the plain 80–BF range.
        lower = 0x80;
        upper = 0xBF;
        scalar = (scalar << 6) | (following & 0x3Fu);
        ++i;
    }
    return scalar;
}

std::u32string decode(std::string_view bytes) {
    std::u32string out;
    // A scalar never takes less than one byte, so this reserve covers any input.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) out.push_back(next_scalar(bytes, i));
    return out;
}

// Picks the encoded length from the scalar's magnitude. For example, U+00E9 is below 0x800 and
// gives C3 A9: 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
void append(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t scalar : text) append(out, scalar);
    return out;
}

bool valid(std::string_view bytes) {
    return for_each_scalar(bytes, [](char32_t) {});
}

}  // namespace tarnwick::utf8
