/*
 * Checks how an Activity report is read from parsed JSON, written back in compact form, validated
 * and named. read_text chains parse_strict with Activity::read, so every case first passes the
 * strict reader. read takes an object with keys in any order or a nine-element array, and compact
 * writes one object form with a fixed key order. validate then applies value rules to a report
 * already read: protocol version, sequence range, id formats, path limits and the call token's tie
 * to ready and the busy reasons.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"
#include "model/lifecycle.hpp"

namespace tarnwick::lifecycle {
namespace {

// Three fixed lowercase ids are used as the document, challenge and call-token values across the
// reports.
constexpr const char* kDoc = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kChallenge = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kToken = "16fd2706-8baf-433b-82eb-8c7fada847da";

Result<Activity> read_text(const std::string& text) {
    const auto value = json::parse_strict(text);
    // A text that is not JSON fails with its own message, which differs from kSchemaRejected, so a
    // mistyped input cannot pass as a schema refusal.
    if (!value) return fail("test input is not JSON: " + text);
    return Activity::read(*value);
}

// A minimal report as an object, with `extra` spliced in before the closing brace.
std::string report_object(const std::string& extra = "") {
    // Holds the six required keys, with sequence 7, an empty busy list and no optional keys.
    return std::string(R"({"protocolVersion":1,"documentSessionId":")") + kDoc +
           R"(","sequence":7,"ready":true,"knowledge":"known","busyReasons":[])" + extra + "}";
}

// The result is dereferenced unchecked, so the base text must be one the reader accepts.
Activity valid_report() { return *read_text(report_object()); }

TEST(ActivityReader, ObjectAndArrayFormsGiveTheSameCompactForm) {
    // The compact form orders keys protocolVersion, documentSessionId, sequence, ready, knowledge,
    // busyReasons, challengeId. It writes challengeId as null but leaves out an absent
    // securityNavigation or incomingCallToken.
    const std::string expected_minimal = std::string(R"({"protocolVersion":1,"documentSessionId":")") + kDoc +
                                         R"(","sequence":7,"ready":true,"knowledge":"known","busyReasons":[],)"
                                         R"("challengeId":null})";
    const std::string minimal_forms[] = {
        // Keys in any order, optional keys absent or null, enumerations as one-key objects.
        std::string(R"({"busyReasons":[],"knowledge":{"known":null},"ready":true,"sequence":7,"documentSessionId":")") +
            kDoc + R"(","protocolVersion":1})",
        report_object(R"(,"challengeId":null,"securityNavigation":null,"incomingCallToken":null)"),
        std::string(R"([1,")") + kDoc + R"(",7,true,"known",[],null,null,null])",
    };
    for (const auto& text : minimal_forms) {
        const auto report = read_text(text);
        ASSERT_TRUE(report) << text;
        EXPECT_EQ(*report->compact(), expected_minimal) << text;
    }

    const std::string expected_full =
        std::string(R"({"protocolVersion":1,"documentSessionId":")") + kDoc +
        R"(","sequence":7,"ready":true,"knowledge":"unknown","busyReasons":["call","unsaved-work"],"challengeId":")" +
        kChallenge + R"(","securityNavigation":{"kind":"workspace-switch","path":"/a\"b\\c/é"},"incomingCallToken":")" +
        kToken + R"("})";
    const std::string full_forms[] = {
        std::string(R"({"incomingCallToken":")") + kToken +
            R"(","securityNavigation":{"path":"/a\"b\\c/é","kind":)"
            R"("workspace-switch"},"challengeId":")" +
            kChallenge +
            R"(","busyReasons":["call",{"unsaved-work":null}],)"
            R"("knowledge":"unknown","ready":true,"sequence":7,"documentSessionId":")" +
            kDoc + R"(","protocolVersion":1})",
        std::string(R"([1,")") + kDoc + R"(",7,true,"unknown",["call","unsaved-work"],")" + kChallenge +
            R"(",[{"workspace-switch":null},"/a\"b\\c/\u00e9"],")" + kToken + R"("])",
    };
    for (const auto& text : full_forms) {
        const auto report = read_text(text);
        ASSERT_TRUE(report) << text;
        EXPECT_EQ(*report->compact(), expected_full) << text;
        EXPECT_TRUE(report->validate());
        // What the shell writes reads back as the same report.
        EXPECT_EQ(*read_text(expected_full), *report);
    }
}

TEST(ActivityReader, RefusesAnythingOutsideTheSchema) {
    const std::string doc = std::string("\"") + kDoc + "\"";
    // Every text parses as JSON, so each refusal must be kSchemaRejected, not a parse error. The
    // strict reader makes -0 a signed integer, and 18446744073709551616 and 1e2 floats, so none
    // passes as a sequence, and protocolVersion 1.0 fails the same way. 256 is out of the protocol
    // version's range. An enumeration object needs exactly one key, with a null value, and
    // navigation kinds use hyphens, not underscores.
    const std::string cases[] = {
        // Array form with 8 and 10 elements, and a navigation array of the wrong length.
        "[1," + doc + ",7,true,\"known\",[],null,null]",
        "[1," + doc + ",7,true,\"known\",[],null,null,null,null]",
        "[1," + doc + R"(,7,true,"known",[],null,["logout"],null])",
        // Unknown or missing keys, in the report and in its navigation.
        report_object(R"(,"extra":1)"),
        R"({"protocolVersion":1,"documentSessionId":)" + doc + R"(,"sequence":7,"ready":true,"knowledge":"known"})",
        report_object(R"(,"securityNavigation":{"kind":"logout","path":"/","x":1})"),
        report_object(R"(,"securityNavigation":{"kind":"logout"})"),
        // Integers must be exact, non-negative and in range.
        R"({"protocolVersion":1.0,"documentSessionId":)" + doc +
            R"(,"sequence":7,"ready":true,"knowledge":"known","busyReasons":[]})",
        R"({"protocolVersion":256,"documentSessionId":)" + doc +
            R"(,"sequence":7,"ready":true,"knowledge":"known","busyReasons":[]})",
        "[1," + doc + ",-1,true,\"known\",[],null,null,null]",
        "[1," + doc + ",-0,true,\"known\",[],null,null,null]",
        "[1," + doc + ",18446744073709551616,true,\"known\",[],null,null,null]",
        "[1," + doc + ",1e2,true,\"known\",[],null,null,null]",
        // Enumerations: exact names only, or a one-key object whose value is null.
        "[1," + doc + ",7,true,\"Known\",[],null,null,null]",
        "[1," + doc + ",7,true,0,[],null,null,null]",
        "[1," + doc + R"(,7,true,"known",["idle"],null,null,null])",
        "[1," + doc + R"(,7,true,"known",[{"call":1}],null,null,null])",
        "[1," + doc + R"(,7,true,"known",[{"call":null,"upload":null}],null,null,null])",
        "[1," + doc + R"(,7,true,"known",[],null,["workspace_switch","/"],null])",
        // Other JSON types.
        "[1," + doc + ",7,\"true\",\"known\",[],null,null,null]",
        "[1,7,7,true,\"known\",[],null,null,null]",
        "[1," + doc + ",7,true,\"known\",\"call\",null,null,null]",
        "[1," + doc + ",7,true,\"known\",[],7,null,null]",
        "[1," + doc + ",7,true,\"known\",[],null,null,false]",
        "[1," + doc + ",7,true,\"known\",[],null,\"/\",null]",
        R"({"report":1})",
        "\"report\"",
        "null",
    };
    for (const auto& text : cases) {
        const auto report = read_text(text);
        ASSERT_FALSE(report) << text;
        EXPECT_EQ(report.error(), kSchemaRejected) << text;
    }
}

TEST(ActivityValidate, ProtocolSequenceIdsAndBusyReasons) {
    struct Case {
        const char* what;
        void (*change)(Activity&);
        bool valid;
    };
    // Only version 1 passes, and the sequence must stay below 2^53. Document ids pass in upper
    // case or as version 1 but need the 36-character hyphenated form. Up to five busy reasons
    // pass, even repeated, and a challenge id must be a hyphenated UUID.
    const Case cases[] = {
        {"as read", [](Activity&) {}, true},
        {"protocol version 2", [](Activity& a) { a.protocol_version = 2; }, false},
        {"protocol version 0", [](Activity& a) { a.protocol_version = 0; }, false},
        {"sequence 2^53 - 1", [](Activity& a) { a.sequence = (1ull << 53) - 1; }, true},
        {"sequence 2^53", [](Activity& a) { a.sequence = 1ull << 53; }, false},
        {"upper-case document id", [](Activity& a) { a.document_session_id = "0F8FAD5B-D9CB-469F-A165-70867728950E"; },
         true},
        {"version-1 document id", [](Activity& a) { a.document_session_id = "0f8fad5b-d9cb-169f-0165-70867728950e"; },
         true},
        {"braced document id", [](Activity& a) { a.document_session_id = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; },
         false},
        {"document id without hyphens", [](Activity& a) { a.document_session_id = "0f8fad5bd9cb469fa16570867728950e"; },
         false},
        {"empty document id", [](Activity& a) { a.document_session_id.clear(); }, false},
        {"five busy reasons", [](Activity& a) { a.busy_reasons.assign(5, BusyReason::upload); }, true},
        {"six busy reasons", [](Activity& a) { a.busy_reasons.assign(6, BusyReason::upload); }, false},
        {"call twice",
         [](Activity& a) {
             // A repeated call passes validate, while accept refuses the same list with
             // kRepeatedBusyReasons.
             a.busy_reasons = {BusyReason::call, BusyReason::call};
         },
         true},
        {"challenge id", [](Activity& a) { a.challenge_id = kChallenge; }, true},
        {"challenge id not a UUID", [](Activity& a) { a.challenge_id = "challenge"; }, false},
        {"challenge id 37 bytes", [](Activity& a) { a.challenge_id = std::string(kChallenge) + "0"; }, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a freshly read report, so one case's change never leaks into the
        // next.
        Activity report = valid_report();
        c.change(report);
        EXPECT_EQ(report.validate(), c.valid) << c.what;
    }
}

TEST(ActivityValidate, SecurityNavigationPath) {
    // 256 bytes: the longest path accepted.
    const std::string longest = "/" + std::string(255, 'a');
    // The limit counts UTF-8 bytes, not characters. A path of 255 quotes passes, though each quote
    // is escaped in the compact form. A path must start with "/" and hold no "?" or "#", no C0 or
    // C1 control character or DEL, and only valid, shortest-form UTF-8. U+00A0, just past the C1
    // range, is allowed.
    const struct {
        std::string path;
        bool valid;
    } cases[] = {
        {"/", true},
        {"/dashboard/settings", true},
        {"/caf\xc3\xa9", true},               // é
        {"/" + std::string(255, '"'), true},  // the longest compact form the rules allow
        {longest, true},
        {longest + "a", false},                                                     // 257 bytes
        {"/" + std::string(127, 'a') + "\xc3\xa9" + std::string(127, 'a'), false},  // 257 bytes, 256 characters
        {"", false},
        {"dashboard", false},
        {"/a?b=1", false},
        {"/a#top", false},
        {"/a\tb", false},
        {std::string("/a\0b", 4), false},
        {"/a\x1f", false},
        {"/a\x7f", false},
        {"/a\xc2\x85", false},  // U+0085
        {"/a\xc2\x9f", false},  // U+009F
        {"/a\xc2\xa0", true},   // U+00A0
        {"/a\xff", false},      // not UTF-8: no compact form can be written
        {"/a\xc0\xaf", false},  // overlong "/"
    };
    for (const auto& c : cases) {
        Activity report = valid_report();
        report.security_navigation = SecurityNavigation{SecurityNavigationKind::logout, c.path};
        // The message quotes the path so control bytes are visible, and adds its length in bytes.
        EXPECT_EQ(report.validate(), c.valid) << json::quote(c.path) << " (" << c.path.size() << " bytes)";
    }
}

TEST(ActivityValidate, IncomingCallToken) {
    // Unlike the document id, the token must be lowercase, version 4, with variant digit 8 to b,
    // and in the unbraced hyphenated form. It is also refused unless the report is ready and lists
    // call among its busy reasons.
    const struct {
        const char* what;
        const char* token;
        bool ready;
        bool call;
        bool valid;
    } cases[] = {
        {"well formed", kToken, true, true, true},
        {"variant 8", "16fd2706-8baf-433b-82eb-8c7fada847da", true, true, true},
        {"variant 9", "16fd2706-8baf-433b-92eb-8c7fada847da", true, true, true},
        {"variant a", "16fd2706-8baf-433b-a2eb-8c7fada847da", true, true, true},
        {"variant b", "16fd2706-8baf-433b-b2eb-8c7fada847da", true, true, true},
        {"not ready", kToken, false, true, false},
        {"without call", kToken, true, false, false},
        {"upper case", "16FD2706-8BAF-433B-82EB-8C7FADA847DA", true, true, false},
        {"version 1", "16fd2706-8baf-133b-82eb-8c7fada847da", true, true, false},
        {"variant c (Microsoft)", "16fd2706-8baf-433b-c2eb-8c7fada847da", true, true, false},
        {"variant 7 (NCS)", "16fd2706-8baf-433b-72eb-8c7fada847da", true, true, false},
        {"braced", "{16fd2706-8baf-433b-82eb-8c7fada847da}", true, true, false},
        {"not a UUID", "call-1", true, true, false},
    };
    for (const auto& c : cases) {
        Activity report = valid_report();
        report.ready = c.ready;
        // call comes second in the list, so it need not be the first busy reason.
        report.busy_reasons =
            c.call ? std::vector{BusyReason::unsaved_work, BusyReason::call} : std::vector{BusyReason::unsaved_work};
        report.incoming_call_token = c.token;
        EXPECT_EQ(report.validate(), c.valid) << c.what;
    }
}

TEST(ActivityNames, AreTheWireNames) {
    EXPECT_EQ(name(BusyReason::call), "call");
    // Enumerators with an underscore are named with a hyphen, the form used in the JSON.
    EXPECT_EQ(name(BusyReason::unsaved_work), "unsaved-work");
    EXPECT_EQ(name(BusyReason::authentication), "authentication");
    EXPECT_EQ(name(SecurityNavigationKind::workspace_switch), "workspace-switch");
    EXPECT_EQ(name(Knowledge::unknown), "unknown");
    EXPECT_EQ(name(Action::reload), "reload");
    EXPECT_EQ(name(Action::quit), "quit");
    EXPECT_EQ(name(Action::install), "install");
}

}  // namespace
}  // namespace tarnwick::lifecycle
