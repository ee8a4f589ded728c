// The URL parser against the Web Platform Tests' URL data: every entry, every component.
//
// Entries that may fail are listed with a reason in url_wpt_expectations.txt; an unlisted
// failure fails the test, and so does a listed entry that passes (the list must shrink).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url.hpp"

namespace tarnwick::url {
namespace {

// TARNWICK_SHARED_DIR and TARNWICK_SOURCE_DIR are macros supplied when the test is built; the
// fixtures are optional, and each test skips itself when its file is missing.
const std::filesystem::path kFixtures = std::filesystem::path(TARNWICK_SHARED_DIR) / "fixtures" / "wpt-url";
const std::filesystem::path kExpectations =
    std::filesystem::path(TARNWICK_SOURCE_DIR) / "tests" / "unit" / "url_wpt_expectations.txt";

using Json = nlohmann::json;

// A key readable in the expectations file: JSON strings with everything outside printable
// ASCII escaped.
std::string json_key(const Json& value) { return value.dump(-1, ' ', true); }

// seen is set when an entry in the data matches this line, so report() can flag lines that no
// longer match any entry.
struct Expectation {
    std::string reason;
    bool seen = false;
};

// Lines: "<suite> <input as JSON> <base as JSON or null> <reason>"; "#" starts a comment.
std::map<std::string, Expectation> load_expectations() {
    // Keys have the form "suite input base", with input and base written by json_key, so they
    // match the keys Checker::record builds from the fixture.
    std::map<std::string, Expectation> out;
    std::ifstream file(kExpectations);
    std::string line;
    int number = 0;
    // Reads either the literal null or one double-quoted JSON string starting at pos, stepping
    // over the character after each backslash so an escaped quote does not end the string; on
    // success pos moves past the value.
    const auto take_json = [](const std::string& text, std::size_t& pos) -> std::optional<Json> {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        std::size_t end = pos;
        if (text.compare(pos, 4, "null") == 0) {
            end = pos + 4;
        } else if (pos < text.size() && text[pos] == '"') {
            for (end = pos + 1; end < text.size() && text[end] != '"'; ++end) {
                if (text[end] == '\\') ++end;
            }
            ++end;
        } else {
            return std::nullopt;
        }
        // An unterminated string runs end one past the text, so it is refused here instead of
        // being handed to the JSON parser.
        if (end > text.size()) return std::nullopt;
        // The third argument turns off exceptions, so malformed JSON comes back as a discarded
        // value.
        auto value = Json::parse(text.substr(pos, end - pos), nullptr, false);
        pos = end;
        if (value.is_discarded()) return std::nullopt;
        return value;
    };
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        // The suite name runs up to the first space; in a line with no space the whole line is the
        // suite name and take_json then fails.
        const std::size_t space = line.find(' ');
        std::size_t pos = space == std::string::npos ? line.size() : space;
        const std::string suite = line.substr(0, pos);
        const auto input = take_json(line, pos);
        const auto base = take_json(line, pos);
        while (pos < line.size() && line[pos] == ' ') ++pos;
        const std::string reason = pos < line.size() ? line.substr(pos) : std::string();
        // A malformed line fails the test but is skipped, so every later line is still loaded and
        // checked.
        if (!input || !base || reason.empty()) {
            ADD_FAILURE() << kExpectations << ":" << number << " is not \"suite input base reason\"";
            continue;
        }
        // Both values are dumped again in canonical escaped form, so a line matches whichever
        // escapes it used; a repeated key keeps the reason from its last line.
        out[suite + ' ' + json_key(*input) + ' ' + json_key(*base)] = Expectation{reason};
    }
    return out;
}

// A missing file gives nullopt so the test can skip, but malformed JSON throws, because
// Json::parse is called with its default of raising exceptions.
std::optional<Json> load_fixture(const char* name) {
    std::ifstream file(kFixtures / name);
    if (!file) return std::nullopt;
    return Json::parse(file);
}

// Tallies each entry's outcome (a mismatch text, "" when it passed) against the expectations.
class Checker {
public:
    // Each Checker loads the whole expectations file and uses only the keys that start with its
    // own suite name.
    explicit Checker(const char* suite) : suite_(suite), expectations_(load_expectations()) {}

    // An empty mismatch counts as a pass; a passing entry that is still listed fails, as does a
    // failing entry that is not listed, and a must_pass entry fails even when it is listed.
    void record(const Json& input, const Json& base, const std::string& mismatch, bool must_pass) {
        ++total_;
        const std::string key = std::string(suite_) + ' ' + json_key(input) + ' ' + json_key(base);
        const auto listed = expectations_.find(key);
        if (listed != expectations_.end()) listed->second.seen = true;
        if (mismatch.empty()) {
            ++passed_;
            if (listed != expectations_.end()) {
                ADD_FAILURE() << "Passes now, remove it from the expectations: " << key;
            }
            return;
        }
        if (listed == expectations_.end()) {
            ADD_FAILURE() << "Fails: " << key << "\n  " << mismatch;
        } else if (must_pass) {
            ADD_FAILURE() << "Must pass and may not be listed: " << key << "\n  " << mismatch;
        }
    }

    // Call once, after every entry has been recorded; only then does an unseen line of this suite
    // really mean it is missing from the data.
    void report() {
        for (const auto& [key, expectation] : expectations_) {
            if (key.rfind(std::string(suite_) + ' ', 0) == 0 && !expectation.seen) {
                ADD_FAILURE() << "Listed but not in the data: " << key;
            }
        }
        std::cout << "[ WPT URL  ] " << suite_ << ": " << passed_ << " of " << total_ << " entries pass\n";
        ::testing::Test::RecordProperty(std::string(suite_) + "_passed", passed_);
        ::testing::Test::RecordProperty(std::string(suite_) + "_total", total_);
    }

private:
    const char* suite_;
    std::map<std::string, Expectation> expectations_;
    int total_ = 0;
    int passed_ = 0;
};

// Returns the scheme of text in lower case, or "" when there is none: leading bytes up to 0x20 are
// skipped, tabs and line breaks inside are ignored, and the first character must be a letter; for
// example " HT\tTP:x" gives "http", and "1a:" gives "".
std::string scheme_of(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size() && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    std::string scheme;
    for (std::size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return scheme;
        if (c == '\t' || c == '\n' || c == '\r') continue;
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && !(other && !scheme.empty())) return {};
        // OR-ing in 0x20 lowers an ASCII letter and leaves digits, "+", "-" and "." as they are,
        // since those already have that bit set.
        scheme.push_back(static_cast<char>(c | 0x20));
    }
    return {};
}

// Entries with these schemes may not be excused in the expectations file, whether they pass or
// fail.
bool is_must_pass_scheme(const std::string& scheme) {
    static const std::set<std::string> kSchemes = {"http", "https", "blob", "about", "data"};
    return kSchemes.count(scheme) != 0;
}

// Returns "" when the entry's outcome matches, otherwise a text naming each mismatch; a base that
// does not parse makes the input fail without being parsed, and a component is compared only if
// the entry lists it.
std::string check_entry(const Json& entry) {
    const std::string input = entry.at("input").get<std::string>();
    std::optional<Result<Url>> base;
    if (!entry.at("base").is_null()) base = parse(entry.at("base").get<std::string>());
    const bool base_failed = base && !base->has_value();
    const auto parsed =
        base_failed ? Result<Url>(fail("The base URL is not valid.")) : parse(input, base ? &base->value() : nullptr);
    if (entry.value("failure", false)) {
        return parsed ? "parsed as " + parsed->href() + " but must fail" : "";
    }
    if (!parsed) return "failed (" + parsed.error() + ") but must parse as " + entry.at("href").get<std::string>();
    const Url& url = *parsed;
    std::ostringstream mismatch;
    const auto expect = [&](const char* field, const std::string& actual) {
        if (!entry.contains(field)) return;
        const auto wanted = entry.at(field).get<std::string>();
        if (actual != wanted) mismatch << field << ": got " << Json(actual) << ", want " << Json(wanted) << "; ";
    };
    expect("href", url.href());
    expect("protocol", url.protocol());
    expect("username", url.username());
    expect("password", url.password());
    expect("host", url.host());
    expect("hostname", url.hostname());
    expect("port", url.port());
    expect("pathname", url.pathname());
    expect("search", url.search());
    expect("hash", url.hash());
    expect("origin", url.origin().serialize());
    return mismatch.str();
}

// Plain strings in the data are comments and are skipped; a failure entry must pass if its input
// or its base has a must-pass scheme, and any other entry must pass if its expected href does.
TEST(UrlWpt, UrlTestDataEveryEntryAndComponent) {
    const auto data = load_fixture("urltestdata.json");
    if (!data) GTEST_SKIP() << "No WPT URL data at " << kFixtures;
    Checker checker("urltestdata");
    for (const auto& entry : *data) {
        if (entry.is_string()) continue;
        bool must_pass = false;
        if (entry.value("failure", false)) {
            must_pass =
                is_must_pass_scheme(scheme_of(entry.at("input").get<std::string>())) ||
                (entry.at("base").is_string() && is_must_pass_scheme(scheme_of(entry.at("base").get<std::string>())));
        } else {
            must_pass = is_must_pass_scheme(scheme_of(entry.at("href").get<std::string>()));
        }
        checker.record(entry.at("input"), entry.at("base"), check_entry(entry), must_pass);
    }
    checker.report();
}

// As WPT reads toascii.json: the input is the host of "https://{input}/x".
TEST(UrlWpt, ToAsciiThroughTheHostParser) {
    const auto data = load_fixture("toascii.json");
    if (!data) GTEST_SKIP() << "No WPT URL data at " << kFixtures;
    Checker checker("toascii-host");
    for (const auto& entry : *data) {
        if (entry.is_string()) continue;
        const auto input = entry.at("input").get<std::string>();
        const auto parsed = parse("https://" + input + "/x");
        std::string mismatch;
        if (entry.at("output").is_null()) {
            if (parsed) mismatch = "parsed with host " + parsed->host() + " but must fail";
        } else {
            const auto output = entry.at("output").get<std::string>();
            if (!parsed) {
                mismatch = "failed (" + parsed.error() + ") but must give " + output;
            } else if (parsed->host() != output || parsed->hostname() != output || parsed->pathname() != "/x" ||
                       parsed->href() != "https://" + output + "/x") {
                mismatch = "gave " + parsed->href() + ", want https://" + output + "/x";
            }
        }
        // The base is always null here, so expectation lines for this suite must give null as
        // their base.
        checker.record(entry.at("input"), Json(nullptr), mismatch, false);
    }
    checker.report();
}

// The same cases straight through domain_to_ascii, which does not percent-decode.
TEST(UrlWpt, ToAsciiThroughDomainToAscii) {
    const auto data = load_fixture("toascii.json");
    if (!data) GTEST_SKIP() << "No WPT URL data at " << kFixtures;
    Checker checker("toascii-domain");
    for (const auto& entry : *data) {
        if (entry.is_string()) continue;
        const auto ascii = domain_to_ascii(entry.at("input").get<std::string>());
        std::string mismatch;
        if (entry.at("output").is_null()) {
            if (ascii) mismatch = "gave " + *ascii + " but must fail";
        } else if (!ascii) {
            mismatch = "failed (" + ascii.error() + ") but must give " + entry.at("output").get<std::string>();
        } else if (*ascii != entry.at("output").get<std::string>()) {
            mismatch = "gave " + *ascii + ", want " + entry.at("output").get<std::string>();
        }
        checker.record(entry.at("input"), Json(nullptr), mismatch, false);
    }
    checker.report();
}

}  // namespace
}  // namespace tarnwick::url
