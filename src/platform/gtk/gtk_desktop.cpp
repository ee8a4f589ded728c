#include "platform/gtk/gtk_desktop.hpp"

#include <glib-unix.h>

#include <csignal>
#include <utility>

#include "core/log.hpp"
#include "core/thread.hpp"
#include "core/thread_check.hpp"
#include "generated/build_settings.hpp"
#include "platform/gtk/autostart.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/start_failure.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/os_text.hpp"
#include "platform/update_values.hpp"

namespace tarnwick::gtk {

namespace {

class GtkExitRequest final : public platform::ExitRequest {
public:
    explicit GtkExitRequest(std::optional<int> code) : code_(code) {}
    void prevent() override { prevented_ = true; }
    [[nodiscard]] std::optional<int> code() const override { return code_; }
    [[nodiscard]] bool prevented() const { return prevented_; }

private:
    std::optional<int> code_;
    bool prevented_ = false;
};

platform::Facts read_facts() {
    platform::Facts facts;
    facts.platform = "linux";
    facts.architecture = platform::build_architecture();
    // Validated values from os-release and uname only: the text goes into diagnostics users paste.
    facts.os_text = platform::read_linux_os_text();
    facts.webkit_version = std::to_string(webkit_get_major_version()) + "." +
                           std::to_string(webkit_get_minor_version()) + "." +
                           std::to_string(webkit_get_micro_version());
    return facts;
}

std::string resolve_program() {
    OwnedError error;
    OwnedText target = OwnedText::adopt(g_file_read_link("/proc/self/exe", error.out()));
    return target ? std::string(target.get()) : std::string();
}

// The folder holding hicolor/<size>/apps/tarnwick.png: icons/ beside the program in the build
// tree, share/icons above bin/ once installed. Empty when neither exists: the theme may still
// have the icon.
std::string find_icon_theme_dir(const std::string& program) {
    if (program.empty()) return {};
    OwnedText folder = OwnedText::adopt(g_path_get_dirname(program.c_str()));
    for (const char* relative : {"icons", "../share/icons"}) {
        OwnedText candidate = OwnedText::adopt(g_build_filename(folder.get(), relative, nullptr));
        OwnedText hicolor = OwnedText::adopt(g_build_filename(candidate.get(), "hicolor", nullptr));
        if (g_file_test(hicolor.get(), G_FILE_TEST_IS_DIR) != FALSE) {
            OwnedText canonical = OwnedText::adopt(g_canonicalize_filename(candidate.get(), nullptr));
            return canonical.get();
        }
    }
    return {};
}

}  // namespace

// The C entry points GLib calls on the main thread.
struct DesktopCallbacks {
    static gint command_line(GApplication* /*app*/, GApplicationCommandLine* line, gpointer data) {
        return static_cast<GtkDesktop*>(data)->command_line(line);
    }

    static void activate(GApplication* /*app*/, gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        if (self->started_ && !self->ending_) self->deliver(platform::LoopEventKind::Reopen);
    }

    // The system ends the program (log-out, shut-down, kill): not an exit request. The clean-up
    // runs, then the loop ends and run() returns 0.
    static gboolean terminate(gpointer data) {
        auto* self = static_cast<GtkDesktop*>(data);
        // Only the start-failure box is up: nothing was set up that a clean-up could end.
        if (self->start_failed_) std::_Exit(kFatalStatus);
        if (self->exit_delivered_) return G_SOURCE_CONTINUE;
        self->ending_ = true;
        close_queue(*self->queue_);
        self->deliver_exit_once();
        self->exit_code_ = 0;
        g_application_quit(as<GApplication>(self->app_.get()));
        return G_SOURCE_CONTINUE;
    }
};

GtkDesktop::GtkDesktop(int argc, char** argv) : schemes_(std::make_shared<SchemeTable>()) {
    // The thread that makes the desktop is the main thread: owning the default context from now
    // on is what lets every entry point check its caller, before the loop runs as well.
    if (g_main_context_acquire(g_main_context_default()) == FALSE) {
        fatal("Tarnwick configuration must validate: the main loop belongs to another thread.");
    }
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) argv_.emplace_back(argv[i]);
    exe_path_ = resolve_program();
    app_id_ = std::string(build::kIdentifierBase) + "." + build::kChannel;
    if (g_application_id_is_valid(app_id_.c_str()) == FALSE) {
        fatal("Tarnwick configuration must validate: the application identifier is not valid.");
    }
    app_ = Owned<GtkApplication>::adopt(gtk_application_new(app_id_.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    connect(app_.get(), "command-line", &DesktopCallbacks::command_line, this);
    connect(app_.get(), "activate", &DesktopCallbacks::activate, this);
    facts_ = read_facts();
    // The name the desktop shows for the running program (the launcher entry's Name).
    g_set_application_name("Tarnwick App");
    icon_theme_dir_ = find_icon_theme_dir(exe_path_);
    tray_ = std::make_unique<TrayIndicator>("tarnwick", icon_theme_dir_);
}

GtkDesktop::~GtkDesktop() {
    close_queue(*queue_);
    for (const guint source : signal_sources_) g_source_remove(source);
    std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows;
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        windows.swap(windows_);
    }
    for (auto& [label, window] : windows) {
        if (window->alive()) (void)window->close();
    }
    windows.clear();
    contexts_.clear();
    g_signal_handlers_disconnect_matched(app_.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    app_.reset();
    g_main_context_release(g_main_context_default());
}

int GtkDesktop::run(Setup setup, LoopHandler handler) {
    assert_main_thread();
    setup_ = std::move(setup);
    handler_ = std::move(handler);
    GApplication* app = as<GApplication>(app_.get());
    if (!registered_) {
        // Nobody asked for the single-instance guard: this process stands on its own.
        g_application_set_flags(
            app, static_cast<GApplicationFlags>(g_application_get_flags(app) | G_APPLICATION_NON_UNIQUE));
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        signal_sources_.push_back(g_unix_signal_add(signal, &DesktopCallbacks::terminate, this));
    }
    // Held, the application does not end by itself when its last window closes: the shell decides.
    g_application_hold(app);
    std::vector<std::string> copies = argv_;
    std::vector<char*> args;
    for (auto& arg : copies) args.push_back(arg.data());
    args.push_back(nullptr);
    log::mark("loop starting");
    const int status = g_application_run(app, static_cast<int>(copies.size()), args.data());
    g_application_release(app);

    ending_ = true;
    close_queue(*queue_);
    for (const guint source : signal_sources_) g_source_remove(source);
    signal_sources_.clear();
    if (!started_) return status != 0 ? status : 1;  // the launch never reached its setup
    deliver_exit_once();
    return exit_code_;
}

int GtkDesktop::command_line(GApplicationCommandLine* line) {
    int argc = 0;
    gchar** raw = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(raw[i]);  // without the program name
    g_strfreev(raw);

    if (!started_ && g_application_command_line_get_is_remote(line) == FALSE) {
        // Our own launch: the loop is ready.
        started_ = true;
        log::mark("application started");
        // GTK is up now (the application's startup has run): every window gets our icon.
        if (!icon_theme_dir_.empty()) {
            gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_theme_dir_.c_str());
        }
        gtk_window_set_default_icon_name("tarnwick");
        // Only the first instance gets here, so no other shell is writing the entry meanwhile.
        remove_autostart_temporaries(app_id_);
        if (setup_) {
            const auto done = setup_();
            if (!done) {
                fail_start(done.error());
                return 0;
            }
            log::mark("setup done");
        }
        deliver(platform::LoopEventKind::Ready);
        return 0;
    }
    if (second_instance_ && !ending_) second_instance_(args);
    return 0;
}

void GtkDesktop::fail_start(const std::string& reason) {
    // The Exit clean-up does not run: nothing was set up that it could clean. What setup made
    // before it failed is taken down, so none of it runs behind the box.
    start_failed_ = true;
    ending_ = true;
    close_queue(*queue_);
    handler_ = nullptr;
    second_instance_ = nullptr;
    std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows;
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        windows.swap(windows_);
    }
    for (auto& [label, window] : windows) {
        if (window->alive()) (void)window->close();
    }
    end_failed_start(reason);
}

void GtkDesktop::deliver(platform::LoopEventKind kind, platform::ExitRequest* request) {
    if (handler_) handler_(platform::LoopEvent{kind, request});
}

void GtkDesktop::request_exit(int code) {
    (void)run_on_main_thread(
        is_main_thread(), [this](std::function<void()> task) { return post(std::move(task)); },
        [this, code] { ask_exit(code); });
}

void GtkDesktop::ask_exit(std::optional<int> code) {
    assert_main_thread();
    if (ending_) return;
    GtkExitRequest request(code);
    deliver(platform::LoopEventKind::ExitRequested, &request);
    if (request.prevented() || ending_) return;
    end_loop(code.value_or(0));
}

void GtkDesktop::end_loop(int code) {
    ending_ = true;
    exit_code_ = code;
    close_queue(*queue_);
    g_application_quit(as<GApplication>(app_.get()));
}

void GtkDesktop::deliver_exit_once() {
    if (exit_delivered_) return;
    exit_delivered_ = true;
    deliver(platform::LoopEventKind::Exit);
}

}  // namespace tarnwick::gtk
