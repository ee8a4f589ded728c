// The compiled release-channel trust of this build.
#pragma once

#include <string>

#include "core/result.hpp"
#include "updates/model/trust_document.hpp"

namespace tarnwick::updates {

// The update host that serves both the release documents and the archives.
inline constexpr const char* kUpdateHost = "updates.tarnwick.io";

// The host this build checks: kUpdateHost, or in a dev build its local stand-in when one is set.
std::string update_host();

// The trust document compiled into this build: the four channels, of which only this build's
// channel is approved, with the compiled updater key, the platform's feed path on the update
// host and that host as the one artifact origin.
std::string compiled_trust_document();

// The document validated for the compiled channel, read afresh on every call: a build can never
// act on a trust other than the one it carries.
Result<ValidatedTrust> compiled_trust();

// Whether updates can run at all in this build (enables the menu's "Check for Updates…").
bool configured();

}  // namespace tarnwick::updates
