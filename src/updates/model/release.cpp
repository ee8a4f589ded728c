/*
 * Turns a feed's JSON release document into a Release and writes one back in flat form.
 * check_answer maps an HTTP status and body to a CheckAnswer: it reads the release, compares its
 * semantic version with the running one, and parses the download URL before building an Update.
 * candidate_allowed then checks that record's character set and sizes, and that its download
 * origin is in the trust list.
 */
#include "updates/model/release.hpp"

#include <algorithm>
#include <compare>

#include "core/url.hpp"
#include "updates/model/semver.hpp"

namespace tarnwick::updates {
namespace {

using json::Value;

// Returns false when the range runs past the end, so rfc3339 can read fixed indexes only after
// these checks pass.
bool digits(std::string_view text, std::size_t from, std::size_t count) {
    if (from + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// "2026-12-12T22:04:08Z", "2026-12-12T22:04:08.5+01:00": the RFC 3339 date-time shape.
bool rfc3339(std::string_view text) {
    // Twenty characters is the shortest full form ("2026-12-12T22:04:08Z"), so every index up to
    // 19 exists before it is read.
    if (!digits(text, 0, 4) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2) || text[7] != '-' ||
        !digits(text, 8, 2) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2) || text[13] != ':' ||
        !digits(text, 14, 2) || text[16] != ':' || !digits(text, 17, 2)) {
        return false;
    }
    std::size_t at = 19;
    // A fraction needs at least one digit: "…08.Z" is refused.
    if (text[at] == '.') {
        const std::size_t start = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == start) return false;
    }
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") return true;
    // Any other zone must be exactly six characters, "+HH:MM" or "-HH:MM".
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) && zone[3] == ':' &&
           digits(zone, 4, 2);
}

// Gives false for a missing key or a non-string value, and then out keeps its old value.
bool text_field(const Value& object, const char* key, std::string& out) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

}  // namespace

Result<Release> read_release(std::string_view text, const std::vector<std::string>& platform_keys) {
    auto parsed = json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return fail("The release document is not a JSON object");
    const Value& top = *parsed;
    Release release;
    // The version must be a string and also parse as a semantic version.
    if (!text_field(top, "version", release.version) || !semver::parse(release.version)) {
        return fail("The release document has no valid version");
    }
    if (!optional_text(top, "notes", release.notes) || !optional_text(top, "pub_date", release.pub_date) ||
        (release.pub_date && !rfc3339(*release.pub_date))) {
        return fail("The release document has malformed notes or date");
    }
    // Without "platforms", url and signature are read from the top-level object itself.
    const Value* entry = &top;
    if (const auto platforms = top.find("platforms"); platforms != top.end()) {
        if (!platforms->is_object()) return fail("The release document's platforms are not an object");
        entry = nullptr;
        // platform_keys sets the priority. With keys {"a", "b"} and a document listing only "b",
        // "b" is taken; with both listed, "a" wins.
        for (const auto& key : platform_keys) {
            if (const auto found = platforms->find(key); found != platforms->end()) {
                entry = &*found;
                break;
            }
        }
        // A matching key whose value is not an object fails the same way as no match.
        if (entry == nullptr || !entry->is_object())
            return fail("The release document lists no build for this platform");
    }
    if (!text_field(*entry, "url", release.url) || !text_field(*entry, "signature", release.signature)) {
        return fail("The release document has no download URL and signature");
    }
    return release;
}

std::string write_release(const Release& release) {
    // Always writes the flat form, so a document read through "platforms" loses the other
    // platforms' entries.
    Value document = {{"version", release.version}, {"url", release.url}, {"signature", release.signature}};
    if (release.notes) document["notes"] = *release.notes;
    if (release.pub_date) document["pub_date"] = *release.pub_date;
    return json::compact(document);
}

CheckAnswer check_answer(long status, std::string_view body, const std::vector<std::string>& platform_keys,
                         std::string_view running_version, const std::string& public_key) {
    // Tested before the 2xx range, because 204 lies inside it.
    if (status == 204) return {CheckAnswer::Kind::NoNewer, std::nullopt};
    // A default CheckAnswer is Failed with no update.
    if (status < 200 || status > 299) return {};
    auto release = read_release(body, platform_keys);
    if (!release) return {};
    const auto offered = semver::parse(release->version);
    const auto running = semver::parse(running_version);
    if (!offered || !running) return {};
    // Equal or older releases are NoNewer. Running 1.2.3 and offered 1.2.3-rc.1 compares as less,
    // so nothing is offered.
    if (std::is_lteq(semver::compare(*offered, *running))) return {CheckAnswer::Kind::NoNewer, std::nullopt};
    auto location = url::parse(release->url);
    if (!location) return {};
    Update update;
    update.version = release->version;
    update.signature = release->signature;
    update.notes = release->notes;
    // Parses the same text read_release already accepted, so the result holds a value.
    update.release_document = *json::parse_strict(body);
    // Stores the URL's serialised form, not the feed's raw text.
    update.download_url = location->href();
    update.public_key = public_key;
    return {CheckAnswer::Kind::Found, std::move(update)};
}

bool candidate_allowed(const Update& update, const ValidatedTrust& trust) {
    const auto& version = update.version;
    const bool version_ok = !version.empty() && version.size() <= kMaxVersionBytes &&
                            std::all_of(version.begin(), version.end(), [](char c) {
                                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                       c == '+' || c == '-' || c == '.';
                            });
    if (!version_ok) return false;
    if (update.signature.empty() || update.signature.size() > kMaxSignatureBytes) return false;
    if (update.notes && update.notes->size() > kMaxNotesBytes) return false;
    // The limit applies to the compact re-serialisation, not to the received body's size.
    if (json::compact(update.release_document).size() > kMaxReleaseDocumentBytes) return false;
    const auto location = public_https(update.download_url);
    if (!location) return false;
    // The origin is matched as its serialised string against the trust list, so scheme, host and
    // port must all agree exactly.
    const std::string origin = location->origin().serialize();
    return std::find(trust.artifact_origins.begin(), trust.artifact_origins.end(), origin) !=
           trust.artifact_origins.end();
}

}  // namespace tarnwick::updates
