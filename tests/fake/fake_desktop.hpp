// A desktop that records what the shell asks of it and lets a test drive the rest: run posted
// work, fire loop events, answer boxes and panels, fail operations on purpose.
// The test's own thread plays the main thread; other threads may post, as they do on a real
// desktop, and the test drains the queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.hpp"
#include "fake/fake_app_menu.hpp"
#include "fake/fake_download_view.hpp"
#include "fake/fake_presence.hpp"
#include "fake/fake_printer.hpp"
#include "fake/fake_status_icon.hpp"
#include "fake/fake_window_frame.hpp"
#include "platform/desktop.hpp"

namespace tarnwick::fake {

class FakeWebView : public platform::WebView {
public:
    [[nodiscard]] const void* identity() const override { return this; }
    Result<void> set_message_handler(MessageHandler handler, const std::string& key) override {
        if (fail_message_handler) return fail("The message channel could not be installed.");
        message_handler = std::move(handler);
        if (!channel_key) channel_key = key;
        return {};
    }
    // Delivers a message as if the page had posted it.
    void post_from_page(const platform::PageMessage& message) {
        if (message_handler) message_handler(*this, message);
    }
    MessageHandler message_handler;
    std::optional<std::string> channel_key;  // the key the channel's relay would add
    bool fail_message_handler = false;
    Result<void> set_navigation_filter(platform::NavigationFilter filter, std::function<void()> lost) override {
        if (fail_navigation_filter) return fail("The navigation delegate could not be installed.");
        navigation_filter = std::move(filter);
        process_lost = std::move(lost);
        return {};
    }
    platform::NavigationFilter navigation_filter;
    std::function<void()> process_lost;
    bool fail_navigation_filter = false;
    // What the filter's rules come to; until `rules_in_force` is set, readiness waits.
    void when_navigation_ready(std::function<void(bool installed)> ready) override {
        if (rules_in_force) {
            ready(*rules_in_force);
        } else {
            navigation_waiting.push_back(std::move(ready));
        }
    }
    std::optional<bool> rules_in_force = true;
    std::vector<std::function<void(bool)>> navigation_waiting;

    [[nodiscard]] std::string url() const override { return url_; }
    [[nodiscard]] std::string current_url() const override { return current_url_.value_or(url_); }
    Result<void> load_url(const std::string& url) override;
    Result<void> reload() override;
    Result<void> stop_loading() override {
        ++stops;
        return {};
    }
    Result<void> evaluate_script(const std::string& script) override;
    Result<void> set_zoom(double factor) override {
        if (fail_zoom) return fail("The zoom could not be set.");
        zooms.push_back(factor);
        return {};
    }

    Result<void> print() override {
        ++prints;
        return {};
    }

    std::string url_;
    std::optional<std::string> current_url_;  // set: the page's history moved it since url_ committed
    int prints = 0;
    std::vector<double> zooms;
    bool fail_zoom = false;
    std::vector<std::string> loads;
    std::vector<std::string> scripts;
    int reloads = 0;
    int stops = 0;
    bool fail_scripts = false;
    bool fail_reload = false;
    bool* alive = nullptr;
};

class FakeWindow : public platform::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    [[nodiscard]] const std::string& label() const override { return label_; }
    [[nodiscard]] bool alive() const override { return alive_; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<void> close() override;
    Result<bool> is_visible() const override;
    Result<bool> is_focused() const override;
    Result<void> set_title(const std::string& title) override;
    platform::WebView* webview() override { return alive_ ? &view : nullptr; }
    std::shared_ptr<platform::WindowFrame> frame() override {
        if (!alive_) return nullptr;
        return fake_frame;
    }

    std::string label_;
    bool alive_ = true;
    bool visible = true;
    bool focused = false;
    bool minimized = false;
    std::string title;
    bool fail_everything = false;    // every operation answers an error
    std::vector<std::string> calls;  // "show", "unminimize", "focus", ...
    FakeWebView view;
    // The main window's frame; a test sets it to null for a window without one.
    std::shared_ptr<FakeWindowFrame> fake_frame = std::make_shared<FakeWindowFrame>();
};

struct ShownBox {
    std::string parent;  // window label, or "" for none
    platform::MessageBox box;
    std::function<void(platform::BoxResult)> answer;
    bool answered = false;
};

struct ShownPanel {
    std::string parent;
    platform::SavePanel panel;
    std::function<void(std::optional<std::string>)> done;
};

class FakeDesktop : public platform::Desktop {
public:
    FakeDesktop() : main_thread_(std::this_thread::get_id()) {}

    // ---- Desktop ----
    [[nodiscard]] bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
    bool post(std::function<void()> task) override;
    bool post_delayed(std::chrono::nanoseconds delay, std::function<void()> task) override {
        if (loop_ended) return false;
        delayed.push_back({delay, std::move(task)});
        return true;
    }
    // Timers the shell asked for, in order; a test runs one with run_delayed().
    struct Delayed {
        std::chrono::nanoseconds delay;
        std::function<void()> task;
    };
    std::vector<Delayed> delayed;
    // Runs (and forgets) the oldest timer; false when none is waiting.
    bool run_delayed() {
        if (delayed.empty()) return false;
        auto task = std::move(delayed.front().task);
        delayed.erase(delayed.begin());
        task();
        return true;
    }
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
    Result<bool> launch_at_login() override { return launch_at_login_; }
    void on_second_instance(std::function<void(const std::vector<std::string>&)> handler) override {
        second_instance_ = std::move(handler);
    }
    void set_page_scripts(std::vector<std::string> scripts) override { page_scripts = std::move(scripts); }
    void set_navigation_rules(std::string rules) override { navigation_rules = std::move(rules); }
    void register_uri_scheme(const std::string& scheme,
                             std::function<platform::SchemeResponse(const std::string&)> handler) override {
        schemes[scheme] = std::move(handler);
    }
    [[nodiscard]] platform::Facts facts() const override { return facts_; }
    // Documents: the print dialog a test plays, and a cache directory a test sets.
    platform::DocumentPrinter& document_printer() override { return printer; }
    platform::DownloadView& download_view() override { return download_view_fake; }
    FakeDownloadView download_view_fake;
    [[nodiscard]] std::optional<std::string> cache_directory() const override { return cache_dir; }
    FakePrinter printer;
    std::optional<std::string> cache_dir;

    // ---- Call presence: the same recording fakes each time, so a test sees what start-up wired.
    std::shared_ptr<platform::ProcessActivity> process_activity() override { return process_fake; }
    std::shared_ptr<platform::Attention> attention(std::string_view window_label) override {
        attention_labels.emplace_back(window_label);
        return attention_fake;
    }
    std::shared_ptr<platform::NotificationCenter> notification_center(const std::string& application_name) override {
        notification_names.push_back(application_name);
        return center_fake;
    }
    std::shared_ptr<platform::UserDefaults> user_defaults() override { return defaults_fake; }
    std::shared_ptr<FakeProcessActivity> process_fake = std::make_shared<FakeProcessActivity>();
    std::shared_ptr<FakeAttention> attention_fake = std::make_shared<FakeAttention>();
    std::shared_ptr<FakeNotificationCenter> center_fake = std::make_shared<FakeNotificationCenter>();
    std::shared_ptr<FakeUserDefaults> defaults_fake = std::make_shared<FakeUserDefaults>();
    std::vector<std::string> attention_labels;
    std::vector<std::string> notification_names;
    // Status-bar icon, keep-running and geometry.
    platform::StatusIcon* status_icon() override { return &fake_icon; }
    [[nodiscard]] std::optional<std::string> config_directory() const override { return config_dir; }
    FakeStatusIcon fake_icon;
    std::optional<std::string> config_dir;  // none: the configuration folder is unknown

    // ---- Menus and support ----
    platform::AppMenu& app_menu() override { return menu; }
    Result<std::shared_ptr<platform::Window>> create_local_window(const platform::MainWindowOptions& options) override;

    // ---- Driving the fake ----
    // Runs queued work (and work it queues) until the queue is empty; returns how many ran.
    // The origin of the page that asks for new windows, which a new window's first document has.
    std::string page_origin;
    int run_pending(int limit = 10000);
    [[nodiscard]] std::size_t pending() const;
    // Waits until at least `count` tasks are queued (other threads post them); false when that
    // has not happened within the limit, so a broken test fails instead of hanging.
    bool wait_for_pending(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Destroys the queued work unrun, as a loop that ends with work still queued does.
    void drop_pending();
    // Fires a loop event at the handler given to run(); ExitRequested goes through request_exit.
    void fire(platform::LoopEventKind kind);
    void second_launch(const std::vector<std::string>& args) {
        if (second_instance_) second_instance_(args);
    }
    // Ends the loop as the operating system would: no exit request, the Exit event runs.
    void terminate();
    FakeWindow& add_window(const std::string& label);
    void remove_window(const std::string& label);
    FakeWindow* fake_window(const std::string& label);
    // Answers the oldest unanswered box; false when none is on screen.
    bool answer_box(platform::BoxResult result);
    bool answer_box_ok() { return answer_box({platform::BoxResult::Kind::Ok, {}}); }
    bool answer_box_cancel() { return answer_box({platform::BoxResult::Kind::Cancel, {}}); }
    bool answer_box_label(const std::string& label) { return answer_box({platform::BoxResult::Kind::Label, label}); }
    [[nodiscard]] std::vector<ShownBox*> open_boxes();
    // What the shell asked for.
    std::vector<ShownBox> boxes;
    std::vector<ShownPanel> panels;
    std::vector<std::string> clipboard;
    std::vector<std::string> opened_urls;
    std::vector<platform::MainWindowOptions> main_window_options;
    std::vector<int> exit_requests;  // codes asked for
    std::vector<std::string>
        loop_log;  // "ready", "exit-requested:prevented", "exit-requested:allowed", "exit", "restart"
    std::optional<int> exit_code;
    int restarts = 0;
    bool loop_ended = false;
    bool launch_at_login_ = false;
    std::map<std::string, std::function<platform::SchemeResponse(const std::string&)>> schemes;
    std::vector<std::string> page_scripts;
    std::string navigation_rules;
    FakeAppMenu menu;
    std::vector<platform::MainWindowOptions> local_window_options;

    // Failure injection.
    bool fail_create_window = false;
    bool fail_browser = false;
    bool fail_clipboard = false;
    platform::Facts facts_{"linux", "x86_64", "Linux debian 12 (kernel 6.1.0-18-amd64)", "2.44.2"};

private:
    Result<std::shared_ptr<platform::Window>> make_window(const platform::MainWindowOptions& options);

    std::thread::id main_thread_;
    mutable std::mutex tasks_mutex_;
    std::condition_variable tasks_changed_;
    std::deque<std::function<void()>> tasks_;
    LoopHandler handler_;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    std::function<void(const std::vector<std::string>&)> second_instance_;
};

// A clock that moves only when the test moves it.
class ManualClock : public Clock {
public:
    [[nodiscard]] Instant now() const override { return now_; }
    void advance(Nanos by) { now_ += by; }
    void set(Instant at) { now_ = at; }

private:
    Instant now_ = Instant{} + std::chrono::hours(1);
};

}  // namespace tarnwick::fake
