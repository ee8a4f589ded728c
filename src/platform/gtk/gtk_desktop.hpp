// The desktop on Linux: a GtkApplication with the compiled identifier owns the main loop and
// the single-instance guard on the session bus; windows are GtkApplicationWindows holding a
// WebKitWebView each.
//
// One class, a file per job: start-up, the loop's run and its exit (gtk_desktop.cpp); the main
// thread and the work posted to it (gtk_desktop_loop.cpp); windows and web contexts
// (gtk_desktop_windows.cpp); the single-instance guard and the restart
// (gtk_desktop_instance.cpp); menu bar, clipboard, browser, login start and folders
// (gtk_desktop_services.cpp); call presence (gtk_desktop_presence.cpp); boxes and panels
// (boxes.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/document_window.hpp"
#include "platform/gtk/accelerator.hpp"
#include "platform/gtk/content_rule_store.hpp"
#include "platform/gtk/glib_util.hpp"
#include "platform/gtk/gtk_download_view.hpp"
#include "platform/gtk/gtk_printer.hpp"
#include "platform/gtk/tray_indicator.hpp"

namespace tarnwick::gtk {

class GtkWebWindow;
struct SchemeTable;

// Work handed to the main loop from any thread. Shared with the idle source that drains it,
// so a wake-up still pending when the desktop goes finds a live (closed) queue.
struct PostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool closed = false;
    bool wakeup_pending = false;
};

// Drops every queued task; later posts are refused (gtk_desktop_loop.cpp).
void close_queue(PostQueue& queue);

class GtkDesktop final : public platform::Desktop {
public:
    // argv is kept as given: a restart runs the program again with the same arguments.
    GtkDesktop(int argc, char** argv);
    ~GtkDesktop() override;
    GtkDesktop(const GtkDesktop&) = delete;
    GtkDesktop& operator=(const GtkDesktop&) = delete;

    [[nodiscard]] bool is_main_thread() const override;
    bool post(std::function<void()> task) override;
    bool post_delayed(std::chrono::nanoseconds delay, std::function<void()> task) override;
    int run(Setup setup, LoopHandler handler) override;
    void request_exit(int code) override;
    void restart(std::function<void()> exec_failed) override;

    std::shared_ptr<platform::Window> window(std::string_view label) override;
    Result<std::shared_ptr<platform::Window>> create_main_window(const platform::MainWindowOptions& options) override;

    void show_message(platform::Window* parent, const platform::MessageBox& box,
                      std::function<void(platform::BoxResult)> answer) override;
    void show_save_panel(platform::Window* parent, const platform::SavePanel& panel,
                         std::function<void(std::optional<std::string>)> done) override;

    Result<void> write_clipboard(const std::string& text) override;
    Result<void> open_in_browser(const std::string& url) override;
    Result<void> set_launch_at_login(bool enabled) override;
    Result<bool> launch_at_login() override;

    void on_second_instance(std::function<void(const std::vector<std::string>& args)> handler) override;
    void set_page_scripts(std::vector<std::string> scripts) override;
    void set_navigation_rules(std::string rules) override;
    void register_uri_scheme(const std::string& scheme,
                             std::function<platform::SchemeResponse(const std::string& uri)> handler) override;

    [[nodiscard]] platform::Facts facts() const override { return facts_; }
    // Documents.
    platform::DocumentPrinter& document_printer() override { return printer_; }
    platform::DownloadView& download_view() override { return download_view_; }
    [[nodiscard]] std::optional<std::string> cache_directory() const override;

    // Call presence (gtk_desktop_presence.cpp).
    std::shared_ptr<platform::ProcessActivity> process_activity() override;
    std::shared_ptr<platform::Attention> attention(std::string_view window_label) override;
    std::shared_ptr<platform::NotificationCenter> notification_center(const std::string& application_name) override;
    std::shared_ptr<platform::UserDefaults> user_defaults() override;
    // Status-bar icon, keep-running and geometry.
    platform::StatusIcon* status_icon() override { return tray_.get(); }
    [[nodiscard]] std::optional<std::string> config_directory() const override;

    // ---- Menus and support ----
    platform::AppMenu& app_menu() override;
    Result<std::shared_ptr<platform::Window>> create_local_window(const platform::MainWindowOptions& options) override;

    [[nodiscard]] const std::string& application_id() const { return app_id_; }

private:
    friend struct DesktopCallbacks;

    void deliver(platform::LoopEventKind kind, platform::ExitRequest* request = nullptr);
    // The exit request on the main thread; no code when the last window closed.
    void ask_exit(std::optional<int> code);
    // Ends the loop for good: closes the post queue and quits the application.
    void end_loop(int code);
    // Runs the Exit event once, whichever way the process is ending.
    void deliver_exit_once();
    void window_gone(const std::string& label);
    Result<std::shared_ptr<platform::Window>> create_window(const platform::MainWindowOptions& options,
                                                            std::shared_ptr<ContentRuleStore> rules);
    // A document window a page asked for, registered like every other window.
    Result<std::shared_ptr<GtkWebWindow>> create_document_window(WebKitWebView* opener,
                                                                 const platform::DocumentWindowOptions& options);
    Result<WebKitWebContext*> context_for(const std::array<std::uint8_t, 16>& store_id);
    void attach_schemes(WebKitWebContext* context);
    int command_line(GApplicationCommandLine* command_line);
    // Setup failed: takes down what it made and hands the reason to the start-failure box, which
    // ends the process with the fatal status.
    void fail_start(const std::string& reason);
    void release_bus_name();

    std::vector<std::string> argv_;
    // Resolved at start: after main() put back a tree an interrupted install moved aside, and
    // before an update can replace the file.
    std::string exe_path_;
    std::string app_id_;
    Owned<GtkApplication> app_;
    platform::Facts facts_;

    std::shared_ptr<PostQueue> queue_ = std::make_shared<PostQueue>();
    std::shared_ptr<SchemeTable> schemes_;
    std::vector<std::string> page_scripts_;
    std::shared_ptr<ContentRuleStore> navigation_rules_;  // compiled for all windows, at the first use

    Setup setup_;
    LoopHandler handler_;
    std::function<void(const std::vector<std::string>&)> second_instance_;
    bool registered_ = false;
    bool started_ = false;  // our own launch reached the loop and ran setup
    bool ending_ = false;   // the loop was told to end (or the process is going)
    bool exit_delivered_ = false;
    bool start_failed_ = false;  // setup failed; only the box that says so is left
    int exit_code_ = 0;
    std::vector<guint> signal_sources_;
    // The application icon's theme folder beside the program (build tree or install), if any.
    std::string icon_theme_dir_;
    std::unique_ptr<TrayIndicator> tray_;

    // Looked up from any thread (window() hands out handles); changed on the main thread.
    mutable std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<GtkWebWindow>, std::less<>> windows_;
    std::map<std::array<std::uint8_t, 16>, Owned<WebKitWebContext>> contexts_;
    std::unique_ptr<platform::AppMenu> app_menu_;  // made at the first use, on the main thread
    GtkDocumentPrinter printer_;
    GtkDownloadView download_view_;
};

}  // namespace tarnwick::gtk
