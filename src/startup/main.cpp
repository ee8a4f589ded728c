#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "platform/gtk/gtk_desktop.hpp"
#include "startup/run.hpp"

int main(int argc, char** argv) {
    tarnwick::log::mark("main");
    tarnwick::gtk::GtkDesktop desktop(argc, argv);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return tarnwick::run(desktop, std::move(args));
}
