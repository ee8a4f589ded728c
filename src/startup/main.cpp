#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "startup/command_line.hpp"
#include "startup/run.hpp"
#include "updates/updates.hpp"

namespace {

std::string program_name(int argc, char** argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return "tarnwick";
    const std::string path = argv[0];
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int print(std::FILE* stream, const std::string& text, int status) {
    std::fputs(text.c_str(), stream);
    // A closed or full stdout (tarnwick --help | head -0) must not pass for success.
    if (std::fflush(stream) != 0 && status == 0) return 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tarnwick::log::mark("main");
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Read before the desktop exists: help and the version work without a display or a session
    // bus, and a refused command line neither starts a shell nor raises the running one.
    namespace cli = tarnwick::command_line;
    const cli::Reading reading = cli::read(args);
    const std::string program = program_name(argc, argv);
    switch (reading.request) {
        case cli::Request::help:
            return print(stdout, cli::usage(program), 0);
        case cli::Request::version:
            return print(stdout, cli::version_text(), 0);
        case cli::Request::refused:
            return print(stderr, cli::refusal_text(program, reading.error), cli::kUsageErrorStatus);
        case cli::Request::run:
            break;
    }
    // Before the desktop reads the program's own path, which it keeps for login entries and
    // restarts: the start that repairs an interrupted install moves the tree it runs from.
    tarnwick::updates::repair_before_start();
    tarnwick::gtk::GtkDesktop desktop(argc, argv);
    return tarnwick::run(desktop, std::move(args));
}
