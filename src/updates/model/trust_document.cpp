/*
 * Turns the compiled trust document into typed records and back, and decides whether the channel a
 * build serves may update. read_trust_file parses strict JSON, refuses unknown top-level keys and
 * any schema number that is not an unsigned integer up to 255, then reads all four channels
 * through read_channel. write_trust_file prints those records in a fixed layout, with keys in
 * reading order. validate_trust reads the document first, then checks the chosen channel's
 * identity, key (valid_key_text), feed and artifact origins (public_https). It stops at the first
 * failing check.
 */
#include "updates/model/trust_document.hpp"

#include <algorithm>
#include <initializer_list>
#include <set>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "foundation/config.hpp"
#include "updates/model/minisign.hpp"

namespace tarnwick::updates {
namespace {

using json::Value;

// Size bounds: the Base64 key text is limited before decoding and the decoded key file after it;
// location text is limited before URL parsing; a channel may list at most eight origins.
constexpr std::size_t kMaxKeyText = 512;
constexpr std::size_t kMaxKeyFile = 384;
constexpr std::size_t kMaxLocation = 2048;
constexpr std::size_t kMaxOrigins = 8;

// A dev build's local stand-in for the update host (https://localhost:<port>), so a test can
// serve it a release; the value is empty in release builds, which therefore admit no local host.
bool dev_update_origin(const url::Url& location) {
    // In release builds the dev branch is discarded at compile time, so no local origin can ever
    // pass.
    if constexpr (!config::kDevBuild) {
        return false;
    } else {
        return !config::kDevUpdateHost.empty() && location.scheme() == "https" &&
               location.origin().serialize() == "https://" + std::string(config::kDevUpdateHost);
    }
}

// Checks only that no key falls outside the allowed set; it never checks that a key is present, so
// callers look up each required key themselves. A non-object is refused, and an empty object
// passes.
bool only_keys(const Value& object, std::initializer_list<const char*> allowed) {
    if (!object.is_object()) return false;
    const std::set<std::string> names(allowed.begin(), allowed.end());
    return std::all_of(object.items().begin(), object.items().end(),
                       [&](const auto& item) { return names.count(item.key()) == 1; });
}

// identifier, identityApproved and artifactOrigins are required; feedUrl and publicKey may be
// absent or null. An empty origins array is accepted here and refused later by validate_trust, and
// a single non-string origin refuses the whole channel.
std::optional<ChannelTrust> read_channel(const Value& object) {
    if (!only_keys(object, {"identifier", "identityApproved", "feedUrl", "publicKey", "artifactOrigins"})) {
        return std::nullopt;
    }
    const auto identifier = object.find("identifier");
    const auto approved = object.find("identityApproved");
    const auto origins = object.find("artifactOrigins");
    if (identifier == object.end() || !identifier->is_string() || approved == object.end() || !approved->is_boolean() ||
        origins == object.end() || !origins->is_array()) {
        return std::nullopt;
    }
    ChannelTrust channel;
    channel.identifier = identifier->get<std::string>();
    channel.identity_approved = approved->get<bool>();
    if (!optional_text(object, "feedUrl", channel.feed_url) ||
        !optional_text(object, "publicKey", channel.public_key)) {
        return std::nullopt;
    }
    for (const Value& origin : *origins) {
        if (!origin.is_string()) return std::nullopt;
        channel.artifact_origins.push_back(origin.get<std::string>());
    }
    return channel;
}

// The element order matches the keys array in write_trust_file (index 0 is identifier, 3 is
// publicKey, 4 the origins). Unset optionals become null, which optional_text reads back as unset,
// so a written file reads back equal.
Value channel_value(const ChannelTrust& channel) {
    Value origins = Value::array();
    for (const auto& origin : channel.artifact_origins) origins.push_back(origin);
    // nlohmann's ordered map would sort keys; the document keeps its reading order, so the
    // object is written by hand below from this list.
    return Value::array({channel.identifier, channel.identity_approved,
                         channel.feed_url ? Value(*channel.feed_url) : Value(nullptr),
                         channel.public_key ? Value(*channel.public_key) : Value(nullptr), origins});
}

// Each depth level indents two spaces; the caller's text carries its own line feed and any comma.
void write_line(std::string& out, int depth, const std::string& text) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += text;
}

// An unknown name gives nullptr, which validate_trust reports as an unapproved identity.
const ChannelTrust* channel_named(const Channels& channels, std::string_view name) {
    if (name == "local") return &channels.local;
    if (name == "qa") return &channels.qa;
    if (name == "stable") return &channels.stable;
    if (name == "pilot") return &channels.pilot;
    return nullptr;
}

}  // namespace

// On absence, null or a type error, out keeps whatever it held before.
bool optional_text(const json::Value& object, const char* key, std::optional<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

Result<TrustFile> read_trust_file(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (!parsed) return fail(kTrustInvalid);
    const Value& top = *parsed;
    if (!only_keys(top, {"schemaVersion", "channels"})) return fail(kTrustInvalid);
    const auto version = top.find("schemaVersion");
    const auto channels = top.find("channels");
    // Integers only: 1.0 and "1" are not the version 1.
    if (version == top.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() > 255 ||
        channels == top.end() || !only_keys(*channels, {"local", "qa", "stable", "pilot"})) {
        return fail(kTrustInvalid);
    }
    TrustFile file;
    // The cast cannot wrap, because values above 255 were refused; 256 would otherwise become 0.
    file.schema_version = static_cast<std::uint8_t>(version->get<std::uint64_t>());
    const std::pair<const char*, ChannelTrust*> records[] = {{"local", &file.channels.local},
                                                             {"qa", &file.channels.qa},
                                                             {"stable", &file.channels.stable},
                                                             {"pilot", &file.channels.pilot}};
    for (const auto& [name, target] : records) {
        // only_keys allowed a subset of channels, so each of the four is looked up here, and a
        // missing one refuses the document.
        const auto found = channels->find(name);
        if (found == channels->end()) return fail(kTrustInvalid);
        auto channel = read_channel(*found);
        if (!channel) return fail(kTrustInvalid);
        *target = std::move(*channel);
    }
    return file;
}

// The four scalar keys always end in a comma because artifactOrigins always follows them. Example:
// an empty origin list is written as "artifactOrigins": [] on one line, and two origins go on two
// lines with a comma after only the first.
std::string write_trust_file(const TrustFile& file) {
    std::string out = "{\n";
    write_line(out, 1, "\"schemaVersion\": " + std::to_string(file.schema_version) + ",\n");
    write_line(out, 1, "\"channels\": {\n");
    const std::pair<const char*, const ChannelTrust*> records[] = {{"local", &file.channels.local},
                                                                   {"qa", &file.channels.qa},
                                                                   {"stable", &file.channels.stable},
                                                                   {"pilot", &file.channels.pilot}};
    const char* keys[] = {"identifier", "identityApproved", "feedUrl", "publicKey"};
    for (std::size_t index = 0; index < 4; ++index) {
        const auto& [name, channel] = records[index];
        const Value values = channel_value(*channel);
        write_line(out, 2, json::quote(name) + ": {\n");
        for (std::size_t key = 0; key < 4; ++key) {
            write_line(out, 3, json::quote(keys[key]) + ": " + json::compact(values[key]) + ",\n");
        }
        if (channel->artifact_origins.empty()) {
            write_line(out, 3, "\"artifactOrigins\": []\n");
        } else {
            write_line(out, 3, "\"artifactOrigins\": [\n");
            for (std::size_t at = 0; at < channel->artifact_origins.size(); ++at) {
                const bool last = at + 1 == channel->artifact_origins.size();
                write_line(out, 4, json::quote(channel->artifact_origins[at]) + (last ? "\n" : ",\n"));
            }
            write_line(out, 3, "]\n");
        }
        // The last channel (pilot, index 3) closes without a comma, keeping the JSON valid.
        write_line(out, 2, index == 3 ? "}\n" : "},\n");
    }
    write_line(out, 1, "}\n");
    out += "}\n";
    return out;
}

// Bytes of 0x80 and above are refused before parsing, so non-ASCII hosts never reach the parser.
// The printable check runs on the raw text, so spaces or control characters that a parser might
// strip still fail.
Result<url::Url> public_https(std::string_view text) {
    if (text.size() > kMaxLocation ||
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return fail(kLocationInvalid);
    }
    auto parsed = url::parse(text);
    if (!parsed) return fail(kLocationInvalid);
    const url::Url& location = *parsed;
    const std::string& host = location.hostname();
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
    const bool public_domain = location.host_kind() == url::HostKind::domain && host.find('.') != std::string::npos &&
                               !host.ends_with(".") && !host.ends_with(".localhost") && !host.ends_with(".local");
    const bool dev_local = dev_update_origin(location);
    // A port is admitted only for the dev local origin, and the fragment test runs on the
    // serialized href.
    if (location.scheme() != "https" || !(public_domain || dev_local) || location.has_credentials() ||
        (location.port_number().has_value() && !dev_local) || location.has_query() ||
        location.href().find('#') != std::string::npos || !printable) {
        return fail(kLocationNotPublic);
    }
    return parsed;
}

// The length is checked before decoding, so oversized text is never decoded. The decoded bytes
// must be valid UTF-8 and must parse as a minisign public key.
bool valid_key_text(std::string_view text) {
    if (text.empty() || text.size() > kMaxKeyText) return false;
    const auto decoded = base64::decode(text);
    if (!decoded || decoded->size() > kMaxKeyFile) return false;
    const std::string file(decoded->begin(), decoded->end());
    return utf8::valid(file) && minisign::read_public_key(file).has_value();
}

// The check order fixes which sentence a caller sees. For example, with base "desk" and channel
// "stable" the identifier must be exactly "desk.stable", and a wrong identifier is reported even
// if the key is also missing.
Result<ValidatedTrust> validate_trust(std::string_view document, std::string_view identifier_base,
                                      std::string_view channel_name) {
    auto file = read_trust_file(document);
    if (!file) return fail(std::move(file).error());
    if (file->schema_version != 1) return fail(kTrustUnsupported);
    const ChannelTrust* channel = channel_named(file->channels, channel_name);
    const std::string expected = std::string(identifier_base) + "." + std::string(channel_name);
    if (channel == nullptr || !channel->identity_approved || channel->identifier != expected) {
        return fail(kIdentityNotApproved);
    }
    if (!channel->public_key) return fail(kTrustNotConfigured);
    if (!valid_key_text(*channel->public_key)) return fail(kKeyInvalid);
    if (!channel->feed_url) return fail(kFeedNotConfigured);
    auto feed = public_https(*channel->feed_url);
    if (!feed) return fail(std::move(feed).error());
    if (channel->artifact_origins.empty() || channel->artifact_origins.size() > kMaxOrigins) {
        return fail(kOriginsNotApproved);
    }
    for (const auto& origin : channel->artifact_origins) {
        auto parsed = public_https(origin);
        if (!parsed) return fail(std::move(parsed).error());
        if (parsed->origin().serialize() != origin) return fail(kOriginsNotExact);
    }
    // The key and the origins are returned as written in the document; only the feed is kept in
    // parsed form.
    return ValidatedTrust{std::move(*feed), *channel->public_key, channel->artifact_origins};
}

}  // namespace tarnwick::updates
