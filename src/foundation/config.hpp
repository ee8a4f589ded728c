// The shell's compiled configuration.
//
// Nothing about the shell is configured at run time except a few user preferences: the
// hosted application's origin, the identity and channel of this build, the security policy
// of the built-in pages, which page may call which command, the built-in pages themselves
// and the Go destinations are all compiled in. Values that differ between deployments come
// from CMake cache variables through generated/build_settings.hpp; everything else is fixed
// here.
//
// The running platform's name and architecture are not part of this: the desktop backend
// reports them at run time (platform::Facts).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/url.hpp"
#include "generated/build_settings.hpp"

namespace tarnwick::config {

// ---- Constants ------------------------------------------------------------------------------

inline constexpr std::string_view kChannel = build::kChannel;
inline constexpr std::string_view kIdentifierBase = build::kIdentifierBase;
// The release channel's minisign public key as compiled (Base64; empty when the build has none).
inline constexpr std::string_view kUpdatePublicKey = build::kUpdatePubkey;
// Dev builds trust exactly one pinned certificate for their local hosts; release builds none.
inline constexpr bool kDevBuild = build::kDevBuild;
inline constexpr std::string_view kPinnedCertPem = build::kPinnedCertPem;
// Dev builds only: the local host:port that stands in for the update host, so a test can serve
// a signed release; empty in release builds, which know only the real update host.
inline constexpr std::string_view kDevUpdateHost =
    kDevBuild ? std::string_view(build::kDevUpdateHost) : std::string_view();
inline constexpr std::string_view kShellVersion = "0.3.4";
static_assert(kShellVersion == std::string_view(build::kVersion),
              "the shell version must equal the package version the build declares");
inline constexpr int kPageProtocolVersion = 1;
inline constexpr std::string_view kPurpose = "erp";
inline constexpr std::string_view kProductName = "Tarnwick App";
inline constexpr std::string_view kPackageName = "tarnwick-desktop";
// Scheme, host and (when not the default) port; never a path.
inline constexpr std::string_view kAppOrigin = build::kAppOrigin;
inline constexpr std::string_view kHomeRoute = "/dashboard";
// The built-in page whose policy also admits the page script by its hash.
inline constexpr std::string_view kSupportPagePath = "/index.html";
// Where the built-in pages are taken from at build time, relative to the build configuration.
inline constexpr std::string_view kFrontendDist = "../support";

// Names the persistent website data store of the main window: "TarnwickDesktop" and 0x04. The
// same on every launch, so the hosted application's cookies and storage survive restarts.
inline constexpr std::array<std::uint8_t, 16> kDataStoreId{'T', 'a', 'r', 'n', 'w', 'i', 'c', 'k',
                                                           'D', 'e', 's', 'k', 't', 'o', 'p', 0x04};

// The compiled reverse-domain base, a point and the channel.
std::string identifier();

// True when the text is an HTTPS origin exactly as a URL parser would serialise it:
// "https://", a lowercase host name (or a bracketed IPv6 address) and an optional port other
// than 443 without leading zeros; no user info, path, query or fragment. Comparisons of the
// compiled origin with parsed URLs rely on this form.
bool is_https_origin(std::string_view text);

// ---- The application origin -------------------------------------------------------------------

// An origin as the shell compares it with the hosted application's. Every check of "is this the
// application origin" (URLs the classifier reads, the origin a page's relay reports, the sender
// of an activity report) is same_origin, with the URL parser's origin rules; every script or
// rule that embeds the origin writes text().
class AppOrigin {
public:
    // The origin of any text the URL parser reads; one that matches nothing when it does not.
    static AppOrigin of(std::string_view text);
    // The compiled form: an HTTPS origin (is_https_origin) written exactly as it serialises, so
    // that the scripts and rules written from it say what the comparisons decide.
    static Result<AppOrigin> compiled(std::string_view text);

    [[nodiscard]] const url::Origin& origin() const noexcept { return origin_; }
    // "https://host[:port]"; "null" for the origin that matches nothing.
    [[nodiscard]] std::string text() const { return origin_.serialize(); }

    // The URL's origin (a blob URL's: the one that made it) is this one.
    [[nodiscard]] bool same_origin(const url::Url& url) const { return url.origin() == origin_; }
    // The text, read as a URL, has this origin: "https://APP.example:443" names
    // "https://app.example"; "null" and text that does not parse name nothing.
    [[nodiscard]] bool same_origin(std::string_view origin_text) const;

private:
    explicit AppOrigin(url::Origin origin) : origin_(std::move(origin)) {}
    url::Origin origin_;
    // The compiled text, which reads back as exactly origin_: a page's origin written the same
    // way (the common case, once per page message) needs no parse.
    std::string compiled_text_;
};

inline constexpr const char* kAppOriginRefused =
    "The compiled application origin must be an HTTPS origin written exactly as it serialises";

// The compiled application origin, read once. When the compiled text is refused it matches
// nothing, and start-up stops at its check (check_app_origin).
const AppOrigin& app_origin();

// The start-up check of a compiled origin text: kAppOriginRefused unless AppOrigin::compiled
// takes it.
Result<void> check_app_origin(std::string_view text);

// ---- Security policy --------------------------------------------------------------------------

struct CspDirective {
    std::string name;
    std::vector<std::string> sources;
    friend bool operator==(const CspDirective&, const CspDirective&) = default;
};

// The policy applied to the built-in pages: ten directives in a fixed order.
std::vector<CspDirective> compiled_csp();

// "name source source; name source; ..."
std::string policy_text(std::span<const CspDirective> directives);

// ---- The configuration -----------------------------------------------------------------------

// A capability entry as the configuration lists it: a JSON string naming the capability, or
// an inline capability object (which the shell never compiles in, and its start-up check
// refuses).
using Capability = json::Value;

// A window declared in the configuration. The shell declares none: its windows are built in
// code, with their policy hooks attached before any page loads.
struct WindowDeclaration {
    std::string label;
    std::string url;
};

struct UpdaterSettings {
    bool allow_downgrades = false;
    std::string pubkey;  // Base64 text of the release channel's minisign public key
    bool require_signed_version = true;
};

struct Configuration {
    std::string product_name;
    std::string package_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDeclaration> windows;
    bool with_global_api = true;  // the page-side API object exists in every webview
    std::vector<CspDirective> csp;
    std::vector<Capability> capabilities;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
    UpdaterSettings updater;
};

// The configuration as the start-up checks read it:
// {"identifier", "productName", "packageName", "version",
//  "app": {"windows": [...], "withGlobalApi": bool, "security": {"csp": text, "capabilities": [...]}},
//  "build": {"frontendDist": text}, "bundle": {"icon": [...]},
//  "plugins": {"updater": {"allowDowngrades", "pubkey", "requireSignedVersion"}}}
Result<json::Value> configuration_json(const Configuration& configuration);

// ---- Command permissions ---------------------------------------------------------------------

// Where the calling page is. The caller classifies the page's URL; this module only holds the
// table. AppOrigin: any URL on the compiled origin (any path, query or fragment). AboutBlank:
// "about:blank". BlobOnAppOrigin: a blob URL whose inner URL is on the compiled origin.
// BuiltIn: one of the built-in pages. Other: anything else, never permitted.
enum class PageLocation { AppOrigin, AboutBlank, BlobOnAppOrigin, BuiltIn, Other };

struct CommandPermission {
    std::string command;
    std::string windows;  // a window label, or a prefix followed by "*"
    std::vector<PageLocation> locations;
};

// Exactly the four grants the compiled capabilities resolve to; nothing else may be called.
std::vector<CommandPermission> compiled_permissions();

// Exact comparison, except that a trailing "*" in the pattern matches any rest of the label
// (the empty rest included).
bool label_matches(std::string_view pattern, std::string_view label);

// True when some row names the command (byte for byte), matches the window label and lists
// the location.
bool permitted(std::span<const CommandPermission> table, std::string_view command, std::string_view label,
               PageLocation where);

// ---- Built-in assets -------------------------------------------------------------------------

struct Asset {
    std::string_view path;       // "/index.html"
    std::string_view mime_type;  // "text/html"
    std::size_t size;            // bytes once decompressed
    std::span<const std::uint8_t> brotli;
};

// The compiled asset table: "/index.html", "/support.css", "/support.js".
std::span<const Asset> assets();

// The asset stored under exactly this path, or none.
std::optional<Asset> asset(std::string_view path);

// The asset's original bytes. Fails when the stored bytes do not decode to exactly the
// recorded size.
Result<std::string> decompress(const Asset& asset);

// The SHA-256 of "/support.js" as a policy hash source: "'sha256-<Base64>'", 53 characters.
std::string_view script_hash();

// ---- The application context -----------------------------------------------------------------

struct Context {
    Configuration configuration;
    std::vector<CommandPermission> permissions;
    std::span<const Asset> assets;
    std::string script_hash;  // admitted by the policy of kSupportPagePath
};

// Builds the context from the compiled values and checks what only a faulty build could get
// wrong: the origin's form, the identity, the asset table and the script hash.
Result<Context> build_context();

// The policy sent with a built-in asset: the configuration's policy, and for the support page
// its script hash added to the script sources.
std::string page_policy(const Context& context, std::string_view asset_path);

// ---- Routes ----------------------------------------------------------------------------------

struct GoDestination {
    std::string_view id;     // menu item id
    std::string_view title;  // menu text; "&&" stands for one "&"
    std::string_view path;   // the hosted application's route
    std::optional<std::string_view> accelerator;
};

// Rows 1-10 are the Go menu's destinations, row 11 the new-quote action.
inline constexpr std::array<GoDestination, 11> kGoDestinations{{
    {"go-inbox", "Inbox", "/dashboard/inbox", "CmdOrCtrl+1"},
    {"go-customers", "Customers", "/dashboard/customers", "CmdOrCtrl+2"},
    {"go-pipeline", "Pipeline", "/dashboard/customers/pipeline", "CmdOrCtrl+3"},
    {"go-quotes", "Quotes", "/dashboard/quotes", "CmdOrCtrl+4"},
    {"go-comms", "Comms", "/dashboard/chat", "CmdOrCtrl+5"},
    {"go-calendar", "Calendar", "/dashboard/operations-calendar", "CmdOrCtrl+6"},
    {"go-projects", "Projects && Jobs", "/dashboard/projects", "CmdOrCtrl+7"},
    {"go-tasks", "Tasks", "/dashboard/work-tasks", "CmdOrCtrl+8"},
    {"go-reporting", "Reporting", "/dashboard/reporting", "CmdOrCtrl+9"},
    {"go-settings", "Settings", "/dashboard/settings", std::nullopt},
    {"new-quote", "New Quote", "/dashboard/quotes/new", "CmdOrCtrl+N"},
}};

// The row whose id equals the given id exactly (case-sensitive), or none.
std::optional<GoDestination> go_destination(std::string_view id);

// The compiled origin with the home route resolved against it: "<origin>/dashboard". Ends the
// process when the compiled origin or the route does not parse, which only a faulty build can
// cause.
std::string home_url();

// primary_document, the test for the workspace routes, is declared in model/navigation.hpp:
// it reads the origin through the URL classifier, which sits a layer above this file.

// ---- Generated at build time (tools/asset_pack.cpp) ------------------------------------------

namespace detail {
std::span<const Asset> compiled_assets();
std::string_view compiled_script_hash();
}  // namespace detail

}  // namespace tarnwick::config
