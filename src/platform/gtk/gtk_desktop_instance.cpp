// One instance per session and the restart into a fresh process: both hinge on the
// application's name on the session bus.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.hpp"
#include "platform/gtk/gtk_desktop.hpp"

namespace tarnwick::gtk {

namespace {

// Every descriptor we hold (the bus connection, the X connection, WebKit's sockets) must close on
// exec: a bus socket that lived on would keep our name and turn the fresh process into a second
// instance of itself.
void close_descriptors_on_exec() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;
    const int own = dirfd(fds);
    while (const dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < 3 || fd == own) continue;
        const int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(fds);
}

}  // namespace

void GtkDesktop::restart(std::function<void()> exec_failed) {
    assert_main_thread();
    ending_ = true;
    close_queue(*queue_);
    deliver_exit_once();
    release_bus_name();
    std::fflush(nullptr);
    close_descriptors_on_exec();

    std::vector<std::string> copies = argv_;
    if (copies.empty()) copies.emplace_back("tarnwick");
    std::vector<char*> args;
    for (auto& arg : copies) args.push_back(arg.data());
    args.push_back(nullptr);
    // The path read at start names the program file as installed now, so a restart after an
    // update runs the new program; /proc/self/exe would run the replaced one again.
    if (!exe_path_.empty()) execv(exe_path_.c_str(), args.data());
    // The program that runs now is still whole (its file stays open to the kernel), so it
    // starts again, once the caller has put back what the new program was to replace.
    if (exec_failed) exec_failed();
    execv("/proc/self/exe", args.data());
    const int error = errno;
    std::fprintf(stderr, "tarnwick: the program could not be started again (%s).\n", std::strerror(error));
    exit_code_ = 1;
    g_application_quit(as<GApplication>(app_.get()));
}

void GtkDesktop::release_bus_name() {
    GDBusConnection* bus = g_application_get_dbus_connection(as<GApplication>(app_.get()));
    if (bus == nullptr) return;
    // Synchronous, so the bus has let the name go before the new process asks for it.
    OwnedError error;
    auto reply = Owned<GVariant>::adopt(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", app_id_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
}

void GtkDesktop::on_second_instance(std::function<void(const std::vector<std::string>& args)> handler) {
    assert_main_thread();
    second_instance_ = std::move(handler);
    if (registered_) return;
    registered_ = true;
    GApplication* app = as<GApplication>(app_.get());
    OwnedError error;
    if (g_application_register(app, nullptr, error.out()) == FALSE) {
        // No usable session bus: better one unguarded instance than none at all.
        std::fprintf(stderr, "tarnwick: the single-instance guard is off (%s).\n",
                     message_of(error, "no session bus").c_str());
        g_application_set_flags(
            app, static_cast<GApplicationFlags>(g_application_get_flags(app) | G_APPLICATION_NON_UNIQUE));
        return;
    }
    // Without a session bus GApplication registers anyway and quietly runs unguarded: say so, or
    // a second launch would start a second shell with nobody knowing why.
    if (g_application_get_dbus_connection(app) == nullptr) {
        std::fprintf(stderr, "tarnwick: the single-instance guard is off (no session bus).\n");
        return;
    }
    // Registering starts GTK and claims the name on the session bus.
    log::mark("single-instance guard registered");
    if (g_application_get_is_remote(app) == FALSE) return;
    // Another instance owns the name: hand it our arguments ("--hidden" included; the running
    // instance decides what they mean) and leave without starting anything of our own.
    std::vector<std::string> copies = argv_;
    std::vector<char*> args;
    for (auto& arg : copies) args.push_back(arg.data());
    args.push_back(nullptr);
    (void)g_application_run(app, static_cast<int>(copies.size()), args.data());
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace tarnwick::gtk
