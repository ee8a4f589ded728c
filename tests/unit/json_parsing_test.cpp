// The strict reader against a public JSON parsing test suite, one input text a file:
// every "y_" text is accepted unless json_parsing_expectations.txt lists it as refused on
// purpose, every "n_" text is refused, and every "i_" text (left to the parser by the standard)
// gets the choice recorded in the expectations file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tarnwick::json {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(TARNWICK_SHARED_DIR) / "fixtures" / "json-parsing";
const std::filesystem::path kExpectations =
    std::filesystem::path(TARNWICK_SOURCE_DIR) / "tests" / "unit" / "json_parsing_expectations.txt";

struct Expectation {
    bool accept = false;
    std::string reason;
    bool seen = false;
};

// Lines: "<file> accept|refuse <reason>"; "#" starts a comment.
std::map<std::string, Expectation> load_expectations() {
    std::map<std::string, Expectation> out;
    std::ifstream file(kExpectations);
    if (!file) ADD_FAILURE() << "Cannot read " << kExpectations;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        std::string choice;
        std::string reason;
        fields >> name >> choice;
        std::getline(fields >> std::ws, reason);
        if ((choice != "accept" && choice != "refuse") || reason.empty() || out.count(name) != 0) {
            ADD_FAILURE() << kExpectations << ":" << number << " is not \"file accept|refuse reason\" (once a file)";
            continue;
        }
        out[name] = Expectation{choice == "accept", reason};
    }
    return out;
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(JsonParsingSuite, EveryFileGetsItsExpectedVerdict) {
    if (!std::filesystem::is_directory(kFixtures)) GTEST_SKIP() << "No JSON parsing files at " << kFixtures;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "No .json files in " << kFixtures;

    auto expectations = load_expectations();
    std::map<char, int> counts;
    int refused_on_purpose = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const char kind = name[0];
        const auto parsed = parse_strict(read_bytes(path));
        const std::string verdict = parsed ? "accepted" : "refused (" + parsed.error() + ")";
        const auto listed = expectations.find(name);
        if (listed != expectations.end()) listed->second.seen = true;
        ++counts[kind];
        switch (kind) {
            case 'y':
                if (listed == expectations.end()) {
                    EXPECT_TRUE(parsed) << name << " must be accepted: " << verdict;
                } else if (listed->second.accept) {
                    ADD_FAILURE() << name << ": list only the y_ files refused on purpose";
                } else {
                    EXPECT_FALSE(parsed) << name << " is listed as refused (" << listed->second.reason
                                         << ") but was accepted";
                    ++refused_on_purpose;
                }
                break;
            case 'n':
                EXPECT_FALSE(parsed) << name << " must be refused";
                EXPECT_EQ(listed, expectations.end()) << name << ": n_ files are always refused and not listed";
                break;
            case 'i':
                if (listed == expectations.end()) {
                    ADD_FAILURE() << name << " has no recorded choice; it was " << verdict;
                } else {
                    EXPECT_EQ(static_cast<bool>(parsed), listed->second.accept)
                        << name << " is recorded as " << (listed->second.accept ? "accepted" : "refused") << " ("
                        << listed->second.reason << ") but was " << verdict;
                }
                break;
            default:
                ADD_FAILURE() << "Unknown kind of file: " << name;
        }
    }
    for (const auto& [name, expectation] : expectations) {
        EXPECT_TRUE(expectation.seen) << "Listed but not in the data: " << name;
    }
    std::cout << "[ JSON     ] " << counts['y'] << " y_ (" << refused_on_purpose << " refused on purpose), "
              << counts['n'] << " n_, " << counts['i'] << " i_ files\n";
}

}  // namespace
}  // namespace tarnwick::json
