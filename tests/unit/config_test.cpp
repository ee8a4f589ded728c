/*
 * Tests the compiled configuration: the go-to destination table, the home URL and which URLs count
 * as a primary document, and the checks on the application origin text. It also covers the content
 * security policy, the configuration JSON, the command permissions and the compressed built-in
 * assets. Most checks compare against fixed expected values. Tests that need the built context get
 * it through context(), which records a failure and falls back to an empty Context, so later
 * checks fail instead of crashing. Shipped source files are read from the source directory
 * compiled into the test, so assets and hashes can be compared byte for byte.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/url.hpp"
#include "foundation/config.hpp"
#include "model/navigation.hpp"

namespace tarnwick::config {
namespace {

// The ten directives the policy must match exactly; there is no 'unsafe-inline', so the support
// page must keep its script and style in separate files.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-src 'none'; frame-ancestors 'none'";

// Reads in binary mode so the bytes compare equal to a decompressed asset; a missing file fails
// the test and yields an empty string.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Context context() {
    auto built = build_context();
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(built).value() : Context{};
}

TEST(GoDestinations, LooksUpExactIdsOnly) {
    struct Case {
        std::string_view id;
        std::optional<std::string_view> path;  // none: no row
        std::optional<std::string_view> accelerator;
        std::string_view title;
    };
    const Case cases[] = {
        {"go-inbox", "/dashboard/inbox", "CmdOrCtrl+1", "Inbox"},
        {"go-comms", "/dashboard/chat", "CmdOrCtrl+5", "Comms"},
        {"go-reporting", "/dashboard/reporting", "CmdOrCtrl+9", "Reporting"},
        {"go-settings", "/dashboard/settings", std::nullopt, "Settings"},
        {"new-quote", "/dashboard/quotes/new", "CmdOrCtrl+N", "New Quote"},
        {"go-home", std::nullopt, std::nullopt, ""},
        {"Go-Inbox", std::nullopt, std::nullopt, ""},
        {"GO-SETTINGS", std::nullopt, std::nullopt, ""},
        {"go-inbox ", std::nullopt, std::nullopt, ""},
        {"go-", std::nullopt, std::nullopt, ""},
        {"", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // Lookup is by exact id: a different case, a trailing space or a bare prefix finds
        // nothing, and a row may carry no accelerator.
        const auto row = go_destination(c.id);
        ASSERT_EQ(row.has_value(), c.path.has_value()) << "[" << c.id << "]";
        if (!row) continue;
        EXPECT_EQ(row->id, c.id);
        EXPECT_EQ(row->path, *c.path);
        EXPECT_EQ(row->accelerator, c.accelerator) << c.id;
        EXPECT_EQ(row->title, c.title) << c.id;
    }
}

TEST(HomeUrl, IsTheOriginWithTheHomeRouteAndNoTrailingSlash) {
    const std::string url = home_url();
    EXPECT_EQ(url, std::string(kAppOrigin) + "/dashboard");
    EXPECT_NE(url.back(), '/');
    EXPECT_TRUE(is_https_origin(kAppOrigin)) << kAppOrigin;
}

TEST(HomeUrl, IsAPrimaryDocumentOnTheCompiledOrigin) {
    const auto home = url::parse(home_url());
    ASSERT_TRUE(home);
    // The parser returns the home URL unchanged, so it can be compared as plain text.
    EXPECT_EQ(home->href(), home_url()) << "already in its parsed form";
    EXPECT_EQ(home->pathname(), "/dashboard");
    EXPECT_TRUE(primary_document(*home));
    EXPECT_TRUE(primary_document(*url::parse(std::string(kAppOrigin) + "/comms/")));
    // The bare origin root is not a primary document; only the workspace routes are.
    EXPECT_FALSE(primary_document(*url::parse(std::string(kAppOrigin) + "/")));
}

TEST(PrimaryDocument, IsTheWorkspaceRoutesOnTheApplicationOriginOnly) {
    constexpr std::string_view kOrigin = "https://app.example.com";
    struct Case {
        const char* url;
        bool want;
    };
    // Matching runs on the parsed URL. The default port, an upper-case scheme or host and dot
    // segments are normalised first, while percent escapes, path case and a doubled slash are kept
    // and fall outside. /dashboard admits its subpaths, but /comms admits only itself, with or
    // without a trailing slash.
    const Case cases[] = {
        {"https://app.example.com/dashboard", true},
        {"https://app.example.com/dashboard/", true},
        {"https://app.example.com/dashboard/quotes/new", true},
        {"https://app.example.com/comms", true},
        {"https://app.example.com/comms/", true},
        {"https://app.example.com/dashboard?tab=2#top", true},  // query and fragment are not the path
        {"https://app.example.com/comms?x", true},
        {"https://app.example.com:443/dashboard", true},
        {"HTTPS://APP.example.com/dashboard/x", true},
        {"https://app.example.com/x/../dashboard", true},  // the path as parsed
        {"https://app.example.com/comms/inbox", false},
        {"https://app.example.com/commsx", false},
        {"https://app.example.com/comms.html", false},
        {"https://app.example.com/dashboardx", false},
        {"https://app.example.com/dashboard.html", false},
        {"https://app.example.com/", false},
        {"https://app.example.com", false},
        {"https://app.example.com/Dashboard", false},
        {"https://app.example.com/%64ashboard", false},
        {"https://app.example.com/dashboard/../comms/x", false},
        {"https://app.example.com//dashboard", false},
        {"http://app.example.com/dashboard", false},
        {"https://app.example.com:8443/dashboard", false},
        {"https://other.example/dashboard", false},
        {"https://user@app.example.com/dashboard", false},
        {"blob:https://app.example.com/dashboard", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        const auto parsed = url::parse(c.url);
        ASSERT_TRUE(parsed) << c.url;
        EXPECT_EQ(primary_document(*parsed, kOrigin), c.want) << c.url;
    }
}

TEST(HomeUrl, AcceptsOnlySerialisedHttpsOrigins) {
    for (const char* good : {"https://app.tarnwick.io", "https://localhost:8443", "https://127.0.0.1:1",
                             "https://[::1]:8443", "https://x-y.example:65535"}) {
        EXPECT_TRUE(is_https_origin(good)) << good;
    }
    // An origin must already be in serialised form: lower case, no port 443, no port 0, none above
    // 65535, no leading zero, and nothing after the authority, not even a slash.
    for (const char* bad :
         {"", "http://app.tarnwick.io", "https://", "https://app.tarnwick.io/", "https://app.tarnwick.io/dashboard",
          "https://App.Tarnwick.io", "https://host:443", "https://host:", "https://host:0", "https://host:08443",
          "https://host:65536", "https://user@host", "https://host?q", "https://host#f", "https://.host",
          "https://a..b", "https://[::1", "https://ho st", "HTTPS://host"}) {
        EXPECT_FALSE(is_https_origin(bad)) << bad;
    }
}

TEST(AppOrigin, TheCompiledTextMustBeAnHttpsOriginInItsOwnSerialisation) {
    for (const char* good : {"https://app.tarnwick.io", "https://localhost:8443", "https://[::1]:8443"}) {
        EXPECT_TRUE(check_app_origin(good)) << good;
        EXPECT_EQ(AppOrigin::compiled(good)->text(), good);
    }
    // Each of these parses, and names an origin the shell could compare with, but the scripts and
    // rules written from it would not say what the comparisons decide.
    for (const char* bad : {"https://App.Tarnwick.io", "https://app.tarnwick.io:443", "https://app.tarnwick.io/",
                            "https://127.1", "https://[0:0::1]", "https://user@app.tarnwick.io",
                            "http://app.tarnwick.io", "HTTPS://app.tarnwick.io", "null", ""}) {
        const auto checked = check_app_origin(bad);
        ASSERT_FALSE(checked) << bad;
        EXPECT_EQ(checked.error(), kAppOriginRefused);
        EXPECT_FALSE(AppOrigin::compiled(bad)) << bad;
    }
    // This build's own origin passed, and is what every script and rule is written from.
    EXPECT_TRUE(check_app_origin(kAppOrigin));
    EXPECT_EQ(app_origin().text(), kAppOrigin);
}

TEST(AppOrigin, ComparesOriginTextsWithTheUrlParsersRules) {
    // of accepts any text; same_origin parses the other side and compares origins, so a default
    // port, host case or a path make no difference.
    const AppOrigin origin = AppOrigin::of("https://app.example.com");
    struct Case {
        const char* text;
        bool same;
    };
    const Case cases[] = {
        {"https://app.example.com", true},
        {"https://app.example.com:443", true},
        {"https://APP.Example.com", true},
        {"https://app.example.com/any/path?q#f", true},  // a URL on the origin, not only its serialisation
        {"https://app.example.com:8443", false},
        {"http://app.example.com", false},
        {"https://app.example.com.evil", false},
        {"null", false},
        {"", false},
        {"https://[::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(origin.same_origin(std::string_view(c.text)), c.same) << c.text;
    // A text that does not parse names an origin that matches nothing, itself included.
    const AppOrigin none = AppOrigin::of("not an origin");
    // Unparsable text becomes an opaque origin written "null"; an opaque origin equals nothing, so
    // even "null" and about:blank fail.
    EXPECT_EQ(none.text(), "null");
    EXPECT_FALSE(none.same_origin(std::string_view("null")));
    EXPECT_FALSE(none.same_origin(*url::parse("about:blank")));
}

TEST(SecurityPolicy, IsTheTenDirectivesByteForByte) {
    EXPECT_EQ(policy_text(compiled_csp()), kPolicy);
    const Context ctx = context();
    EXPECT_EQ(page_policy(ctx, "/support.css"), kPolicy);
    EXPECT_EQ(page_policy(ctx, "/support.js"), kPolicy);
    // Only the support page admits its script by hash, and only in the script sources.
    std::string with_hash(kPolicy);
    // 17 is the length of "script-src 'self'"; the context's hash follows 'self' after one space.
    with_hash.replace(with_hash.find("script-src 'self'"), 17, "script-src 'self' " + ctx.script_hash);
    EXPECT_EQ(page_policy(ctx, "/index.html"), with_hash);
}

TEST(Configuration, JsonCarriesIdentityCapabilitiesAndNoWindows) {
    const Context ctx = context();
    const auto value = configuration_json(ctx.configuration);
    ASSERT_TRUE(value);
    // The start-up checks may read it back from text: it must survive the strict reader.
    const auto reread = json::parse_strict(json::compact(*value));
    ASSERT_TRUE(reread);
    const json::Value& v = *reread;

    EXPECT_EQ(kChannel, "pilot");
    EXPECT_EQ(v.at("identifier"), std::string(kIdentifierBase) + ".pilot");
    EXPECT_EQ(v.at("identifier"), identifier());
    EXPECT_EQ(v.at("productName"), "Tarnwick App");
    EXPECT_EQ(v.at("packageName"), "tarnwick-desktop");
    EXPECT_EQ(v.at("version"), "0.3.4");
    // The three capabilities appear in this order.
    EXPECT_EQ(v.at(json::Value::json_pointer("/app/security/capabilities")),
              json::Value::array({"report-pilot", "support-local", "print-pilot"}));
    EXPECT_EQ(v.at(json::Value::json_pointer("/app/windows")), json::Value::array());
    EXPECT_EQ(v.at(json::Value::json_pointer("/app/withGlobalApi")), true);
    EXPECT_EQ(v.at(json::Value::json_pointer("/app/security/csp")), std::string(kPolicy));
    EXPECT_EQ(v.at(json::Value::json_pointer("/build/frontendDist")), "../support");
    EXPECT_EQ(
        v.at(json::Value::json_pointer("/plugins/updater")),
        json::Value({{"allowDowngrades", false}, {"pubkey", build::kUpdatePubkey}, {"requireSignedVersion", true}}));

    // What the start-up checks must be able to see when a build goes wrong.
    Configuration changed = ctx.configuration;
    // The copy must expose what was added: the new window at index 0, and the inline capability at
    // index 3, after the three compiled ones.
    changed.windows.push_back({"main", "about:blank"});
    changed.capabilities.push_back(json::Value::object({{"identifier", "inline"}}));
    const auto seen = configuration_json(changed);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->at(json::Value::json_pointer("/app/windows/0/label")), "main");
    EXPECT_TRUE(seen->at(json::Value::json_pointer("/app/security/capabilities/3")).is_object());
}

TEST(Permissions, AdmitOnlyTheFourGrants) {
    using L = PageLocation;
    struct Case {
        const char* command;
        const char* label;
        L where;
        bool allowed;
    };
    // Only four grants admit. report_activity and window_chrome work from main on the app origin,
    // and support_action from support on the built-in page. print_document works from an aux-
    // window on the app origin, on about:blank or in an app-origin blob. Commands and labels match
    // case-sensitively without trimming, and a bare "aux" or "xaux-1" is refused.
    const Case cases[] = {
        {"report_activity", "main", L::AppOrigin, true},
        {"report_activity", "main", L::AboutBlank, false},
        {"report_activity", "support", L::BuiltIn, false},
        {"report_activity", "aux-1", L::AppOrigin, false},
        {"window_chrome", "main", L::AppOrigin, true},
        {"window_chrome", "main", L::BlobOnAppOrigin, false},
        {"support_action", "support", L::BuiltIn, true},
        {"support_action", "support", L::AppOrigin, false},
        {"support_action", "main", L::BuiltIn, false},
        {"print_document", "aux-0b8e5a46-5a52-4c1b-9c37-2f1e0f3f5d11", L::AppOrigin, true},
        {"print_document", "aux-0b8e5a46-5a52-4c1b-9c37-2f1e0f3f5d11", L::AboutBlank, true},
        {"print_document", "aux-0b8e5a46-5a52-4c1b-9c37-2f1e0f3f5d11", L::BlobOnAppOrigin, true},
        {"print_document", "aux-1", L::BuiltIn, false},
        {"print_document", "aux-1", L::Other, false},
        {"print_document", "main", L::AppOrigin, false},
        {"print_document", "aux", L::AppOrigin, false},
        {"print_document", "xaux-1", L::AppOrigin, false},
        {"Report_Activity", "main", L::AppOrigin, false},
        {"report_activity ", "main", L::AppOrigin, false},
        {"report_activity", "Main", L::AppOrigin, false},
        {"report_activity", "main", L::Other, false},
        {"plugin:clipboard|write_text", "main", L::AppOrigin, false},
        {"", "main", L::AppOrigin, false},
    };
    const Context ctx = context();
    for (const auto& c : cases) {
        EXPECT_EQ(permitted(ctx.permissions, c.command, c.label, c.where), c.allowed)
            << c.command << " from " << c.label << " at " << static_cast<int>(c.where);
    }
}

TEST(Assets, DecompressToTheSourceFiles) {
    struct Case {
        const char* path;
        const char* mime;
        const char* source;
    };
    const Case cases[] = {
        {"/index.html", "text/html", "support/index.html"},
        {"/support.css", "text/css", "support/support.css"},
        {"/support.js", "text/javascript", "support/support.js"},
    };
    const Context ctx = context();
    // The asset table holds exactly these three files.
    EXPECT_EQ(ctx.assets.size(), std::size(cases));
    for (const auto& c : cases) {
        const auto found = asset(c.path);
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->mime_type, c.mime);
        // The stored brotli stream must be shorter than the recorded size, or nothing was
        // compressed.
        EXPECT_LT(found->brotli.size(), found->size) << c.path;  // really compressed
        const auto bytes = decompress(*found);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(*bytes, read_source(c.source)) << c.path;
    }
    // Lookup is by exact path with the leading slash; bare names, the root, case variants, a
    // trailing slash and map files are absent.
    for (const char* missing : {"index.html", "/", "/Index.html", "/index.html/", "/support.js.map", ""}) {
        EXPECT_FALSE(asset(missing)) << missing;
    }
}

TEST(Assets, DecompressRefusesDamagedOrMisrecordedBytes) {
    const Asset original = *asset("/support.js");
    Asset truncated = original;
    // A stream cut in half, or a recorded size off by one either way, must fail, and the error
    // must name the asset path.
    truncated.brotli = original.brotli.first(original.brotli.size() / 2);
    Asset longer = original;
    longer.size += 1;
    Asset shorter = original;
    shorter.size -= 1;
    for (const Asset& bad : {truncated, longer, shorter}) {
        const auto bytes = decompress(bad);
        ASSERT_FALSE(bytes);
        EXPECT_NE(bytes.error().find("/support.js"), std::string::npos) << bytes.error();
    }
}

TEST(Assets, ScriptHashIsTheSha256OfTheShippedScript) {
    // libsodium must be initialised before its hash functions are used.
    ASSERT_GE(sodium_init(), 0);
    const std::string script = read_source("support/support.js");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    const std::string expected = "'sha256-" + std::string(base64) + "'";

    EXPECT_EQ(script_hash(), expected);
    // 53 is 8 for the opening quote and "sha256-", plus 44 base64 characters for the 32-byte
    // digest, plus 1 for the closing quote.
    EXPECT_EQ(script_hash().size(), 53u);
    EXPECT_EQ(context().script_hash, expected);
}

TEST(Assets, SupportPageKeepsScriptAndStyleOutOfTheMarkup) {
    // The compiled policy admits no inline script or style; anything inline would be blocked.
    const std::string page = read_source("support/index.html");
    EXPECT_NE(page.find("<title>Tarnwick support</title>"), std::string::npos);
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"support.css\">"), std::string::npos);
    EXPECT_NE(page.find("<script src=\"support.js\" defer></script>"), std::string::npos);
    EXPECT_EQ(page.find("<style"), std::string::npos);
    EXPECT_EQ(page.find(" style="), std::string::npos);
    // Attributes such as onclick are inline script and would be blocked by the policy.
    EXPECT_FALSE(std::regex_search(page, std::regex(R"(\son[a-z]+\s*=)")));  // no event-handler attributes
    // Each script tag must begin with the 12 characters "<script src=", so none can carry inline
    // code.
    for (auto at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
        EXPECT_EQ(page.compare(at, 12, "<script src="), 0) << page.substr(at, 40);
    }
}

}  // namespace
}  // namespace tarnwick::config
