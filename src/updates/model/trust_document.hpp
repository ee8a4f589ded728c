// The release-channel trust document: which channel may update, from where, signed by which key.
//
// The reader is strict at every level (an unknown, repeated or missing key, or a value of the
// wrong type, refuses the whole document) so that a mistake in the compiled document can only
// ever switch updates off, never widen what is trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "core/url.hpp"

namespace tarnwick::updates {

struct ChannelTrust {
    std::string identifier;
    bool identity_approved = false;
    std::optional<std::string> feed_url;    // absent and null read the same
    std::optional<std::string> public_key;  // Base64 text of a minisign public-key file
    std::vector<std::string> artifact_origins;
    friend bool operator==(const ChannelTrust&, const ChannelTrust&) = default;
};

struct Channels {
    ChannelTrust local;
    ChannelTrust qa;
    ChannelTrust stable;
    ChannelTrust pilot;
    friend bool operator==(const Channels&, const Channels&) = default;
};

struct TrustFile {
    std::uint8_t schema_version = 1;
    Channels channels;
    friend bool operator==(const TrustFile&, const TrustFile&) = default;
};

// The trust of the one channel a build serves, once it has been validated.
struct ValidatedTrust {
    url::Url feed;
    std::string public_key;                     // as stored in the document
    std::vector<std::string> artifact_origins;  // as stored, in document order
};

inline constexpr const char* kTrustInvalid = "Compiled desktop update configuration is invalid";
inline constexpr const char* kTrustUnsupported = "Compiled desktop update configuration is unsupported";
inline constexpr const char* kIdentityNotApproved = "Desktop release identity has not been approved";
inline constexpr const char* kTrustNotConfigured = "Desktop update trust is not configured";
inline constexpr const char* kKeyInvalid = "Desktop update verification key is unavailable or invalid";
inline constexpr const char* kFeedNotConfigured = "Desktop update feed is not configured";
inline constexpr const char* kOriginsNotApproved = "Desktop update artifact origins have not been approved";
inline constexpr const char* kOriginsNotExact = "Artifact trust must contain exact origins only";
inline constexpr const char* kLocationInvalid = "Update location is invalid";
inline constexpr const char* kLocationNotPublic = "Updates require an approved public HTTPS location";

// Reads an optional text member of a JSON object: absent and null both mean "not set", and
// anything but a string or null is a type error (false).
bool optional_text(const json::Value& object, const char* key, std::optional<std::string>& out);

// Reads the document; every failure is kTrustInvalid.
Result<TrustFile> read_trust_file(std::string_view text);

// The document as it is compiled in: two-space indentation, keys in reading order, null for
// absent optional values, a final line feed.
std::string write_trust_file(const TrustFile& file);

// A location an update may come from: a public HTTPS domain, no credentials, port, query or
// fragment, printable ASCII only.
Result<url::Url> public_https(std::string_view text);

// Whether the text is the Base64 text of a minisign public-key file that a verifier accepts,
// within the size bounds of the trust document.
bool valid_key_text(std::string_view text);

// Validates the document for the channel a build serves: its record must carry the identifier
// base + "." + channel, an approved identity, a valid key, a public feed and 1 to 8 exact
// artifact origins. The first failing check gives its sentence.
Result<ValidatedTrust> validate_trust(std::string_view document, std::string_view identifier_base,
                                      std::string_view channel);

}  // namespace tarnwick::updates
