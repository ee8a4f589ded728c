/*
 * Tests how the launcher's argument list is read into a request to run, show help, show the
 * version or refuse, and which texts are printed for each. The arguments are scanned in order, and
 * the first help, version or unrecognised one decides the outcome. Later arguments are then never
 * looked at, and a repeated --hidden is harmless.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/command_line.hpp"

namespace tarnwick::command_line {
namespace {

TEST(CommandLine, ReadsTheOneOptionAndRefusesEverythingElse) {
    struct Case {
        std::vector<std::string> args;
        Request request;
        std::string error;
    };
    // An unrecognised option is quoted in the error and cut to 64 characters followed by '...', so
    // a 100-character option keeps "--" and 62 x's.
    const std::vector<Case> cases{
        {{}, Request::run, ""},
        {{"--hidden"}, Request::run, ""},
        {{"--hidden", "--hidden"}, Request::run, ""},
        {{"--help"}, Request::help, ""},
        {{"-h"}, Request::help, ""},
        {{"--version"}, Request::version, ""},
        {{"--hidden", "--version", "--bogus"}, Request::version, ""},
        {{"--bogus"}, Request::refused, "unknown option '--bogus'"},
        {{"--bogus", "--help"}, Request::refused, "unknown option '--bogus'"},
        {{"--hidden=yes"}, Request::refused, "unknown option '--hidden=yes'"},
        {{"-"}, Request::refused, "unknown option '-'"},
        {{"--"}, Request::refused, "unknown option '--'"},
        {{"https://example.test/"}, Request::refused, "unexpected argument 'https://example.test/'"},
        {{""}, Request::refused, "unexpected argument ''"},
        // What the terminal would be told to do is shown, not done.
        {{"--\x1b]0;x\x07"}, Request::refused, "unknown option '--?]0;x?'"},
        {{"--" + std::string(100, 'x')}, Request::refused, "unknown option '--" + std::string(62, 'x') + "...'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // read takes the whole list at once and returns both the request and an error text, which
        // is empty unless the request is refused.
        const Reading reading = read(c.args);
        EXPECT_EQ(reading.request, c.request);
        EXPECT_EQ(reading.error, c.error);
    }
}

TEST(CommandLine, TextsNameTheProgramTheVersionAndTheWayOut) {
    EXPECT_EQ(version_text(), "Tarnwick App 0.3.4 (pilot)\n");
    const std::string help = usage("tarnwick");
    EXPECT_TRUE(help.starts_with("Usage: tarnwick [--hidden]\n")) << help;
    for (const char* option : {"--hidden", "--help", "--version"}) EXPECT_NE(help.find(option), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
    // The refusal puts the program name first and ends by pointing at --help, each line ending in
    // a newline.
    EXPECT_EQ(refusal_text("tarnwick", "unknown option '--bogus'"),
              "tarnwick: unknown option '--bogus'\nTry 'tarnwick --help' for the options.\n");
}

}  // namespace
}  // namespace tarnwick::command_line
