// The URL classifier, its four predicates and the download-name sanitiser. Most tables run
// against a fixed origin so they hold whatever origin this build compiles in; a few checks tie
// the one-argument forms to the compiled origin.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/url.hpp"
#include "foundation/config.hpp"
#include "model/navigation.hpp"
#include "platform/window.hpp"

namespace tarnwick::navigation {
namespace {

constexpr std::string_view kOrigin = "https://app.example.com";

url::Url must_parse(std::string_view text) {
    auto parsed = url::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? *std::move(parsed) : *url::parse("invalid:");
}

const char* name(UrlClass c) {
    switch (c) {
        case UrlClass::internal:
            return "internal";
        case UrlClass::external:
            return "external";
        case UrlClass::blocked:
            return "blocked";
    }
    return "?";
}

// A URL whose serialisation is exactly `bytes` long: the prefix padded with "a" in the path or
// fragment.
std::string sized(std::string_view prefix, std::size_t bytes) {
    std::string text(prefix);
    text.append(bytes - text.size(), 'a');
    return text;
}

constexpr UrlClass I = UrlClass::internal;
constexpr UrlClass E = UrlClass::external;
constexpr UrlClass B = UrlClass::blocked;

TEST(Classify, SortsUrlsByOriginNotByText) {
    struct Case {
        const char* url;
        UrlClass want;
    };
    const Case cases[] = {
        // The compiled origin, however the URL spells it.
        {"https://app.example.com", I},
        {"https://app.example.com/dashboard?q=1#top", I},
        {"https://app.example.com:443/x", I},
        {"HTTPS://APP.Example.COM/x", I},
        {"https://app.example.com:0443/x", I},
        {"https://@app.example.com/x", I},  // an empty user info is no credentials
        {"  https://app.example.com/x\n", I},
        // Same host, another port or scheme.
        {"https://app.example.com:8443/", E},
        {"https://app.example.com./", E},  // the trailing dot names another host
        {"http://app.example.com/", B},
        {"http://app.example.com:443/", B},
        {"wss://app.example.com/", B},
        {"ws://app.example.com/", B},
        {"ftp://app.example.com/", B},
        // Other secure hosts of every kind.
        {"https://other.example/", E},
        {"https://b\xC3\xBC\x63her.example/", E},
        {"https://xn--bcher-kva.example/", E},
        {"https://127.0.0.1/", E},
        {"https://0x7f.1/", E},
        {"https://[::1]:8443/", E},
        {"http://other.example/", B},
        {"http://127.0.0.1/", B},
        // Credentials, whatever the host.
        {"https://user@app.example.com/", B},
        {"https://:secret@app.example.com/", B},
        {"https://user:@app.example.com/", B},
        {"https://user:pw@other.example/", B},
        // Blob URLs count as the origin that made them.
        {"blob:https://app.example.com/6f1c-uuid", I},
        {"blob:https://app.example.com:443/6f1c-uuid", I},
        {"blob:https://APP.example.com/6f1c-uuid#x", I},
        {"blob:https://app.example.com:8443/6f1c-uuid", B},
        {"blob:https://other.example/6f1c-uuid", B},
        {"blob:http://app.example.com/6f1c-uuid", B},
        {"blob:blob:https://app.example.com/6f1c-uuid", B},  // a blob URL never makes a blob URL
        {"blob:https://user@app.example.com/6f1c-uuid", B},  // nor does a URL with credentials
        {"blob:https:\x00@app.example.com/6f1c-uuid", B},
        {"blob:null/6f1c-uuid", B},
        {"blob:not a url", B},
        // Everything that is not a web address.
        {"about:blank", B},
        {"about:srcdoc", B},
        {"data:text/html,<p>x", B},
        {"file:///etc/passwd", B},
        {"file://app.example.com/x", B},
        {"javascript:alert(1)", B},
        {"mailto:a@app.example.com", B},
        {"tarnwick://localhost/index.html", B},
        {"ipc://localhost/", B},
        {"https-x://app.example.com/", B},
    };
    for (const auto& c : cases) {
        const UrlClass got = classify(must_parse(c.url), kOrigin);
        EXPECT_EQ(got, c.want) << c.url << ": " << name(got) << ", want " << name(c.want);
    }
}

TEST(Classify, ComparesWithTheOriginAsParsed) {
    struct Case {
        const char* origin;
        const char* url;
        UrlClass want;
    };
    const Case cases[] = {
        {"https://localhost:8443", "https://localhost:8443/dashboard", I},
        {"https://localhost:8443", "https://LOCALHOST:8443/", I},
        {"https://localhost:8443", "https://localhost/", E},
        {"https://localhost:8443", "https://127.0.0.1:8443/", E},  // same machine, another host
        {"https://b\xC3\xBC\x63her.example", "https://xn--bcher-kva.example/x", I},
        {"https://xn--bcher-kva.example", "https://B\xC3\x9C\x43HER.example/x", I},
        {"https://127.0.0.1:8443", "https://0x7f000001:8443/", I},
        {"https://127.0.0.1:8443", "https://127.1:8443/", I},
        {"https://[::1]", "https://[0:0:0:0:0:0:0:1]:443/", I},
        {"https://[::1]", "https://[::2]/", E},
        // An origin text that does not parse admits nothing, not even an exact copy of itself.
        {"", "https://app.example.com/", B},
        {"app.example.com", "https://app.example.com/", B},
        {"https://", "https://app.example.com/", B},
        {"https://exa mple.com", "https://app.example.com/", B},
    };
    for (const auto& c : cases) {
        const UrlClass got = classify(must_parse(c.url), c.origin);
        EXPECT_EQ(got, c.want) << c.url << " against " << c.origin << ": " << name(got);
    }
}

TEST(Classify, BoundsTheSerialisationNotTheInput) {
    for (const std::string_view prefix :
         {std::string_view("https://app.example.com/"), std::string_view("https://other.example/")}) {
        const UrlClass normal = prefix.find("app.") != std::string_view::npos ? I : E;
        EXPECT_EQ(classify(must_parse(sized(prefix, kMaxUrlBytes)), kOrigin), normal) << prefix;
        EXPECT_EQ(classify(must_parse(sized(prefix, kMaxUrlBytes + 1)), kOrigin), B) << prefix;
    }
    EXPECT_EQ(classify(must_parse(sized("blob:https://app.example.com/", kMaxUrlBytes + 1)), kOrigin), B);

    // Under the bound as typed, over it once percent-encoded: "é" serialises as "%C3%A9".
    std::string grows = "https://app.example.com/";
    while (grows.size() < 4000) grows += "\xC3\xA9";
    ASSERT_GT(must_parse(grows).href().size(), kMaxUrlBytes);
    EXPECT_EQ(classify(must_parse(grows), kOrigin), B);

    // Over the bound as typed, well under it once dot segments are gone.
    std::string shrinks = "https://app.example.com/";
    while (shrinks.size() < 10000) shrinks += "./";
    shrinks += "x";
    EXPECT_EQ(must_parse(shrinks).href(), "https://app.example.com/x");
    EXPECT_EQ(classify(must_parse(shrinks), kOrigin), I);
}

TEST(SupportUrl, AcceptsOnlyTheBuiltInPage) {
    struct Case {
        const char* url;
        bool want;
    };
    const Case cases[] = {
        {"tarnwick://localhost", true},
        {"tarnwick://localhost/", true},
        {"tarnwick://localhost/index.html", true},
        {"tarnwick://localhost/index.html#help", true},
        {"TARNWICK://localhost/", true},  // schemes are case-insensitive
        {"tarnwick://localhost/./sub/../index.html", true},
        // Only the page itself, without query.
        {"tarnwick://localhost/support.js", false},
        {"tarnwick://localhost/index.html/", false},
        {"tarnwick://localhost/%69ndex.html", false},
        {"tarnwick://localhost/?", false},
        {"tarnwick://localhost/index.html?x=1", false},
        // Only our host, and only as written: this scheme's hosts are not case-folded.
        {"tarnwick://LOCALHOST/", false},
        {"tarnwick://localhost:80/", false},
        {"tarnwick://127.0.0.1/", false},
        {"tarnwick://localhost.invalid/", false},
        {"tarnwick:localhost", false},
        {"tarnwick:///index.html", false},
        {"tarnwick://user@localhost/", false},
        {"tarnwick://:pw@localhost/", false},
        // The built-in page has no http form, not even on a host that can never resolve.
        {"http://tarnwick.localhost.invalid", false},
        {"http://tarnwick.localhost.invalid:80/index.html", false},
        {"http://tarnwick.localhost/", false},
        {"http://localhost/", false},
        {"http://tarnwick.localhost.invalid:8080/", false},
        {"http://user@tarnwick.localhost.invalid/", false},
        {"https://tarnwick.localhost.invalid/", false},
        {"https://app.example.com/index.html", false},
        {"about:blank", false},
        {"data:text/html,x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(support_url(must_parse(c.url)), c.want) << c.url;

    // The support window's navigation filter is this function itself.
    bool (*const filter)(const url::Url&) = &support_url;
    EXPECT_TRUE(filter(must_parse("tarnwick://localhost/")));
}

TEST(DownloadUrl, AllowsSecureAddressesAndBlobsOfTheApplication) {
    struct Case {
        const char* url;
        bool want;
    };
    const Case cases[] = {
        {"https://app.example.com/export.csv", true},
        {"https://app.example.com:443/export.csv?id=4", true},
        {"https://files.other.example/report.pdf", true},
        {"https://203.0.113.9/x.zip", true},
        {"https://[2001:db8::1]/x.zip", true},
        {"blob:https://app.example.com/6f1c-uuid", true},
        {"http://app.example.com/export.csv", false},
        {"http://files.other.example/report.pdf", false},
        {"https://user@files.other.example/report.pdf", false},
        {"https://:pw@app.example.com/export.csv", false},
        {"blob:https://other.example/6f1c-uuid", false},
        {"blob:http://app.example.com/6f1c-uuid", false},
        {"blob:https://user@app.example.com/6f1c-uuid", false},  // the inner URL is judged in full
        {"blob:not a url", false},
        {"data:text/csv,a,b", false},
        {"about:blank", false},
        {"file:///etc/passwd", false},
        {"ftp://app.example.com/x", false},
        {"tarnwick://localhost/index.html", false},
    };
    for (const auto& c : cases) EXPECT_EQ(download_url(must_parse(c.url), kOrigin), c.want) << c.url;
    EXPECT_TRUE(download_url(must_parse(sized("https://other.example/", kMaxUrlBytes)), kOrigin));
    EXPECT_FALSE(download_url(must_parse(sized("https://other.example/", kMaxUrlBytes + 1)), kOrigin));
}

TEST(AuxiliaryUrl, AllowsOnlyBlankPagesAndBlobsOfTheApplication) {
    struct Case {
        const char* url;
        bool want;
    };
    const Case cases[] = {
        {"about:blank", true},
        {"about:blank#print", true},
        {"ABOUT:blank", true},
        {"blob:https://app.example.com/6f1c-uuid", true},
        {"blob:https://app.example.com/6f1c-uuid#page=2", true},
        {"about:blank?", false},
        {"about:blank?x", false},
        {"about:BLANK", false},
        {"about:srcdoc", false},
        {"about:blank/", false},
        {"blob:https://other.example/6f1c-uuid", false},
        {"blob:http://app.example.com/6f1c-uuid", false},
        {"blob:https://app.example.com:8443/6f1c-uuid", false},
        {"blob:not a url", false},
        {"https://app.example.com/quote/4", false},
        {"https://other.example/", false},
        {"data:text/html,<p>x", false},
        {"javascript:print()", false},
    };
    for (const auto& c : cases) EXPECT_EQ(auxiliary_url(must_parse(c.url), kOrigin), c.want) << c.url;

    EXPECT_TRUE(auxiliary_url(must_parse(sized("about:blank#", kMaxUrlBytes)), kOrigin));
    EXPECT_FALSE(auxiliary_url(must_parse(sized("about:blank#", kMaxUrlBytes + 1)), kOrigin));
    EXPECT_TRUE(auxiliary_url(must_parse(sized("blob:https://app.example.com/", kMaxUrlBytes)), kOrigin));
    EXPECT_FALSE(auxiliary_url(must_parse(sized("blob:https://app.example.com/", kMaxUrlBytes + 1)), kOrigin));
}

TEST(ChildUrl, AllowsWebAndGeneratedFramesWithoutASizeBound) {
    struct Case {
        std::optional<std::string_view> text;
        bool want;
    };
    const Case cases[] = {
        {"https://app.example.com/frame", true},
        {"https://video.other.example/embed/1", true},
        {"http://other.example/", true},
        {"https://[::1]:8443/", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"about:blank?x#y", true},  // neither query nor fragment is examined
        {"about:srcdoc#x", true},
        {"data:text/html,<p>x", true},
        {"data:,", true},
        {"blob:https://other.example/6f1c-uuid", true},
        {"blob:http://app.example.com/6f1c-uuid", true},
        {std::nullopt, false},
        {"", false},
        {"not a url", false},
        {"https://", false},
        {"https://user@other.example/", false},
        {"http://:pw@other.example/", false},
        {"data://user:pw@x/", false},
        {"about:srcdocx", false},
        {"about:SRCDOC", false},
        {"about:config", false},
        {"blob:not a url", false},
        {"blob:about:blank", false},
        {"blob:data:,x", false},
        {"blob:blob:https://other.example/6f1c-uuid", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"wss://other.example/", false},
        {"tarnwick://localhost/", false},
        {"mailto:a@other.example", false},
    };
    for (const auto& c : cases) {
        const std::string shown = c.text ? std::string(*c.text) : "(no URL)";
        EXPECT_EQ(child_url(c.text), c.want) << shown;
        if (const auto parsed = url::parse(c.text.value_or(""))) {
            EXPECT_EQ(child_url(*parsed), c.want) << shown;
        }
    }

    const std::string long_https = sized("https://other.example/", 4 * kMaxUrlBytes);
    const std::string long_data = sized("data:text/html,", 4 * kMaxUrlBytes);
    EXPECT_TRUE(child_url(long_https));
    EXPECT_TRUE(child_url(long_data));
}

TEST(Predicates, OneArgumentFormsUseTheCompiledOrigin) {
    const std::string origin(config::kAppOrigin);
    EXPECT_EQ(classify(must_parse(origin + "/dashboard"), config::kAppOrigin), I);
    EXPECT_TRUE(download_url(must_parse(origin + "/export.csv")));
    EXPECT_TRUE(download_url(must_parse("blob:" + origin + "/6f1c-uuid")));
    EXPECT_TRUE(auxiliary_url(must_parse("blob:" + origin + "/6f1c-uuid")));
    EXPECT_FALSE(download_url(must_parse("blob:https://other.example/6f1c-uuid")));
    EXPECT_FALSE(auxiliary_url(must_parse("blob:https://other.example/6f1c-uuid")));
}

TEST(Predicates, EveryPredicateReadsABlobAsClassifyDoes) {
    // Whether the application origin made a blob is judged once; a predicate that read the inner
    // URL on its own would drift from it at the odd spellings.
    struct Case {
        std::string url;
        bool made;
    };
    const Case cases[] = {
        {"blob:https://app.example.com/6f1c-uuid", true},
        {"BLOB:https://app.example.com/6f1c-uuid", true},
        {"blob:HTTPS://APP.EXAMPLE.COM/6f1c-uuid", true},
        {"blob:https://app.example.com:443/6f1c-uuid?x#y", true},
        {"blob:https://app.example.com/../6f1c-uuid", true},
        {"blob:https://@app.example.com/6f1c-uuid", true},  // an empty user info is no credentials
        {"blob:blob:https://app.example.com/6f1c-uuid", false},
        {"blob:blob:blob:https://app.example.com/6f1c-uuid", false},
        {"blob:https://user@app.example.com/6f1c-uuid", false},
        {"blob:https://:pw@app.example.com/6f1c-uuid", false},
        {"blob:https://app.example.com@other.example/6f1c-uuid", false},
        {"blob://user@app.example.com/https://app.example.com/6f1c-uuid", false},
        {"blob:https://app.example.com.other.example/6f1c-uuid", false},
        {"blob:https://app.example.com./6f1c-uuid", false},
        {"blob:https://app.example.com:8443/6f1c-uuid", false},
        {"blob:http://app.example.com/6f1c-uuid", false},
        {"blob:wss://app.example.com/6f1c-uuid", false},
        {"blob:about:blank", false},
        {"blob:data:text/html,x", false},
        {"blob:null/6f1c-uuid", false},
        {"blob:", false},
        // The bound is the blob URL's own serialisation, even where its inner URL is shorter.
        {sized("blob:https://app.example.com/", kMaxUrlBytes), true},
        {sized("blob:https://app.example.com/", kMaxUrlBytes + 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.size() > 80 ? c.url.substr(0, 80) + "..." : c.url);
        const url::Url url = must_parse(c.url);
        const auto origin = config::AppOrigin::of(kOrigin);
        EXPECT_EQ(classify(url, origin), c.made ? I : B);
        EXPECT_EQ(download_url(url, origin), c.made);
        EXPECT_EQ(auxiliary_url(url, origin), c.made);
        EXPECT_EQ(application_document(url.href(), origin), c.made);
        EXPECT_EQ(asked_by_user_or_application(platform::RequestSource{url.href(), false}, origin), c.made);
    }
}

TEST(Predicates, TheUserOrTheApplicationAsks) {
    struct Case {
        std::optional<std::string> referrer;
        bool gesture;
        bool asked;
    };
    const Case cases[] = {
        {"https://app.example.com/dashboard", false, true},
        {"HTTPS://app.example.com:443/dashboard#x", false, true},
        {"blob:https://app.example.com/6f1c-uuid", false, true},
        {std::nullopt, false, false},  // a page that withheld its referrer
        {"", false, false},
        {"not a url", false, false},
        {"about:blank", false, false},
        {"https://other.example/frame", false, false},
        {"https://user@app.example.com/dashboard", false, false},
        {"http://app.example.com/dashboard", false, false},
        {"blob:https://other.example/6f1c-uuid", false, false},
        // The user's own click or key asks, whatever document it landed in.
        {std::nullopt, true, true},
        {"https://other.example/frame", true, true},
    };
    const auto origin = config::AppOrigin::of(kOrigin);
    for (const auto& c : cases) {
        const platform::RequestSource source{c.referrer, c.gesture};
        EXPECT_EQ(asked_by_user_or_application(source, origin), c.asked)
            << c.referrer.value_or("(none)") << (c.gesture ? " with a gesture" : "");
    }
}

TEST(Filename, KeepsOrdinaryNamesAndDropsWhatFileSystemsReadAsStructure) {
    struct Case {
        std::string_view in;
        std::string_view want;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"Quote 2024-03 (final).tar.gz", "Quote 2024-03 (final).tar.gz"},
        {"  report.pdf  ", "report.pdf"},
        {"..report.pdf..", "report.pdf"},
        {" . .name. . ", "name"},
        {"a\"b*c/d:e<f>g?h\\i|j.txt", "abcdefghij.txt"},
        {"../../etc/passwd", "etcpasswd"},
        {"C:\\Users\\a\\file.txt", "CUsersafile.txt"},
        {"a\x01"
         "b\tc\nd\x7f"
         "e\xC2\x85"
         "f\xC2\x9F"
         "g.txt",
         "abcdefg.txt"},
        {std::string_view("a\0b.txt", 7), "ab.txt"},
        {"a\xC2\xA0"
         "b.txt",
         "a\xC2\xA0"
         "b.txt"},           // U+00A0 is past the C1 controls
        {"x. .y", "x. .y"},  // inner spaces and dots stay
        // Any script, emoji and invisible formatting characters are kept as they are.
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\xA0\xB1\xE5\x91\x8A.xlsx",
         "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE5\xA0\xB1\xE5\x91\x8A.xlsx"},
        {"\xF0\x9F\x98\x80 party.png", "\xF0\x9F\x98\x80 party.png"},
        {"a\xE2\x80\xAE"
         "fdp.exe",
         "a\xE2\x80\xAE"
         "fdp.exe"},
        // Bytes that are not UTF-8 read as U+FFFD, one per broken sequence.
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\xE2\x82", "a\xEF\xBF\xBD"},
        // Nothing left.
        {"", "Tarnwick-export"},
        {"   ", "Tarnwick-export"},
        {"...", "Tarnwick-export"},
        {". . .", "Tarnwick-export"},
        {"\x01\x02\x1f", "Tarnwick-export"},
        {"///\\\\", "Tarnwick-export"},
    };
    for (const auto& c : cases) EXPECT_EQ(filename(c.in), c.want) << c.in;
}

TEST(Filename, PrefixesReservedDeviceStemsInAnyCase) {
    struct Case {
        std::string_view in;
        std::string_view want;
    };
    const Case cases[] = {
        {"con", "Tarnwick-con"},
        {"CON.txt", "Tarnwick-CON.txt"},
        {"cOn.tar.gz", "Tarnwick-cOn.tar.gz"},
        {"prn.pdf", "Tarnwick-prn.pdf"},
        {"Aux.log", "Tarnwick-Aux.log"},
        {"nul", "Tarnwick-nul"},
        {"com1.txt", "Tarnwick-com1.txt"},
        {"COM9", "Tarnwick-COM9"},
        {"lpt1.csv", "Tarnwick-lpt1.csv"},
        {"LPT9.x", "Tarnwick-LPT9.x"},
        // Judged on what survives filtering and trimming.
        {" con.txt ", "Tarnwick-con.txt"},
        {".con", "Tarnwick-con"},
        {"con.", "Tarnwick-con"},
        {"c:on.txt", "Tarnwick-con.txt"},
        {"n\x01ul", "Tarnwick-nul"},
        // Not reserved.
        {"COM0.txt", "COM0.txt"},
        {"lpt0", "lpt0"},
        {"COM10.txt", "COM10.txt"},
        {"LPT12", "LPT12"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"co.txt", "co.txt"},
        {"xcon.txt", "xcon.txt"},
        {"con .txt", "con .txt"},
        {"report.con", "report.con"},
        {"C\xD0\x9EN.txt", "C\xD0\x9EN.txt"},          // a Cyrillic O
        {"COM\xC2\xB9.txt", "COM\xC2\xB9.txt"},        // a superscript one
        {"\xEF\xBD\x83on.txt", "\xEF\xBD\x83on.txt"},  // a full-width c
    };
    for (const auto& c : cases) EXPECT_EQ(filename(c.in), c.want) << c.in;
}

TEST(Filename, KeepsTheFirst120CharactersThenTrims) {
    const std::string a120(120, 'a');
    EXPECT_EQ(filename(std::string(200, 'a')), a120);
    EXPECT_EQ(filename(a120 + ".pdf"), a120);  // the extension is past the bound
    // Characters, not bytes: 120 two-byte and 120 four-byte characters survive whole.
    std::string e120;
    std::string e200;
    std::string smile120;
    std::string smile130;
    for (int i = 0; i < 200; ++i) e200 += "\xC3\xA9";
    for (int i = 0; i < 120; ++i) e120 += "\xC3\xA9";
    for (int i = 0; i < 130; ++i) smile130 += "\xF0\x9F\x98\x80";
    for (int i = 0; i < 120; ++i) smile120 += "\xF0\x9F\x98\x80";
    EXPECT_EQ(filename(e200), e120);
    EXPECT_EQ(filename(smile130), smile120);
    // Dropped characters do not count towards the bound.
    std::string slashed;
    for (int i = 0; i < 130; ++i) slashed += "a/";
    EXPECT_EQ(filename(slashed), a120);
    // The cut can leave trailing spaces and dots, which then go.
    EXPECT_EQ(filename(std::string(118, 'b') + ". tail.txt"), std::string(118, 'b'));
    // What lies beyond the bound is never read, broken bytes included.
    EXPECT_EQ(filename(a120 + "\xFF\xFE"), a120);
    // A reserved stem keeps its prefix on top of the 120 characters.
    EXPECT_EQ(filename("con." + std::string(200, 'x')), "Tarnwick-con." + std::string(116, 'x'));
}

}  // namespace
}  // namespace tarnwick::navigation
