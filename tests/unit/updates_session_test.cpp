// Versions, release documents, candidate limits and the update session's decisions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates/model/release.hpp"
#include "updates/model/semver.hpp"
#include "updates/model/session.hpp"

namespace tarnwick::updates {
namespace {

using std::chrono::seconds;

// A fixed start instant keeps every time in these tests an exact offset from it.
const Instant kStart{seconds(1000)};

TEST(UpdatesSemver, PrecedenceFollowsSemVer2) {
    // Each is lower than the next, as the SemVer 2.0.0 specification lists them.
    const std::vector<std::string> ordered = {"1.0.0-alpha",
                                              "1.0.0-alpha.1",
                                              "1.0.0-alpha.beta",
                                              "1.0.0-beta",
                                              "1.0.0-beta.2",
                                              "1.0.0-beta.11",
                                              "1.0.0-rc.1",
                                              "1.0.0",
                                              "1.0.1",
                                              "1.2.0",
                                              "1.10.0",
                                              "2.0.0",
                                              "99999999999999999999.0.0"};
    // Each adjacent pair is compared both ways, so an order holding in one direction only fails;
    // beta.2 before beta.11 shows numeric identifiers compare as numbers, and the last entry
    // exceeds the 64-bit unsigned range yet must still parse and rank above 2.0.0.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        const auto a = semver::parse(ordered[i]);
        const auto b = semver::parse(ordered[i + 1]);
        ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
        EXPECT_TRUE(semver::compare(*a, *b) < 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_TRUE(semver::compare(*b, *a) > 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build metadata after "+" plays no part in precedence.
    EXPECT_TRUE(semver::compare(*semver::parse("1.0.0+build.1"), *semver::parse("1.0.0+other")) == 0);
    // Refused: fewer or more than three parts, a "v" prefix, leading zeros in a number or numeric
    // prerelease identifier, empty prerelease or build parts, an empty identifier, an underscore,
    // the empty string and a trailing space.
    for (const char* bad : {"1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.0.0-01", "1.0.0-", "1.0.0+", "1.0.0-a..b",
                            "1.0.0-a_b", "", "1.0.0 "}) {
        EXPECT_FALSE(semver::parse(bad)) << bad;
    }
    // Leading zeros are allowed in an alphanumeric identifier ("0a") and in build metadata
    // ("001").
    EXPECT_TRUE(semver::parse("1.0.0-0a.1+001"));
}

// Platform keys in order of preference; the reader uses the first of these the document has.
const std::vector<std::string> kKeys = {"linux-x86_64-app", "linux-x86_64"};

TEST(UpdatesRelease, ReaderTakesTheFirstListedPlatform) {
    // The document lists "linux-x86_64" first, but "linux-x86_64-app" comes first in kKeys, so its
    // url and signature must be chosen; the empty "darwin-aarch64" entry is ignored.
    const std::string both =
        R"({"version":"1.2.0","notes":"n","pub_date":"2026-12-12T10:00:00Z","platforms":{)"
        R"("linux-x86_64":{"url":"https://u.example.com/b","signature":"s2"},)"
        R"("linux-x86_64-app":{"url":"https://u.example.com/a","signature":"s1"},"darwin-aarch64":{}}})";
    auto release = read_release(both, kKeys);
    ASSERT_TRUE(release) << release.error();
    EXPECT_EQ(release->url, "https://u.example.com/a");
    EXPECT_EQ(release->signature, "s1");
    EXPECT_EQ(release->notes, "n");
    // Writing a release and reading it back gives an equal release.
    auto again = read_release(write_release(*release), kKeys);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *release);

    // A release may also carry url and signature at the top level, with no platforms object.
    const std::string flat = R"({"version":"1.2.0","url":"https://u.example.com/a","signature":"s"})";
    EXPECT_TRUE(read_release(flat, kKeys));
    // Refused: a two-part version, no signature, a non-string url, non-string notes, a pub_date
    // that is not a timestamp, a repeated key, platforms with none of kKeys, and a top-level
    // array.
    const std::string bad[] = {
        R"({"version":"1.2","url":"https://u.example.com/a","signature":"s"})",
        R"({"version":"1.2.0","url":"https://u.example.com/a"})",
        R"({"version":"1.2.0","url":1,"signature":"s"})",
        R"({"version":"1.2.0","url":"u","signature":"s","notes":3})",
        R"({"version":"1.2.0","url":"u","signature":"s","pub_date":"yesterday"})",
        R"({"version":"1.2.0","url":"u","signature":"s","url":"v"})",
        R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
        R"([])",
    };
    for (const auto& text : bad) EXPECT_FALSE(read_release(text, kKeys)) << text;
}

TEST(UpdatesRelease, CheckAnswerTable) {
    const std::string newer = R"({"version":"0.4.0","url":"https://u.example.com/a.tar.gz","signature":"s"})";
    const std::string same = R"({"version":"0.3.4","url":"https://u.example.com/a.tar.gz","signature":"s"})";
    const std::string older = R"({"version":"0.3.4-rc.1","url":"https://u.example.com/a.tar.gz","signature":"s"})";
    using Kind = CheckAnswer::Kind;
    // Status 204 with an empty body means there is nothing newer.
    EXPECT_EQ(check_answer(204, "", kKeys, "0.3.4", "k").kind, Kind::NoNewer);
    EXPECT_EQ(check_answer(200, same, kKeys, "0.3.4", "k").kind, Kind::NoNewer);
    // "0.3.4-rc.1" ranks below the running "0.3.4", so it is not newer.
    EXPECT_EQ(check_answer(200, older, kKeys, "0.3.4", "k").kind, Kind::NoNewer);
    // A redirect or not-found status fails even with a newer release in the body, as does broken
    // JSON under 200.
    EXPECT_EQ(check_answer(302, newer, kKeys, "0.3.4", "k").kind, Kind::Failed);
    EXPECT_EQ(check_answer(404, newer, kKeys, "0.3.4", "k").kind, Kind::Failed);
    EXPECT_EQ(check_answer(200, "{", kKeys, "0.3.4", "k").kind, Kind::Failed);
    const auto found = check_answer(200, newer, kKeys, "0.3.4", "k");
    ASSERT_EQ(found.kind, Kind::Found);
    EXPECT_EQ(found.update->version, "0.4.0");
    // The key passed to check_answer is attached to the found update.
    EXPECT_EQ(found.update->public_key, "k");
    EXPECT_EQ(found.update->download_url, "https://u.example.com/a.tar.gz");
}

// A trust with one feed, the key text "key" and one approved origin, which the download URL of
// record() shares.
ValidatedTrust trust() {
    return ValidatedTrust{*url::parse("https://u.example.com/latest.json"), "key", {"https://u.example.com"}};
}

// A baseline update that candidate_allowed accepts; each case below changes one field of it.
Update record(std::string version = "1.2.0") {
    Update update;
    update.version = std::move(version);
    update.signature = "sig";
    update.download_url = "https://u.example.com/app.tar.gz";
    update.release_document = json::Value::object();
    return update;
}

// Bounds checked: version nonempty up to 64 bytes, signature nonempty up to 8192, notes up to 8192
// and possibly empty, serialized release document up to 65536 bytes, download URL over https on
// the approved origin with no query.
TEST(UpdatesRelease, CandidateAllowedBounds) {
    const struct {
        std::string name;
        void (*change)(Update&);
        bool allowed;
    } cases[] = {
        {"plain", [](Update&) {}, true},
        {"version of 64 bytes", [](Update& u) { u.version = std::string(64, '1'); }, true},
        {"version of 65 bytes", [](Update& u) { u.version = std::string(65, '1'); }, false},
        {"empty version", [](Update& u) { u.version.clear(); }, false},
        {"underscore", [](Update& u) { u.version = "1.2.0_1"; }, false},
        {"signature 8192", [](Update& u) { u.signature = std::string(8192, 's'); }, true},
        {"signature 8193", [](Update& u) { u.signature = std::string(8193, 's'); }, false},
        {"empty signature", [](Update& u) { u.signature.clear(); }, false},
        {"notes 8192", [](Update& u) { u.notes = std::string(8192, 'n'); }, true},
        {"notes 8193", [](Update& u) { u.notes = std::string(8193, 'n'); }, false},
        {"empty notes", [](Update& u) { u.notes = ""; }, true},
        // {"d":"..."} is 8 bytes around the text.
        {"document 65536",
         [](Update& u) {
             // 65528 characters plus the 8 around them make 65536 bytes, the largest allowed.
             u.release_document = {{"d", std::string(65528, 'x')}};
         },
         true},
        {"document 65537",
         [](Update& u) {
             // 65529 plus 8 make 65537, one byte over.
             u.release_document = {{"d", std::string(65529, 'x')}};
         },
         false},
        {"query", [](Update& u) { u.download_url = "https://u.example.com/a?x=1"; }, false},
        {"other origin", [](Update& u) { u.download_url = "https://cdn.example.com/a"; }, false},
        {"http", [](Update& u) { u.download_url = "http://u.example.com/a"; }, false},
    };
    for (const auto& c : cases) {
        Update update = record();
        c.change(update);
        // Each case starts from a fresh record, so changes do not carry over.
        EXPECT_EQ(candidate_allowed(update, trust()), c.allowed) << c.name;
    }
}

// Wraps an update as a Found answer, the kind that carries one.
CheckAnswer found(Update update = record()) { return {CheckAnswer::Kind::Found, std::move(update)}; }

TEST(UpdatesSession, BackoffDoublesToNineHundredAndResets) {
    Session session;
    Instant now = kStart;
    // Each failed check doubles the wait from 60 seconds, 60, 120, 240, 480, until it is capped at
    // 900.
    for (const int wait : {60, 120, 240, 480, 900, 900, 900}) {
        ASSERT_TRUE(begin_check(session, now));
        // A default-constructed answer is a failed check, which puts the session in Backoff.
        finish_check(session, {}, trust(), "id", now);
        EXPECT_EQ(session.phase, Phase::Backoff);
        // One nanosecond before the wait ends a check is still refused, so the wait ends exactly
        // at now + wait.
        EXPECT_FALSE(begin_check(session, now + seconds(wait) - Nanos(1))) << wait;
        now += seconds(wait);
    }
    EXPECT_EQ(session.failures, 6);
    ASSERT_TRUE(begin_check(session, now));
    // A NoNewer answer resets the failure count and returns kNoNewerNotice.
    EXPECT_EQ(finish_check(session, {CheckAnswer::Kind::NoNewer, std::nullopt}, trust(), "id", now).notice,
              kNoNewerNotice);
    EXPECT_EQ(session.failures, 0);
    // "No newer version" holds further checks off for 30 seconds.
    EXPECT_FALSE(begin_check(session, now + seconds(29)));
    ASSERT_TRUE(begin_check(session, now + seconds(30)));
    // After the reset the next failure waits the first step, 60 seconds, counted from the time
    // passed to finish_check.
    finish_check(session, {}, trust(), "id", now);
    EXPECT_EQ(*session.retry_after, now + seconds(60));
}

TEST(UpdatesSession, OneCheckAtATimeAndCandidateLifetime) {
    Session session;
    ASSERT_TRUE(begin_check(session, kStart));
    EXPECT_FALSE(begin_check(session, kStart));  // a second caller finds it checking
    // A found update that candidate_allowed accepts becomes the candidate under the given id, and
    // the session turns Available.
    const auto outcome = finish_check(session, found(), trust(), "cand-1", kStart);
    EXPECT_EQ(outcome.result, CheckResult::Accepted);
    EXPECT_EQ(outcome.notice, available_notice("1.2.0"));
    EXPECT_EQ(session.phase, Phase::Available);
    // The accepted candidate's update gets a 30-second timeout.
    EXPECT_EQ(session.candidate->update.timeout, seconds(30));

    // A candidate lives 86400 seconds from its check; until then checks are refused, and a check
    // at 86400 drops it and starts.
    EXPECT_FALSE(begin_check(session, kStart + seconds(86399)));
    EXPECT_TRUE(session.candidate.has_value());
    EXPECT_TRUE(begin_check(session, kStart + seconds(86400)));
    EXPECT_FALSE(session.candidate.has_value());
    EXPECT_EQ(session.phase, Phase::Checking);

    // A refused record is a failed check; the candidate it would replace is gone already.
    Update refused = record("1_2");
    // The version "1_2" fails candidate_allowed, so the found answer counts as a failed check and
    // the session backs off.
    EXPECT_EQ(finish_check(session, found(refused), trust(), "x", kStart).result, CheckResult::Failed);
    EXPECT_EQ(session.phase, Phase::Backoff);
}

// A session already holding candidate "cand-1", found at the given time, with no downloaded bytes
// yet.
Session available(Instant at = kStart) {
    Session session;
    session.phase = Phase::Available;
    session.candidate = Candidate{record(), "cand-1", std::nullopt, at};
    return session;
}

TEST(UpdatesSession, TransferTouchesOnlyItsOwnCandidate) {
    Session session = available();
    // An offer names the candidate while it is within its 86400 seconds.
    EXPECT_EQ(download_offer(session, kStart)->id, "cand-1");
    EXPECT_FALSE(download_offer(session, kStart + seconds(86400)));
    // A transfer starts only for the current candidate's id and only before it expires.
    EXPECT_FALSE(begin_transfer(session, "cand-2", kStart));
    EXPECT_FALSE(begin_transfer(session, "cand-1", kStart + seconds(86400)));
    ASSERT_TRUE(begin_transfer(session, "cand-1", kStart + seconds(86399)));
    EXPECT_EQ(session.phase, Phase::Downloading);
    // While downloading, no second offer is made.
    EXPECT_FALSE(download_offer(session, kStart));
    // A finish naming another candidate is ignored and leaves the download running.
    EXPECT_EQ(finish_transfer(session, "cand-2", std::vector<std::uint8_t>{1}, kStart), TransferEnd::Ignored);
    EXPECT_EQ(finish_transfer(session, "cand-1", std::vector<std::uint8_t>{1}, kStart), TransferEnd::Accepted);
    // Bytes arriving for the candidate make it Verified.
    EXPECT_EQ(session.phase, Phase::Verified);
    // A late finish after Verified is ignored, so the stored bytes stay.
    EXPECT_EQ(finish_transfer(session, "cand-1", std::nullopt, kStart), TransferEnd::Ignored);

    Session failing = available();
    ASSERT_TRUE(begin_transfer(failing, "cand-1", kStart));
    // No bytes means a failed download: the candidate is dropped and the session backs off 60
    // seconds from the finish time.
    EXPECT_EQ(finish_transfer(failing, "cand-1", std::nullopt, kStart), TransferEnd::Failed);
    EXPECT_FALSE(failing.candidate);
    EXPECT_EQ(failing.phase, Phase::Backoff);
    EXPECT_EQ(*failing.retry_after, kStart + seconds(60));
}

// Only a refusal of the installation, and only while it is what holds checks back, lets a
// check judge the installation again; starting a check or a transfer forgets it.
TEST(UpdatesSession, ARefusalWaitsOnlyWhileItHoldsChecksBack) {
    Session session = available();
    EXPECT_FALSE(refusal_wait(session, kStart)) << "not refused: a current candidate is busy";
    // A refusal naming another id does not mark the session.
    download_refused(session, "cand-2");
    EXPECT_FALSE(session.refused) << "another candidate's refusal";
    download_refused(session, "cand-1");
    // While the candidate is current, the wait carries an offer of that same candidate, so it can
    // be offered again without a new check.
    const auto wait = refusal_wait(session, kStart + seconds(86399));
    ASSERT_TRUE(wait && wait->offer);
    EXPECT_EQ(wait->offer->id, "cand-1");
    EXPECT_EQ(wait->offer->version, "1.2.0");
    EXPECT_FALSE(refusal_wait(session, kStart + seconds(86400))) << "an expired candidate is checked for again";
    ASSERT_TRUE(begin_transfer(session, "cand-1", kStart));
    EXPECT_FALSE(session.refused);

    Session installing = available();
    installing.phase = Phase::Installing;
    // A refused install backs off like a failure but remembers the refusal, so for the next minute
    // refusal_wait returns a wait with no offer.
    install_refused(installing, kStart);
    EXPECT_EQ(installing.phase, Phase::Backoff);
    const auto after_install = refusal_wait(installing, kStart + seconds(59));
    ASSERT_TRUE(after_install);
    EXPECT_FALSE(after_install->offer);
    EXPECT_FALSE(refusal_wait(installing, kStart + seconds(60))) << "the minute is over: an ordinary check";
    EXPECT_FALSE(begin_check(installing, kStart + seconds(59)));
    // The ordinary check is still held back by the minute, but the after-refusal check may start,
    // and it clears the refusal.
    EXPECT_TRUE(begin_check_after_refusal(installing, kStart + seconds(59)));
    EXPECT_EQ(installing.phase, Phase::Checking);
    EXPECT_FALSE(installing.refused);

    // A failed install that was no refusal keeps its minute.
    Session failed = available();
    // install_failed records no refusal, so neither refusal path opens inside the minute.
    install_failed(failed, kStart);
    EXPECT_FALSE(refusal_wait(failed, kStart));
    EXPECT_FALSE(begin_check_after_refusal(failed, kStart + seconds(59)));
}

TEST(UpdatesSession, InstallTakesTheCandidateOnce) {
    Session session = available(kStart);
    session.phase = Phase::Verified;
    session.candidate->bytes = std::vector<std::uint8_t>{1, 2};
    // Taking a Verified candidate hands over its bytes and moves the session to Installing.
    auto taken = take_for_install(session, kStart + seconds(10));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bytes->size(), 2u);
    EXPECT_EQ(session.phase, Phase::Installing);
    // A second take finds the session Installing, not Verified, and fails.
    EXPECT_EQ(take_for_install(session, kStart).error(), kNoVerifiedUpdate);
    // The failed install waits 60 seconds from its own time, 10 + 60 = 70 seconds after kStart.
    install_failed(session, kStart + seconds(10));
    EXPECT_EQ(session.phase, Phase::Backoff);
    EXPECT_FALSE(begin_check(session, kStart + seconds(69)));
    EXPECT_TRUE(begin_check(session, kStart + seconds(70)));

    // The age counts from the check, not from the download.
    Session old = available(kStart);
    old.phase = Phase::Verified;
    old.candidate->bytes = std::vector<std::uint8_t>{1};
    // Found at kStart, the candidate has expired at kStart + 86400 though its bytes arrived, and
    // taking it resets the session to Idle with no candidate.
    EXPECT_EQ(take_for_install(old, kStart + seconds(86400)).error(), kUpdateExpired);
    EXPECT_EQ(old.phase, Phase::Idle);
    EXPECT_FALSE(old.candidate);
    Session waiting = available();
    // A candidate that was never downloaded cannot be taken for install.
    EXPECT_EQ(take_for_install(waiting, kStart).error(), kNoVerifiedUpdate);
}

}  // namespace
}  // namespace tarnwick::updates
