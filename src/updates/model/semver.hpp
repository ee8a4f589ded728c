// Semantic versions (SemVer 2.0.0): reading them strictly and ordering them by precedence, so
// the updater offers a release only when it is really newer than the running shell.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::semver {

struct Version {
    std::string major;  // numeric identifiers kept as text: any length compares correctly
    std::string minor;
    std::string patch;
    std::vector<std::string> prerelease;  // empty: a normal version
    std::string build;                    // ignored by precedence
};

// "1.2.3", "1.2.3-rc.1+build.5"; no leading "v", no leading zeros in numbers.
std::optional<Version> parse(std::string_view text);

// Precedence: build metadata is ignored; a pre-release comes before its normal version.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace tarnwick::semver
