/*
 * Assembles the compiled application settings and checks them at start-up. build_context fills a
 * Configuration from compiled constants and adds the command permission table. It also proves that
 * the required built-in assets decompress and that the script hash has the right form before it
 * returns a Context; page_policy then derives each page's policy from that Context. The
 * application origin faces two checks: is_https_origin enforces a narrow text form, and
 * AppOrigin::compiled also requires the parser's serialised origin to equal that text exactly.
 * app_origin caches the result once per process, and home_url calls fatal when the origin or the
 * home route does not parse.
 */
#include "foundation/config.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <exception>

#include "core/thread.hpp"
#include "platform/window.hpp"

namespace tarnwick::config {

namespace {

// Only lower-case letters, digits, hyphens and dots are allowed, so a path, a user name or an
// upper-case letter makes the origin text fail.
bool lower_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool hex_or_colon(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'; }

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    // A bracketed host needs at least one character between its brackets. Only the character set
    // is checked here; the parser comparison in AppOrigin::compiled decides whether the text is a
    // real address.
    if (host.front() == '[') {
        return host.size() > 2 && host.back() == ']' && std::all_of(host.begin() + 1, host.end() - 1, hex_or_colon);
    }
    if (!std::all_of(host.begin(), host.end(), lower_host_char)) return false;
    // No empty label: a leading point or two points in a row.
    return host.front() != '.' && host.find("..") == std::string_view::npos;
}

// A leading zero or more than five digits fails before parsing, so "0" and "08443" are refused.
// 443 is refused because it is the https default, which a serialised origin leaves out.
bool valid_port(std::string_view port) {
    if (port.empty() || port.size() > 5 || port.front() == '0') return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // end must reach the last byte, so any characters after the digits fail; from_chars accepts no
    // sign for an unsigned value.
    return error == std::errc() && end == port.data() + port.size() && value <= 65535 && value != 443;
}

}  // namespace

std::string identifier() { return std::string(kIdentifierBase) + "." + std::string(kChannel); }

bool is_https_origin(std::string_view text) {
    constexpr std::string_view kScheme = "https://";
    if (text.substr(0, kScheme.size()) != kScheme) return false;
    const std::string_view rest = text.substr(kScheme.size());
    // A port separator is the last colon, unless it sits inside the brackets of an IPv6 host.
    const auto colon = rest.rfind(':');
    const auto bracket = rest.rfind(']');
    // For "[::1]:8443" the last colon (index 5) follows the bracket (index 4), so 8443 is read as
    // the port. For "[::1]" the last colon (index 2) comes before the bracket, so the whole text
    // is the host.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
        return valid_host(rest);
    }
    return valid_host(rest.substr(0, colon)) && valid_port(rest.substr(colon + 1));
}

// ---- The application origin -------------------------------------------------------------------

AppOrigin AppOrigin::of(std::string_view text) {
    // Text that does not parse gets a fresh opaque origin, which equals no other origin, and no
    // compiled text is kept.
    const auto parsed = url::parse(text);
    return AppOrigin(parsed ? parsed->origin() : url::Origin::opaque());
}

Result<AppOrigin> AppOrigin::compiled(std::string_view text) {
    const auto parsed = url::parse(text);
    if (!parsed || !is_https_origin(text) || parsed->origin().serialize() != text) return fail(kAppOriginRefused);
    AppOrigin origin(parsed->origin());
    // Kept so that same_origin can accept this exact text without parsing it again.
    origin.compiled_text_ = std::string(text);
    return origin;
}

bool AppOrigin::same_origin(std::string_view origin_text) const {
    // This fast path exists only for origins built by compiled(); any other text is parsed and
    // handed to the Url overload.
    if (!compiled_text_.empty() && origin_text == compiled_text_) return true;
    const auto parsed = url::parse(origin_text);
    return parsed && same_origin(*parsed);
}

const AppOrigin& app_origin() {
    // Built on the first call and shared afterwards; a function-local static is initialised once,
    // even with concurrent callers.
    static const AppOrigin origin = [] {
        auto compiled = AppOrigin::compiled(kAppOrigin);
        // When the compiled origin is refused, the fallback comes from of(). It therefore has no
        // compiled text, and the fast path in same_origin never fires.
        return compiled ? std::move(compiled).value() : AppOrigin::of("");
    }();
    return origin;
}

Result<void> check_app_origin(std::string_view text) {
    // The built origin is discarded; callers learn only whether the text passes.
    if (!AppOrigin::compiled(text)) return fail(kAppOriginRefused);
    return {};
}

// ---- Security policy --------------------------------------------------------------------------

std::vector<CspDirective> compiled_csp() {
    // The page-message endpoint is reachable in two forms: the custom scheme itself and the
    // loopback host name the webview maps it to. Nothing else may be contacted.
    return {
        {"default-src", {"'self'"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'"}},
        {"img-src", {"'self'", "data:"}},
        {"connect-src", {"ipc:", "http://ipc.localhost"}},
        {"object-src", {"'none'"}},
        {"base-uri", {"'none'"}},
        {"form-action", {"'none'"}},
        {"frame-src", {"'none'"}},
        {"frame-ancestors", {"'none'"}},
    };
}

// Directives are joined with "; " and each source gets a leading space, so {"img-src", {"'self'",
// "data:"}} gives "img-src 'self' data:". An empty list gives "".
std::string policy_text(std::span<const CspDirective> directives) {
    std::string text;
    for (const auto& directive : directives) {
        if (!text.empty()) text += "; ";
        text += directive.name;
        for (const auto& source : directive.sources) text += " " + source;
    }
    return text;
}

// ---- The configuration -----------------------------------------------------------------------

Result<json::Value> configuration_json(const Configuration& configuration) {
    // Any exception thrown while the JSON value is built becomes a failed Result instead of
    // escaping.
    try {
        json::Value windows = json::Value::array();
        for (const auto& window : configuration.windows) {
            windows.push_back(json::Value::object({{"label", window.label}, {"url", window.url}}));
        }
        json::Value capabilities = json::Value::array();
        for (const auto& capability : configuration.capabilities) capabilities.push_back(capability);
        json::Value icons = json::Value::array();
        for (const auto& icon : configuration.bundle_icons) icons.push_back(icon);

        json::Value value = json::Value::object();
        value["identifier"] = configuration.identifier;
        value["productName"] = configuration.product_name;
        value["packageName"] = configuration.package_name;
        value["version"] = configuration.version;
        value["app"] = {
            {"windows", std::move(windows)},
            {"withGlobalApi", configuration.with_global_api},
            {"security", {{"csp", policy_text(configuration.csp)}, {"capabilities", std::move(capabilities)}}},
        };
        value["build"] = {{"frontendDist", configuration.frontend_dist}};
        value["bundle"] = {{"icon", std::move(icons)}};
        value["plugins"] = {{"updater",
                             {{"allowDowngrades", configuration.updater.allow_downgrades},
                              {"pubkey", configuration.updater.pubkey},
                              {"requireSignedVersion", configuration.updater.require_signed_version}}}};
        return value;
    } catch (const std::exception&) {
        return fail("The compiled configuration could not be turned into JSON.");
    }
}

// ---- Command permissions ---------------------------------------------------------------------

std::vector<CommandPermission> compiled_permissions() {
    using L = PageLocation;
    // Each row pairs a command with a window-label pattern and the page locations it may be called
    // from. A trailing star makes the pattern match labels by prefix.
    const std::string main(platform::kMainWindowLabel);
    return {
        {"print_document",
         std::string(platform::kDocumentWindowLabelPrefix) + "*",
         {L::AppOrigin, L::AboutBlank, L::BlobOnAppOrigin}},
        {"report_activity", main, {L::AppOrigin}},
        {"support_action", std::string(platform::kSupportWindowLabel), {L::BuiltIn}},
        {"window_chrome", main, {L::AppOrigin}},
    };
}

bool label_matches(std::string_view pattern, std::string_view label) {
    // Only a final '*' is a wildcard, and "*" alone matches every label. For example, "a*" matches
    // "a" and "ab" but not "ba", and a star anywhere else is compared literally.
    if (!pattern.empty() && pattern.back() == '*') {
        const std::string_view prefix = pattern.substr(0, pattern.size() - 1);
        return label.substr(0, prefix.size()) == prefix;
    }
    return pattern == label;
}

bool permitted(std::span<const CommandPermission> table, std::string_view command, std::string_view label,
               PageLocation where) {
    // Other is refused before the table is read, so listing it in a row grants nothing. Otherwise
    // a single row must match the command, label and location together, and an empty table refuses
    // everything.
    if (where == PageLocation::Other) return false;
    return std::any_of(table.begin(), table.end(), [&](const CommandPermission& row) {
        return row.command == command && label_matches(row.windows, label) &&
               std::find(row.locations.begin(), row.locations.end(), where) != row.locations.end();
    });
}

// ---- Built-in assets -------------------------------------------------------------------------

std::span<const Asset> assets() { return detail::compiled_assets(); }

std::optional<Asset> asset(std::string_view path) {
    // Linear scan; the first entry with an equal path wins.
    for (const auto& entry : detail::compiled_assets()) {
        if (entry.path == path) return entry;
    }
    return std::nullopt;
}

Result<std::string> decompress(const Asset& asset) {
    // The buffer is exactly the recorded size, so output that would run longer fails inside the
    // decoder. Shorter output fails the decoded != asset.size check.
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    const auto status = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
        return fail("The built-in asset " + std::string(asset.path) + " does not decompress to its recorded size.");
    }
    return out;
}

std::string_view script_hash() { return detail::compiled_script_hash(); }

// ---- The application context -----------------------------------------------------------------

Result<Context> build_context() {
    // The origin's form is a start-up check of its own (check_app_origin), with its own message.
    if (kIdentifierBase.empty() || kChannel.empty()) {
        return fail("The compiled identifier base or channel is empty.");
    }

    Context context;
    Configuration& c = context.configuration;
    c.product_name = kProductName;
    c.package_name = kPackageName;
    c.version = kShellVersion;
    c.identifier = identifier();
    c.with_global_api = true;
    c.csp = compiled_csp();
    const std::string channel(kChannel);
    // Two of the three capability names carry the channel as a suffix, so builds for different
    // channels differ in those names.
    c.capabilities = {Capability("report-" + channel), Capability("support-local"), Capability("print-" + channel)};
    c.frontend_dist = kFrontendDist;
    c.bundle_icons = {"icons/icon.png", "icons/icon.icns", "icons/icon.ico", "icons/Assets.car"};
    c.updater.pubkey = build::kUpdatePubkey;

    context.permissions = compiled_permissions();

    // Each required page is decompressed only to prove it is intact, and the bytes are discarded.
    // A missing asset fails with its own message, while a bad one passes on the message from
    // decompress.
    for (const std::string_view path : {"/index.html", "/support.css", "/support.js"}) {
        const auto found = asset(path);
        if (!found) return fail("The built-in asset " + std::string(path) + " is missing.");
        if (auto bytes = decompress(*found); !bytes) return fail(std::move(bytes).error());
    }
    context.assets = assets();

    const std::string_view hash = script_hash();
    constexpr std::string_view kPrefix = "'sha256-";
    // 53 = 8 for the "'sha256-" prefix, 44 for the base64 of a 32-byte digest, and 1 for the
    // closing quote.
    if (hash.size() != 53 || hash.substr(0, kPrefix.size()) != kPrefix || hash.back() != '\'') {
        return fail("The compiled script hash is not a SHA-256 hash source.");
    }
    context.script_hash = hash;
    return context;
}

std::string page_policy(const Context& context, std::string_view asset_path) {
    // This works on a copy, so the context's own policy stays unchanged. Only the support page,
    // and only with a non-empty hash, gets the hash appended to every script-src directive.
    std::vector<CspDirective> directives = context.configuration.csp;
    if (asset_path == kSupportPagePath && !context.script_hash.empty()) {
        for (auto& directive : directives) {
            if (directive.name == "script-src") directive.sources.push_back(context.script_hash);
        }
    }
    return policy_text(directives);
}

// ---- Routes ----------------------------------------------------------------------------------

std::optional<GoDestination> go_destination(std::string_view id) {
    // Linear scan of the compiled table; the first row with the id wins, and an unknown id gives
    // nullopt.
    for (const auto& row : kGoDestinations) {
        if (row.id == id) return row;
    }
    return std::nullopt;
}

std::string home_url() {
    // Both steps work on compiled constants, so a failure is a fault in the build, not something
    // to recover from. The form check also stops a build whose origin parses but is not HTTPS.
    if (!check_app_origin(kAppOrigin)) fatal("compiled application origin");
    const auto origin = url::parse(app_origin().text());
    if (!origin) fatal("compiled application origin");
    // kHomeRoute is resolved against the parsed origin URL, so a relative route takes the origin's
    // scheme, host and port.
    const auto home = url::parse(kHomeRoute, &*origin);
    if (!home) fatal("fixed workspace route");
    return home->href();
}

}  // namespace tarnwick::config
