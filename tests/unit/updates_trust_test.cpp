// The release-channel trust document and the public-HTTPS rule every update location meets.
#include <gtest/gtest.h>

#include <sodium.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "foundation/config.hpp"
#include "updates/model/minisign.hpp"
#include "updates/model/trust_document.hpp"
#include "updates/updates_trust.hpp"

namespace tarnwick::updates {
namespace {

// The base identifier: the channels add ".local", ".qa" and ".pilot", and stable uses it bare.
constexpr const char* kBase = "io.example.desk";

// A valid key text as the trust document carries it: Base64 of a minisign public-key file.
std::string key_text(std::string comment = "minisign public key 0123456789ABCDEF") {
    // A real Ed25519 key from libsodium with a fixed key id, its secret half discarded; if
    // libsodium cannot start, the empty text fails the tests that use it. With the default comment
    // the result is 152 characters.
    if (sodium_init() < 0) return {};
    minisign::PublicKey key;
    key.untrusted_comment = std::move(comment);
    key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    std::array<std::uint8_t, 64> secret{};
    crypto_sign_keypair(key.key.data(), secret.data());
    return base64::encode(minisign::write_public_key(key));
}

// Only the pilot channel is approved and given a key, feed and origin; the other channels carry
// just their identifiers, so their origin arrays are empty.
TrustFile good_file() {
    TrustFile file;
    file.channels.local.identifier = std::string(kBase) + ".local";
    file.channels.qa.identifier = std::string(kBase) + ".qa";
    file.channels.stable.identifier = kBase;
    ChannelTrust& pilot = file.channels.pilot;
    pilot.identifier = std::string(kBase) + ".pilot";
    pilot.identity_approved = true;
    pilot.feed_url = "https://updates.example.com/linux/pilot/latest.json";
    pilot.public_key = key_text();
    pilot.artifact_origins = {"https://updates.example.com"};
    return file;
}

// Validation reads the written text, as for a loaded document, and checks the "pilot" channel
// against kBase.
Result<ValidatedTrust> validate(const TrustFile& file) {
    return validate_trust(write_trust_file(file), kBase, "pilot");
}

// Success turns into "ok" so every outcome can be compared as a string with the error constants.
std::string error_of(const Result<ValidatedTrust>& result) { return result ? "ok" : result.error(); }
std::string error_of(const Result<url::Url>& result) { return result ? "ok" : result.error(); }

TEST(UpdatesTrust, GoodDocumentValidatesAndReadsBack) {
    const TrustFile file = good_file();
    const std::string text = write_trust_file(file);
    auto read = read_trust_file(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, file);
    auto trust = validate(file);
    ASSERT_TRUE(trust) << trust.error();
    EXPECT_EQ(trust->feed.href(), "https://updates.example.com/linux/pilot/latest.json");
    EXPECT_EQ(trust->public_key, *file.channels.pilot.public_key);
    EXPECT_EQ(trust->artifact_origins, file.channels.pilot.artifact_origins);
    // The written document ends with a newline and indents two spaces per level, with "local" as
    // the first channel.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\n  \"channels\": {\n    \"local\": {\n      \"identifier\""), std::string::npos);
}

TEST(UpdatesTrust, DocumentShapeTable) {
    const std::string good = write_trust_file(good_file());
    // Replaces the first occurrence in the good text; a missing pattern fails the test and leaves
    // the text unchanged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // std::string::replace returns a reference to text, so the lambda returns a copy in either
        // branch.
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct {
        std::string name;
        std::string text;
        std::string error;
    } cases[] = {
        {"extra top-level key", replaced("\"schemaVersion\": 1,", "\"schemaVersion\": 1, \"x\": 1,"), kTrustInvalid},
        {"repeated top-level key", replaced("\"schemaVersion\": 1,", "\"schemaVersion\": 1, \"schemaVersion\": 1,"),
         kTrustInvalid},
        {"extra channel", replaced("\"local\": {", "\"beta\": {}, \"local\": {"), kTrustInvalid},
        {"repeated channel", replaced("\"local\": {", "\"qa\": {}, \"local\": {"), kTrustInvalid},
        {"extra channel key", replaced("\"identityApproved\": true,", "\"identityApproved\": true, \"x\": 1,"),
         kTrustInvalid},
        {"repeated channel key",
         replaced("\"identityApproved\": true,", "\"identityApproved\": true, \"identityApproved\": true,"),
         kTrustInvalid},
        {"missing channel", replaced("\"stable\"", "\"stable2\""), kTrustInvalid},
        {"schema 2", replaced("\"schemaVersion\": 1", "\"schemaVersion\": 2"), kTrustUnsupported},
        {"schema 0", replaced("\"schemaVersion\": 1", "\"schemaVersion\": 0"), kTrustUnsupported},
        {"schema 256", replaced("\"schemaVersion\": 1", "\"schemaVersion\": 256"), kTrustInvalid},
        {"schema as text", replaced("\"schemaVersion\": 1", "\"schemaVersion\": \"1\""), kTrustInvalid},
        {"schema 1.0", replaced("\"schemaVersion\": 1", "\"schemaVersion\": 1.0"), kTrustInvalid},
        {"origins not array", replaced("\"artifactOrigins\": []", "\"artifactOrigins\": null"), kTrustInvalid},
        {"trailing text", good + "x", kTrustInvalid},
        {"not an object", "[]", kTrustInvalid},
    };
    // Unknown or repeated keys at any level, a channel set other than the four, a wrong JSON type
    // and trailing text are invalid; schema versions 0 and 2 are unsupported, while 256, text and
    // 1.0 are invalid. "origins not array" edits the first empty artifactOrigins, the local
    // channel's.
    for (const auto& c : cases) EXPECT_EQ(error_of(validate_trust(c.text, kBase, "pilot")), c.error) << c.name;
}

TEST(UpdatesTrust, ValidationStepTable) {
    const struct {
        std::string name;
        void (*change)(TrustFile&);
        std::string error;
    } cases[] = {
        {"not approved", [](TrustFile& f) { f.channels.pilot.identity_approved = false; }, kIdentityNotApproved},
        {"identifier case", [](TrustFile& f) { f.channels.pilot.identifier = "io.example.Desk.pilot"; },
         kIdentityNotApproved},
        {"no key", [](TrustFile& f) { f.channels.pilot.public_key.reset(); }, kTrustNotConfigured},
        {"empty key", [](TrustFile& f) { f.channels.pilot.public_key = ""; }, kKeyInvalid},
        {"key 513 characters", [](TrustFile& f) { *f.channels.pilot.public_key += std::string(513 - 152, 'A'); },
         kKeyInvalid},
        {"key without padding",
         [](TrustFile& f) {
             // Dropping every trailing "=" leaves Base64 that the key text rule refuses.
             auto& key = *f.channels.pilot.public_key;
             while (key.back() == '=') key.pop_back();
         },
         kKeyInvalid},
        {"key not a key file", [](TrustFile& f) { f.channels.pilot.public_key = base64::encode("hello"); },
         kKeyInvalid},
        {"no feed", [](TrustFile& f) { f.channels.pilot.feed_url.reset(); }, kFeedNotConfigured},
        {"http feed", [](TrustFile& f) { f.channels.pilot.feed_url = "http://updates.example.com/x"; },
         kLocationNotPublic},
        {"no origins", [](TrustFile& f) { f.channels.pilot.artifact_origins.clear(); }, kOriginsNotApproved},
        {"nine origins",
         [](TrustFile& f) {
             // Nine origins are refused, while good_file passes with one.
             f.channels.pilot.artifact_origins.clear();
             for (int i = 0; i < 9; ++i)
                 f.channels.pilot.artifact_origins.push_back("https://a" + std::to_string(i) + ".example.com");
         },
         kOriginsNotApproved},
        {"origin with slash",
         [](TrustFile& f) { f.channels.pilot.artifact_origins = {"https://updates.example.com/"}; }, kOriginsNotExact},
        {"origin upper case", [](TrustFile& f) { f.channels.pilot.artifact_origins = {"https://Updates.example.com"}; },
         kOriginsNotExact},
        {"origin :443", [](TrustFile& f) { f.channels.pilot.artifact_origins = {"https://updates.example.com:443"}; },
         kOriginsNotExact},
        {"origin not public", [](TrustFile& f) { f.channels.pilot.artifact_origins = {"https://10.0.0.1"}; },
         kLocationNotPublic},
        // Only the compiled channel is validated beyond its types.
        {"other channel approved with junk key",
         [](TrustFile& f) {
             // Only the channel passed to validate_trust is checked beyond its types, so a junk
             // key on another approved channel does not matter.
             f.channels.qa.identity_approved = true;
             f.channels.qa.public_key = "!!";
         },
         "ok"},
    };
    // Each case starts from good_file and changes one thing, so the expected error belongs to that
    // change; "key 513 characters" grows the 152-character default key text by 361.
    for (const auto& c : cases) {
        TrustFile file = good_file();
        c.change(file);
        EXPECT_EQ(error_of(validate(file)), c.error) << c.name;
    }
    // Validating for "qa" stops at its approval, which good_file leaves unset.
    EXPECT_EQ(error_of(validate_trust(write_trust_file(good_file()), kBase, "qa")), kIdentityNotApproved);
}

TEST(UpdatesTrust, KeyTextBounds) {
    // A key file of 384 bytes is 512 Base64 characters, the largest the document allows.
    const std::string longest = key_text(std::string(307, 'c'));
    // Three more comment bytes make 387, which Base64 pads up to 516 characters.
    const std::string too_long = key_text(std::string(310, 'c'));
    ASSERT_EQ(longest.size(), 512u);
    ASSERT_EQ(too_long.size(), 516u);
    // The default 36-character comment gives 113 bytes, padded to 38 groups of 4, 152 characters.
    EXPECT_EQ(key_text().size(), 152u);
    EXPECT_TRUE(valid_key_text(longest));
    EXPECT_FALSE(valid_key_text(too_long));
    // A comment of the single byte 0xff is refused though the rest is the writer's own output: an
    // empty-comment key file starts with the 20 bytes "untrusted comment: \n", cut off here and
    // replaced.
    EXPECT_FALSE(
        valid_key_text(base64::encode("untrusted comment: \xff\n" + minisign::write_public_key({}).substr(20))));
}

TEST(UpdatesTrust, AbsentFeedReadsAsNull) {
    std::string text = write_trust_file(good_file());
    const std::string feed = "\"feedUrl\": \"https://updates.example.com/linux/pilot/latest.json\",";
    // Removing the field with its trailing comma keeps the JSON valid, so the failure comes from
    // the absent feed, read as null.
    text.replace(text.find(feed), feed.size(), "");
    EXPECT_EQ(error_of(validate_trust(text, kBase, "pilot")), kFeedNotConfigured);
}

TEST(UpdatesTrust, PublicHttpsTable) {
    const struct {
        std::string location;
        std::string error;
    } cases[] = {
        {"https://updates.example.com/latest.json", "ok"},
        {"HTTPS://updates.example.com/latest.json", "ok"},
        {"https://updates.example.com:443/latest.json", "ok"},
        {"https://xn--bcher-kva.example/", "ok"},
        {"http://updates.example.com/latest.json", kLocationNotPublic},
        {"https://updates.example.com/latest.json?", kLocationNotPublic},
        {"https://updates.example.com/latest.json?a=1", kLocationNotPublic},
        {"https://updates.example.com/latest.json#", kLocationNotPublic},
        {"https://updates.example.com/latest.json#x", kLocationNotPublic},
        {"https://user@updates.example.com/", kLocationNotPublic},
        {"https://:pw@updates.example.com/", kLocationNotPublic},
        {"https://updates.example.com:8443/", kLocationNotPublic},
        {"https://192.168.1.1/", kLocationNotPublic},
        {"https://0x7f.1/", kLocationNotPublic},
        {"https://[::1]/", kLocationNotPublic},
        {"https://updates/", kLocationNotPublic},
        {"https://updates.local/", kLocationNotPublic},
        {"https://a.localhost/", kLocationNotPublic},
        {"https://updates.example.com./", kLocationNotPublic},
        {"https://updates.example.com/a b", kLocationNotPublic},
        {"https://updates.example.com/\xc3\xa9", kLocationInvalid},
        {"https://updates.example.com/" + std::string(2048, 'a'), kLocationInvalid},
        {"not a url", kLocationInvalid},
        {"https://", kLocationInvalid},
    };
    // The scheme is case-insensitive and the default port may be written out; queries and
    // fragments even when empty, userinfo, other ports, private, hex-form and IPv6 literals,
    // single-label, ".local" and ".localhost" names, a trailing dot and a space are not public;
    // non-ASCII, over-long or unparseable text is invalid.
    for (const auto& c : cases) {
        auto result = public_https(c.location);
        EXPECT_EQ(result ? "ok" : result.error(), c.error) << c.location;
    }
    EXPECT_TRUE(public_https("https://e.com/" + std::string(2048 - 14, 'a')));
}

TEST(UpdatesTrust, OnlyTheDevBuildsOwnLocalFeedPassesAsPublic) {
    // An empty dev update host marks a release build.
    if (config::kDevUpdateHost.empty()) {
        // A release build: no local host passes, whatever its port.
        EXPECT_EQ(error_of(public_https("https://localhost:9945/linux/pilot/latest.json")), kLocationNotPublic);
        return;
    }
    const std::string own = "https://" + std::string(config::kDevUpdateHost);
    // The dev build's own host passes as public.
    EXPECT_TRUE(public_https(own + "/linux/pilot/latest.json"));
    // The dev build's own key and local feed make a trust that validates.
    if (!config::kUpdatePublicKey.empty()) {
        EXPECT_TRUE(configured());
    }
    // Another localhost port, bare localhost, plain http, a query or userinfo on the dev host are
    // still refused.
    for (const std::string& other : {std::string("https://localhost:1/"), std::string("https://localhost/"),
                                     std::string("http://") + std::string(config::kDevUpdateHost) + "/", own + "/?a",
                                     "https://u@" + std::string(config::kDevUpdateHost) + "/"}) {
        EXPECT_EQ(error_of(public_https(other)), kLocationNotPublic) << other;
    }
}

TEST(UpdatesTrust, CompiledTrustRefusesTheEmptyKeyOfThisBuild) {
    // Release builds carry their key as a cache value; without one updates stay off.
    auto document = read_trust_file(compiled_trust_document());
    ASSERT_TRUE(document) << document.error();
    // A dev build may point at its local stand-in for the update host.
    const std::string origin = "https://" + update_host();
    // Outside dev builds the update host is fixed.
    if (!config::kDevBuild) {
        EXPECT_EQ(origin, "https://updates.tarnwick.io");
    }
    // The compiled document's pilot feed and single origin derive from update_host().
    EXPECT_EQ(document->channels.pilot.feed_url, origin + "/linux/pilot/latest.json");
    EXPECT_EQ(document->channels.pilot.artifact_origins, std::vector<std::string>{origin});
    // With an empty key in this build, validation fails on the key and updates stay unconfigured.
    if (document->channels.pilot.public_key == "") {
        EXPECT_EQ(error_of(compiled_trust()), kKeyInvalid);
        EXPECT_FALSE(configured());
    }
}

}  // namespace
}  // namespace tarnwick::updates
