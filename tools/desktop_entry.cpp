// Writes the shell's desktop entry for a program path to standard output, so the install
// scripts and the build install the same entry the shell itself writes for a login start.
//
//   desktop_entry launcher|login PROGRAM_PATH
#include <cstdio>
#include <string_view>

#include "platform/linux/desktop_entry.hpp"

int main(int argc, char** argv) {
    using tarnwick::platform::desktop_entry::Kind;
    if (argc != 3 || (std::string_view(argv[1]) != "launcher" && std::string_view(argv[1]) != "login")) {
        std::fprintf(stderr, "usage: %s launcher|login PROGRAM_PATH\n", argv[0]);
        return 2;
    }
    const Kind kind = std::string_view(argv[1]) == "login" ? Kind::login : Kind::launcher;
    const auto entry = tarnwick::platform::desktop_entry::entry(kind, argv[2]);
    if (!entry) {
        std::fprintf(stderr, "%s\n", entry.error().c_str());
        return 1;
    }
    return std::fwrite(entry->data(), 1, entry->size(), stdout) == entry->size() && std::fflush(stdout) == 0 ? 0 : 1;
}
