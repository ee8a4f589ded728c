// Domain names to their ASCII form, the way the URL parser of a browser maps them (UTS #46,
// nontransitional, bidi and joiner checks on; hyphen placement and DNS length not enforced).
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::url {

// The ASCII form of a domain given as UTF-8 ("Bücher.example" -> "xn--bcher-kva.example").
// Refuses what a browser refuses: code points IDNA disallows, broken Punycode, bidi or joiner
// rule violations, an empty result, and results holding a code point no domain may contain
// (space, "%", "/", ":", "@", controls and the like). Percent-decoding is the host parser's
// step, not this one's: "%41" stays "%41" and is refused for its "%".
// ICU converts labels of at most 1000 code points to or from Punycode; a longer one that needs
// converting is refused (as in browsers built on ICU), while long ASCII labels pass.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tarnwick::url
