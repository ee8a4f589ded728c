// The desktop as the portable shell sees it: event loop, windows, boxes, clipboard, browser,
// single instance and launch at login. src/platform/gtk implements it for GTK 3 + WebKitGTK;
// the tests implement it with a recording fake.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "platform/app_menu.hpp"
#include "platform/attention.hpp"
#include "platform/document_printer.hpp"
#include "platform/download_view.hpp"
#include "platform/notification_center.hpp"
#include "platform/process_activity.hpp"
#include "platform/status_icon.hpp"
#include "platform/user_defaults.hpp"
#include "platform/window.hpp"

namespace tarnwick::platform {

// ---- Event loop ------------------------------------------------------------------------------

enum class LoopEventKind {
    Ready,          // the loop runs; the setup step has just been run
    ExitRequested,  // something asked the loop to end; the handler may prevent it
    Exit,           // the loop is ending: last chance for clean-up
    Reopen,         // the user asked for the application again (activation with no new window)
};

class ExitRequest {
public:
    virtual ~ExitRequest() = default;
    virtual void prevent() = 0;
    [[nodiscard]] virtual std::optional<int> code() const = 0;
};

struct LoopEvent {
    LoopEventKind kind;
    ExitRequest* exit_request = nullptr;  // set for ExitRequested only
};

// ---- Message boxes and the save panel ---------------------------------------------------------

// The button sets a box may offer. Custom labels apply to the *Custom sets only.
enum class ButtonSet { Ok, OkCancel, YesNo, YesNoCancel, OkCustom, OkCancelCustom, YesNoCancelCustom };

struct Buttons {
    ButtonSet set = ButtonSet::Ok;
    std::string ok_label;      // OkCustom, OkCancelCustom: the affirmative label; YesNoCancelCustom: the Yes label
    std::string cancel_label;  // OkCancelCustom, YesNoCancelCustom
    std::string no_label;      // YesNoCancelCustom

    static Buttons ok() { return {}; }
    static Buttons ok_cancel() { return {ButtonSet::OkCancel, {}, {}, {}}; }
    static Buttons ok_cancel_custom(std::string ok, std::string cancel) {
        return {ButtonSet::OkCancelCustom, std::move(ok), std::move(cancel), {}};
    }
    friend bool operator==(const Buttons&, const Buttons&) = default;
};

// What the user chose: a standard button, or the label of a custom one.
struct BoxResult {
    enum class Kind { Ok, Yes, No, Cancel, Label } kind = Kind::Cancel;
    std::string label;
};

struct MessageBox {
    std::string title;
    std::string text;
    Buttons buttons;
};

struct SavePanel {
    std::string title;
    std::string suggested_name;
};

// ---- Platform facts ---------------------------------------------------------------------------

struct Facts {
    std::string platform;      // "linux"
    std::string architecture;  // the build's, e.g. "x86_64"
    std::string os_text;       // e.g. "Debian GNU/Linux 12 (bookworm); Linux 6.1.0"
    std::string webkit_version;
};

// ---- Custom URI schemes ------------------------------------------------------------------------

struct SchemeResponse {
    int status = 200;
    std::string reason;
    std::string content_type = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
    std::string body;
};

// ---- The desktop ------------------------------------------------------------------------------

class Desktop {
public:
    using LoopHandler = std::function<void(const LoopEvent&)>;
    using Setup = std::function<Result<void>()>;

    virtual ~Desktop() = default;

    // Event loop. post() always queues, also from the main thread, and never runs the task
    // inside the caller; it answers false once the loop has ended (the task is dropped).
    [[nodiscard]] virtual bool is_main_thread() const = 0;
    virtual bool post(std::function<void()> task) = 0;
    // Queues the task to run on the main thread once the delay has passed (a main-loop timer,
    // so no thread waits for it). False once the loop has ended.
    virtual bool post_delayed(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
    // Runs the loop on the calling (main) thread: setup first, then Ready, then events until
    // the loop ends; then the Exit event. Returns the process exit code.
    virtual int run(Setup setup, LoopHandler handler) = 0;
    // Asks the loop to end with the code; the loop handler sees ExitRequested first. The
    // backend also asks, with no code (ExitRequest::code() empty; the loop then ends with 0),
    // when the last window has closed. Callable from any thread: elsewhere it is posted.
    virtual void request_exit(int code) = 0;
    // Main thread only: runs the Exit event, then replaces the process with a fresh one. When
    // the program file cannot be started, exec_failed runs before the process starts the
    // program it was started from again instead.
    virtual void restart(std::function<void()> exec_failed) = 0;

    // Windows, by label. Null when there is no such window.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;
    virtual Result<std::shared_ptr<Window>> create_main_window(const MainWindowOptions& options) = 0;

    // Boxes and panels never block the main thread; the answer arrives on the main thread.
    virtual void show_message(Window* parent, const MessageBox& box, std::function<void(BoxResult)> answer) = 0;
    // The save panel answers any name the user gives, an existing file's too, without asking to
    // replace it: whoever asked decides what a taken name means.
    virtual void show_save_panel(Window* parent, const SavePanel& panel,
                                 std::function<void(std::optional<std::string>)> done) = 0;

    virtual Result<void> write_clipboard(const std::string& text) = 0;
    virtual Result<void> open_in_browser(const std::string& url) = 0;

    // Launch at login with the single argument "--hidden".
    virtual Result<void> set_launch_at_login(bool enabled) = 0;
    virtual Result<bool> launch_at_login() = 0;

    // The single-instance guard: a later launch of the program reaches the running one here,
    // on the main thread, with its arguments; the later process itself exits.
    virtual void on_second_instance(std::function<void(const std::vector<std::string>& args)> handler) = 0;

    // Scripts run at document start in every frame of every webview the shell creates, in the
    // page's own world, before the window's own initialization script. Set before any window.
    virtual void set_page_scripts(std::vector<std::string> scripts) = 0;
    // Content rules (the engine's content-blocker JSON) that every webview applies, before any
    // of its loads, once its navigations are filtered: what they block never sends a request.
    // Set before any window; without them the filter and the window's handlers decide alone.
    virtual void set_navigation_rules(std::string rules) = 0;

    // Answers every request of a custom URI scheme in every webview the shell creates.
    virtual void register_uri_scheme(const std::string& scheme,
                                     std::function<SchemeResponse(const std::string& uri)> handler) = 0;

    [[nodiscard]] virtual Facts facts() const = 0;

    // ---- Call presence ----------------------------------------------------------------------
    // The facilities of the three call leases. Start-up asks for each once, on the main thread,
    // before the loop runs; every call makes a new one.
    // The token that declares user-initiated work while a call is in progress.
    virtual std::shared_ptr<ProcessActivity> process_activity() = 0;
    // Attention requests on the window with the label, found when a request is made.
    virtual std::shared_ptr<Attention> attention(std::string_view window_label) = 0;
    // The notification service, which shows the application under the name given.
    virtual std::shared_ptr<NotificationCenter> notification_center(const std::string& application_name) = 0;
    // The user's preferences that outlive the process.
    virtual std::shared_ptr<UserDefaults> user_defaults() = 0;

    // ---- Menus and support ----
    // The application menu bar of this desktop.
    virtual AppMenu& app_menu() = 0;
    // Main thread. A window of the shell's own built-in pages: built like the main window (its
    // data store id names its web context), but without the hosted application's navigation
    // rules, which would block every page not on the application origin; the window's own
    // navigation filter decides instead.
    virtual Result<std::shared_ptr<Window>> create_local_window(const MainWindowOptions& options) = 0;
    // Documents: the print dialog of generated-document windows (main thread), and the
    // application's own folder in the user's cache directory, where downloads are staged
    // (none when the desktop has no usable cache directory).
    virtual DocumentPrinter& document_printer() = 0;
    // The running download's window, and the engine's cancel of a download (main thread).
    virtual DownloadView& download_view() = 0;
    [[nodiscard]] virtual std::optional<std::string> cache_directory() const = 0;

    // Status-bar icon, keep-running and geometry: the desktop's status-bar icon (null where it
    // has none), the application's own folder in the user's configuration directory (none when
    // unknown).
    virtual StatusIcon* status_icon() = 0;
    [[nodiscard]] virtual std::optional<std::string> config_directory() const = 0;
};

}  // namespace tarnwick::platform
