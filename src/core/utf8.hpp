// UTF-8 as the Encoding Standard reads it: each maximal ill-formed subsequence becomes one
// U+FFFD, so the shell sees the same text a browser sees for the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// The scalar value starting at bytes[i]; advances i past it. Ill-formed input reads as
// U+FFFD and sets *ill_formed when given (a well-formed U+FFFD does not).
char32_t next_scalar(std::string_view bytes, std::size_t& i, bool* ill_formed = nullptr);

std::u32string decode(std::string_view bytes);
void append(std::string& out, char32_t scalar);
std::string encode(std::u32string_view text);

// True when the bytes are well-formed UTF-8 (no surrogates, nothing above U+10FFFF).
bool valid(std::string_view bytes);

// Calls visit with each scalar value; false (after visiting what came before) at the first
// ill-formed sequence.
template <class Visit>
bool for_each_scalar(std::string_view bytes, Visit&& visit) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool ill_formed = false;
        const char32_t scalar = next_scalar(bytes, i, &ill_formed);
        if (ill_formed) return false;
        visit(scalar);
    }
    return true;
}

}  // namespace tarnwick::utf8
