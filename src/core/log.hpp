// Terse diagnostic lines on standard error, written only when TARNWICK_LOG=1 is set, so the
// end-to-end tests can see what the shell did without the shell ever logging page content.
//
// Start-up marks, written only when TARNWICK_MARKS=1 is set: "tarnwick-mark <seconds since the
// epoch> <what>", stamped with the system (wall) clock so that the lines match times taken outside
// the process (bench/startup.sh --breakdown reads them beside the fixture server's own). Off, a
// mark costs one check. A mark names a step, never page content: a URL is written without its
// query and fragment.
#pragma once

#include <string_view>

namespace tarnwick::log {

bool enabled();
void line(std::string_view text);

bool marks_enabled();
void mark(std::string_view what);
// The same, followed by a space and the URL up to its query or fragment.
void mark(std::string_view what, std::string_view url);

}  // namespace tarnwick::log
