// What the shell relies on beyond the WPT data: origin comparison, credential detection,
// host kinds, long and malformed input.
#include <gtest/gtest.h>

#include <string>

#include "core/url.hpp"

namespace tarnwick::url {
namespace {

// Parses text and records a non-fatal failure with the parser's error when it is refused, then
// still returns a Url, falling back to whatever "failed:" parses to, so the calling loop keeps
// checking its other cases.
Url must_parse(const std::string& text) {
    auto parsed = parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? *parsed : *parse("failed:");
}

// Each pair shows one rule of origin equality: the default port 443 is dropped, a trailing dot in
// the host counts, credentials, path, query and fragment are ignored, a zero-padded port is the
// same number, other IPv4 notations and compressed IPv6 reach the same canonical host, a non-ASCII
// domain equals its Punycode form, and a blob URL takes the origin of the http(s) URL it wraps.
TEST(UrlOrigin, TuplesCompareByCanonicalSchemeHostAndPort) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"https://example.com", "https://example.com:443/x?y#z", true},
        {"https://EXAMPLE.com./", "https://example.com./", true},
        {"https://example.com.", "https://example.com", false},
        {"https://user:pw@example.com/", "https://example.com/", true},
        {"https://example.com", "http://example.com", false},
        {"https://example.com:8443", "https://example.com", false},
        {"https://example.com:8443", "https://example.com:08443", true},
        {"https://0x7f.1/", "https://127.0.0.1/", true},
        {"https://[0:0::1]/", "https://[::1]:443/", true},
        {"https://b\xC3\xBC\x63her.example/", "https://xn--bcher-kva.example/", true},
        {"blob:https://example.com/8c1a-uuid", "https://example.com", true},
        {"blob:https://example.com:8443/uuid", "https://example.com", false},
        {"blob:http://example.com/uuid", "https://example.com", false},
    };
    // Both serialisations go into the failure message, so a mismatch shows which canonical tuple
    // differed.
    for (const auto& c : cases) {
        const Origin a = must_parse(c.a).origin();
        const Origin b = must_parse(c.b).origin();
        EXPECT_EQ(a == b, c.same) << c.a << " vs " << c.b << ": " << a.serialize() << " / " << b.serialize();
    }
    // Serialising omits the default port but keeps any other port, and keeps the brackets of an
    // IPv6 host.
    EXPECT_EQ(must_parse("https://example.com:443/").origin().serialize(), "https://example.com");
    EXPECT_EQ(must_parse("https://[::1]:8443/").origin().serialize(), "https://[::1]:8443");
}

// Covers non-special schemes, file URLs and blob URLs whose inner URL is not http(s), including a
// nested blob; each must give an opaque origin that serialises as "null" and equals only its own
// copies.
TEST(UrlOrigin, OpaqueOriginsEqualOnlyThemselves) {
    for (const char* text : {"about:blank", "data:text/html,x", "blob:blob:https://example.com/", "blob:about:blank",
                             "blob:file:///x", "file:///etc/passwd", "mailto:a@example.com", "sc://example.com/"}) {
        const Url url = must_parse(text);
        const Origin origin = url.origin();
        const Origin copy = origin;  // NOLINT: the copy is the point
        EXPECT_TRUE(origin.is_opaque()) << text;
        EXPECT_EQ(origin.serialize(), "null") << text;
        EXPECT_TRUE(origin == copy) << text;
        // Calling origin() a second time on the same Url must give a different opaque origin, so
        // equality can never come from comparing URLs.
        EXPECT_FALSE(origin == url.origin()) << text << ": each reading is a new opaque origin";
        EXPECT_FALSE(origin == must_parse("https://example.com/").origin()) << text;
    }
}

// has_credentials must agree with what href keeps: an empty user name and an empty password are
// dropped, and the last "@" splits userinfo from host, so an earlier "@" is percent-encoded as
// %40.
TEST(UrlCredentials, ReportedWheneverUserNameOrPasswordSurvivesParsing) {
    struct Case {
        const char* text;
        bool credentials;
        const char* href;
    };
    // A backslash acts as a slash in a special URL and ends the authority, and an "@" in the path
    // or query is not userinfo, so none of those three cases reports credentials.
    const Case cases[] = {
        {"https://user@example.com/", true, "https://user@example.com/"},
        {"https://:secret@example.com/", true, "https://:secret@example.com/"},
        {"https://user:@example.com/", true, "https://user@example.com/"},
        {"https://@example.com/", false, "https://example.com/"},
        {"https://:@example.com/", false, "https://example.com/"},
        {"https://a@b@example.com/", true, "https://a%40b@example.com/"},
        {"https:\\\\evil.com\\@example.com/", false, "https://evil.com/@example.com/"},
        {"https://example.com/@user:pw", false, "https://example.com/@user:pw"},
        {"https://example.com?@evil.com", false, "https://example.com/?@evil.com"},
    };
    for (const auto& c : cases) {
        const Url url = must_parse(c.text);
        EXPECT_EQ(url.has_credentials(), c.credentials) << c.text;
        EXPECT_EQ(url.href(), c.href) << c.text;
    }
    // Relative references keep the base's credentials.
    const Url base = must_parse("https://u:p@example.com/a/b");
    // Resolving "../c" against the base walks up from /a/b to /c and takes user name and password
    // from the base along with its host.
    const auto relative = parse("../c", &base);
    ASSERT_TRUE(relative);
    EXPECT_TRUE(relative->has_credentials());
    EXPECT_EQ(relative->href(), "https://u:p@example.com/c");
}

// For each URL, the kind of host, the canonical hostname and port and whether the path is opaque
// must all hold together.
TEST(UrlHost, KindsAndComponents) {
    struct Case {
        const char* text;
        HostKind kind;
        const char* hostname;
        const char* port;
        bool opaque_path;
    };
    const Case cases[] = {
        {"https://Example.COM:443/", HostKind::domain, "example.com", "", false},
        {"https://example.com:444/", HostKind::domain, "example.com", "444", false},
        {"http://example.com:443/", HostKind::domain, "example.com", "443", false},
        {"https://3232235777/", HostKind::ipv4, "192.168.1.1", "", false},
        {"https://[1:0:0:2::3:0]/", HostKind::ipv6, "[1::2:0:0:3:0]", "", false},
        {"sc://Host%41/", HostKind::opaque, "Host%41", "", false},
        {"file:///x", HostKind::empty, "", "", false},
        {"file://localhost/x", HostKind::empty, "", "", false},
        {"sc:///x", HostKind::empty, "", "", false},
        {"sc:/x", HostKind::none, "", "", false},
        {"about:blank", HostKind::none, "", "", true},
        {"mailto:a@example.com", HostKind::none, "", "", true},
    };
    for (const auto& c : cases) {
        const Url url = must_parse(c.text);
        EXPECT_EQ(url.host_kind(), c.kind) << c.text;
        EXPECT_EQ(url.hostname(), c.hostname) << c.text;
        EXPECT_EQ(url.port(), c.port) << c.text;
        EXPECT_EQ(url.has_opaque_path(), c.opaque_path) << c.text;
    }
}

// Long inputs must come back whole: href keeps every byte, and hosts longer than DNS allows still
// parse.
TEST(UrlInput, LongInputParsesInFullWithoutLimit) {
    const std::string long_path = "https://example.com/" + std::string(9000, 'a');
    EXPECT_EQ(must_parse(long_path).href().size(), long_path.size());

    const std::string long_query = "https://example.com/?" + std::string(9000, '"');
    // The query percent-encodes each double quote into three bytes, so 9000 of them plus the
    // leading "?" give 1 + 27000 = 27001 bytes.
    EXPECT_EQ(must_parse(long_query).search().size(), 1 + 9000 * 3);

    // DNS length limits do not apply to URL hosts, ASCII or not.
    const std::string long_label(9000, 'a');
    EXPECT_EQ(must_parse("https://" + long_label + "/").hostname(), long_label);
    std::string umlauts;
    for (int i = 0; i < 1000; ++i) umlauts += "\xC3\xA4";
    const std::string host = must_parse("https://" + umlauts + "." + umlauts + "/").hostname();
    // The test expects each Punycode label to be 4 + 1000 + 2 = 1006 bytes; two of them and the
    // dot between give 2013.
    EXPECT_EQ(host.size(), 2 * (4 + 1000 + 2) + 1) << host;
    // Past that ICU cannot Punycode a label: refused with a reason, never cut short.
    const auto too_long = domain_to_ascii(umlauts + "\xC3\xA4");
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("too long"), std::string::npos) << too_long.error();
    EXPECT_FALSE(parse("https://" + umlauts + "\xC3\xA4/"));

    // Deep dot-segments, many "@" and many empty segments: linear work, no recursion.
    std::string dots = "https://example.com";
    // 50000 rounds of "/a/.." must each cancel out and leave only the root path.
    for (int i = 0; i < 50000; ++i) dots += "/a/..";
    EXPECT_EQ(must_parse(dots).pathname(), "/");
    // With 20000 "@" ahead of "x@", only the last "@" ends the userinfo, so the host is still
    // example.com.
    EXPECT_EQ(must_parse("https://" + std::string(20000, '@') + "x@example.com/").hostname(), "example.com");
    // The first two slashes after "sc:" open an empty authority; the other 19998 slashes and the
    // "x" make a path of 19999 bytes.
    EXPECT_EQ(must_parse("sc:" + std::string(20000, '/') + "x").pathname().size(), 20000u - 1);
    // An IPv6 literal made of nothing but colons must fail, however long it is.
    EXPECT_FALSE(parse("https://[" + std::string(20000, ':') + "]/"));
}

// A byte sequence that is not UTF-8 becomes one or more U+FFFD, which is percent-encoded as three
// bytes in paths, queries and opaque hosts; in a domain it makes the parse fail.
TEST(UrlInput, InvalidUtf8ReadsAsReplacementCharacters) {
    struct Case {
        std::string text;
        const char* href;  // nullptr: must fail
    };
    const Case cases[] = {
        {"https://example.com/\xFF", "https://example.com/%EF%BF%BD"},
        {"https://example.com/\xE2\x82", "https://example.com/%EF%BF%BD"},  // truncated sequence
        {"https://example.com/\xE2\x82"
         "a",
         "https://example.com/%EF%BF%BDa"},                                                       // bad continuation
        {"https://example.com/\xED\xA0\x80", "https://example.com/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // surrogate
        {"https://example.com/\xC0\xAF", "https://example.com/%EF%BF%BD%EF%BF%BD"},               // overlong "/"
        {"https://example.com/?\xF4\x90\x80\x80", "https://example.com/?%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"sc:\xFE", "sc:%EF%BF%BD"},
        {"https://exa\xFFmple.com/", nullptr},  // U+FFFD is not allowed in a domain
        {"https://exa%FFmple.com/", nullptr},
        {"sc://exa\xFFmple/", "sc://exa%EF%BF%BDmple/"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.text);
        if (c.href == nullptr) {
            ASSERT_FALSE(parsed) << c.text;
            // Failure messages are expected to be full sentences that end with a period.
            EXPECT_EQ(parsed.error().back(), '.') << parsed.error();
        } else {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->href(), c.href) << c.text;
        }
    }
    // domain_to_ascii must refuse invalid UTF-8 on its own as well, not only through the URL
    // parser.
    EXPECT_FALSE(domain_to_ascii("a\xFF.example"));
}

}  // namespace
}  // namespace tarnwick::url
