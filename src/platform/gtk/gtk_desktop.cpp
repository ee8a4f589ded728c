#include "platform/gtk/gtk_desktop.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/log.hpp"
#include "core/thread.hpp"
#include "generated/build_settings.hpp"
#include "platform/gtk/accelerator.hpp"
#include "platform/gtk/app_menu.hpp"
#include "platform/gtk/autostart.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/keyfile_defaults.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/os_text.hpp"
#include "platform/update_values.hpp"

namespace tarnwick::gtk {

bool on_main_thread() noexcept { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void assert_main_thread(const char* where) noexcept {
    if (on_main_thread()) return;
    std::fprintf(stderr, "tarnwick: %s was called off the main thread.\n", where);
    std::fflush(stderr);
    std::abort();
}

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

// Drops every queued task; later posts are refused. The tasks are destroyed outside the lock, as
// their captures may post (and be refused) while they go.
void close_queue(PostQueue& queue) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.closed = true;
        dropped.swap(queue.tasks);
    }
}

void delete_queue_ref(gpointer data) { delete static_cast<std::shared_ptr<PostQueue>*>(data); }

// Runs the tasks that were queued when it started, one at a time; work they post waits for the
// next turn of the loop, so a task that posts itself cannot starve everything else.
gboolean drain_queue(gpointer data) {
    PostQueue& queue = **static_cast<std::shared_ptr<PostQueue>*>(data);
    std::size_t budget = 0;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        budget = queue.tasks.size();
    }
    for (; budget > 0; --budget) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(queue.mutex);
            if (queue.closed || queue.tasks.empty()) break;
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        task();
    }
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.closed || queue.tasks.empty()) {
        queue.wakeup_pending = false;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// A timer's task; it shares the post queue only to know whether the loop has ended.
struct DelayedTask {
    std::shared_ptr<PostQueue> queue;
    std::function<void()> task;
};

gboolean run_delayed(gpointer data) {
    auto* delayed = static_cast<DelayedTask*>(data);
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(delayed->queue->mutex);
        closed = delayed->queue->closed;
    }
    if (!closed && delayed->task) delayed->task();
    return G_SOURCE_REMOVE;
}

void delete_delayed(gpointer data) { delete static_cast<DelayedTask*>(data); }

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

bool GtkDesktop::is_main_thread() const { return on_main_thread(); }

bool GtkDesktop::post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->closed) return false;
    if (!task) return true;
    queue_->tasks.push_back(std::move(task));
    if (!queue_->wakeup_pending) {
        queue_->wakeup_pending = true;
        // g_idle_add_full is safe from any thread and wakes the main context if it sleeps. Default
        // priority, not idle: a page's answer posted here must not lose to a timer (the challenge
        // watchdog runs at default priority) or to redraws while the window is busy.
        g_idle_add_full(G_PRIORITY_DEFAULT, &drain_queue, new std::shared_ptr<PostQueue>(queue_), &delete_queue_ref);
    }
    return true;
}

bool GtkDesktop::post_delayed(std::chrono::nanoseconds delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        if (queue_->closed) return false;
    }
    // Whole milliseconds, rounded up: a timer never fires early. Zero still waits for the loop.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds(0)));
    const auto interval = static_cast<guint>(std::min<std::chrono::milliseconds::rep>(millis.count(), G_MAXUINT));
    // Safe from any thread, like g_idle_add_full.
    g_timeout_add_full(G_PRIORITY_DEFAULT, interval, &run_delayed, new DelayedTask{queue_, std::move(task)},
                       &delete_delayed);
    return true;
}

int GtkDesktop::run(Setup setup, LoopHandler handler) {
    assert_main_thread("Desktop::run");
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
        if (setup_) {
            const auto done = setup_();
            // The Exit clean-up does not run: nothing was set up that it could clean.
            if (!done) fatal("Failed to setup app: " + done.error());
            log::mark("setup done");
        }
        deliver(platform::LoopEventKind::Ready);
        return 0;
    }
    if (second_instance_ && !ending_) second_instance_(args);
    return 0;
}

void GtkDesktop::deliver(platform::LoopEventKind kind, platform::ExitRequest* request) {
    if (handler_) handler_(platform::LoopEvent{kind, request});
}

void GtkDesktop::request_exit(int code) {
    if (is_main_thread()) {
        ask_exit(code);
        return;
    }
    (void)post([this, code] { ask_exit(code); });
}

void GtkDesktop::ask_exit(std::optional<int> code) {
    assert_main_thread("Desktop::request_exit");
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

void GtkDesktop::restart(std::function<void()> exec_failed) {
    assert_main_thread("Desktop::restart");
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

void GtkDesktop::set_dock_visible(bool visible) { dock_visible_.store(visible ? 1 : 0); }

std::shared_ptr<platform::Window> GtkDesktop::window(std::string_view label) {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->alive()) return nullptr;
    return found->second;
}

Result<WebKitWebContext*> GtkDesktop::context_for(const std::array<std::uint8_t, 16>& store_id) {
    const auto found = contexts_.find(store_id);
    if (found != contexts_.end()) return found->second.get();
    auto made = make_web_context(app_id_, store_id);
    if (!made) return fail(made.error());
    WebKitWebContext* context = made->get();
    attach_schemes(context);
    GtkWebWindow::refuse_unclaimed_downloads(context);
    contexts_.emplace(store_id, std::move(*made));
    return context;
}

void GtkDesktop::attach_schemes(WebKitWebContext* context) {
    for (const auto& [scheme, handler] : schemes_->handlers) answer_scheme(context, scheme, schemes_);
}

Result<std::shared_ptr<platform::Window>> GtkDesktop::create_main_window(const platform::MainWindowOptions& options) {
    assert_main_thread("Desktop::create_main_window");
    return create_window(options, navigation_rules_);
}

Result<std::shared_ptr<platform::Window>> GtkDesktop::create_local_window(const platform::MainWindowOptions& options) {
    assert_main_thread("Desktop::create_local_window");
    return create_window(options, nullptr);
}

platform::AppMenu& GtkDesktop::app_menu() {
    assert_main_thread("Desktop::app_menu");
    if (!app_menu_) app_menu_ = std::make_unique<GtkAppMenu>(app_.get());
    return *app_menu_;
}

Result<std::shared_ptr<platform::Window>> GtkDesktop::create_window(const platform::MainWindowOptions& options,
                                                                    std::shared_ptr<ContentRuleStore> rules) {
    if (options.label.empty()) return fail("A window needs a label.");
    if (window(options.label)) return fail("A window with this label already exists.");
    auto context = context_for(options.data_store_id);
    if (!context) return fail(context.error());
    auto made = GtkWebWindow::create(app_.get(), *context, options, page_scripts_, std::move(rules),
                                     [this](const std::string& label) { window_gone(label); });
    if (!made) return fail(made.error());
    (*made)->set_document_factory([this](WebKitWebView* opener, const platform::DocumentWindowOptions& asked) {
        return create_document_window(opener, asked);
    });
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        windows_[options.label] = *made;
    }
    return std::shared_ptr<platform::Window>(*made);
}

Result<std::shared_ptr<GtkWebWindow>> GtkDesktop::create_document_window(
    WebKitWebView* opener, const platform::DocumentWindowOptions& options) {
    assert_main_thread("Desktop::create_document_window");
    if (options.label.empty()) return fail("A window needs a label.");
    if (window(options.label)) return fail("A window with this label already exists.");
    auto made = GtkWebWindow::create_document(app_.get(), opener, options, page_scripts_,
                                              [this](const std::string& label) { window_gone(label); });
    if (!made) return made;
    std::lock_guard<std::mutex> lock(windows_mutex_);
    windows_[options.label] = *made;
    return made;
}

std::optional<std::string> GtkDesktop::cache_directory() const {
    const gchar* base = g_get_user_cache_dir();
    if (base == nullptr || g_path_is_absolute(base) == FALSE) return std::nullopt;
    OwnedText folder = OwnedText::adopt(g_build_filename(base, app_id_.c_str(), nullptr));
    return std::string(folder.get());
}

void GtkDesktop::window_gone(const std::string& label) {
    bool none_left = false;
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        const auto found = windows_.find(label);
        if (found != windows_.end() && !found->second->alive()) windows_.erase(found);
        none_left = windows_.empty();
    }
    if (!none_left || ending_) return;
    // Asked on a later turn of the loop, not inside GTK's destroy handling; by then a new window
    // may have opened, and then nothing is asked.
    (void)post([this] {
        {
            std::lock_guard<std::mutex> lock(windows_mutex_);
            if (!windows_.empty()) return;
        }
        ask_exit(std::nullopt);
    });
}

Result<void> GtkDesktop::write_clipboard(const std::string& text) {
    assert_main_thread("Desktop::write_clipboard");
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* clipboard = display != nullptr ? gtk_clipboard_get_default(display) : nullptr;
    if (clipboard == nullptr) return fail("The clipboard is unavailable.");
    // Set, not stored: while the shell runs it serves the text itself. gtk_clipboard_store would
    // wait for a clipboard manager in a nested main loop (up to 10 s), running page calls and
    // menu actions inside this one. set_text marks the text storable, so GTK still hands it to
    // the manager when the application ends.
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return {};
}

Result<void> GtkDesktop::open_in_browser(const std::string& url) {
    OwnedError error;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()) == FALSE) {
        return fail("No browser could be started for the link.");
    }
    return {};
}

Result<void> GtkDesktop::set_launch_at_login(bool enabled) {
    if (enabled && exe_path_.empty()) return fail("The program's own path is unknown.");
    return set_autostart(app_id_, exe_path_, enabled);
}

Result<bool> GtkDesktop::launch_at_login() { return autostart_enabled(app_id_); }

std::optional<std::string> GtkDesktop::config_directory() const { return gtk::config_directory(app_id_); }

void GtkDesktop::on_second_instance(std::function<void(const std::vector<std::string>& args)> handler) {
    assert_main_thread("Desktop::on_second_instance");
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

void GtkDesktop::set_page_scripts(std::vector<std::string> scripts) {
    assert_main_thread("Desktop::set_page_scripts");
    page_scripts_ = std::move(scripts);
}

void GtkDesktop::set_navigation_rules(std::string rules) {
    assert_main_thread("Desktop::set_navigation_rules");
    navigation_rules_ = std::make_shared<ContentRuleStore>(std::move(rules));
}

void GtkDesktop::register_uri_scheme(const std::string& scheme,
                                     std::function<platform::SchemeResponse(const std::string& uri)> handler) {
    assert_main_thread("Desktop::register_uri_scheme");
    schemes_->handlers[scheme] = std::move(handler);
    for (const auto& [id, context] : contexts_) answer_scheme(context.get(), scheme, schemes_);
}

}  // namespace tarnwick::gtk
