// The release document a channel's feed serves, the update record made from it, and the limits
// a record must meet before the shell takes it as its candidate.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "updates/model/trust_document.hpp"

namespace tarnwick::updates {

// One release as the feed describes it for this platform.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;  // RFC 3339 date-time
    std::string url;
    std::string signature;  // Base64 text of the archive's minisign signature file
    friend bool operator==(const Release&, const Release&) = default;
};

// Reads {"version", "notes"?, "pub_date"?, and "platforms": {key: {"url", "signature"}} or
// "url" + "signature"}; the first of platform_keys that the document lists is taken. Keys the
// shell does not know are ignored (the feed may describe more than this platform reads); a key
// given twice, or a known key of the wrong type, refuses the document.
Result<Release> read_release(std::string_view text, const std::vector<std::string>& platform_keys);

// The document written back in its "url" + "signature" form (fuzz round trips use it).
std::string write_release(const Release& release);

// The updater's record of a release it offers, with the settings it was built with.
struct Update {
    std::string version;
    std::string signature;
    std::optional<std::string> notes;
    json::Value release_document;  // as received
    std::string download_url;      // serialised
    std::string public_key;        // Base64 text of the trust key
    std::chrono::seconds timeout{30};
};

// What a check of the feed comes to.
struct CheckAnswer {
    enum class Kind { Failed, NoNewer, Found } kind = Kind::Failed;
    std::optional<Update> update;  // Found only
};

// The updater's reading of one answer of the feed: 204 means no newer version, any other status
// outside 200..299 or an unreadable document is a failure, a release not newer than the running
// version (semantic-version precedence; downgrades are never offered) is no newer version.
CheckAnswer check_answer(long status, std::string_view body, const std::vector<std::string>& platform_keys,
                         std::string_view running_version, const std::string& public_key);

inline constexpr std::size_t kMaxVersionBytes = 64;
inline constexpr std::size_t kMaxSignatureBytes = 8192;
inline constexpr std::size_t kMaxNotesBytes = 8192;
inline constexpr std::size_t kMaxReleaseDocumentBytes = 65536;

// Whether the record meets every limit against the trust: version and texts within bounds, a
// public HTTPS download URL on one of the trusted artifact origins.
bool candidate_allowed(const Update& update, const ValidatedTrust& trust);

}  // namespace tarnwick::updates
