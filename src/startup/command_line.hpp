// What the command line asks of this launch, read before anything of the desktop starts: help
// and the version need no display, and a mistyped option must not start or raise the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::command_line {

enum class Request : unsigned char {
    run,      // start the shell (or hand the launch to the running one)
    help,     // print the usage and leave
    version,  // print the version and leave
    refused,  // an option or argument the shell does not take: print the error and leave
};

struct Reading {
    Request request = Request::run;
    std::string error;  // refused only: one line naming what was not understood
};

// The process's status after help or the version, and after a refused command line (the
// conventional status for a usage error).
inline constexpr int kUsageErrorStatus = 2;

// Reads the arguments after the program name. "--hidden" (launch at login) is the one option
// a running shell takes; "--help" ("-h") and "--version" win over everything else, in the
// order given, unless something before them was already refused.
Reading read(const std::vector<std::string>& args);

// The usage text, ending with a line feed. `program` is the name the user typed.
std::string usage(std::string_view program);

// "Tarnwick App 0.3.4 (pilot)" and a line feed.
std::string version_text();

// The refusal as printed on standard error: the error, then where to find the usage.
std::string refusal_text(std::string_view program, const std::string& error);

}  // namespace tarnwick::command_line
