/*
 * Implements the recording fakes for the web view, window and desktop declared in the header. The
 * web view and window keep what they were asked in public fields and answer errors when a test
 * sets a failure flag or the window has closed. The desktop queues posted work under a mutex so
 * any thread may post, while the test's thread drains the queue with run_pending. Loop events go
 * through the handler stored by run, and request_exit, restart and terminate each end the loop
 * with their own trail in loop_log.
 */
#include "fake/fake_desktop.hpp"

#include <cassert>

namespace tarnwick::fake {

namespace {
// The shared error for a window operation once the window has closed or fail_everything is set.
Result<void> gone() { return fail("The window is gone."); }
}  // namespace

// Never fails; url() then reports this address, and so does current_url() while current_url_ is
// unset.
Result<void> FakeWebView::load_url(const std::string& url) {
    loads.push_back(url);
    url_ = url;
    return {};
}

Result<void> FakeWebView::reload() {
    if (fail_reload) return fail("The reload could not be handed over.");
    ++reloads;
    return {};
}

Result<void> FakeWebView::evaluate_script(const std::string& script) {
    if (fail_scripts) return fail("The script could not be evaluated.");
    scripts.push_back(script);
    return {};
}

// Each operation records its name before the alive check, so calls also lists attempts that
// failed; the body runs only on a live, non-failing window. After close, a second close still
// appends "close" but answers the gone error.
#define FAKE_WINDOW_OP(name, body)                     \
    Result<void> FakeWindow::name() {                  \
        calls.push_back(#name);                        \
        if (!alive_ || fail_everything) return gone(); \
        body;                                          \
        return {};                                     \
    }
FAKE_WINDOW_OP(show, visible = true)
FAKE_WINDOW_OP(hide, visible = false)
FAKE_WINDOW_OP(unminimize, minimized = false)
FAKE_WINDOW_OP(set_focus, focused = true)
FAKE_WINDOW_OP(close, alive_ = false)
#undef FAKE_WINDOW_OP

Result<bool> FakeWindow::is_visible() const {
    // A closed or failing window answers an error rather than false; with fake_frame null only the
    // window's own minimized flag counts.
    if (!alive_ || fail_everything) return fail("The window is gone.");
    // As the desktop answers: a minimised window is not one the user sees.
    return visible && !minimized && !(fake_frame && fake_frame->minimized);
}

Result<bool> FakeWindow::is_focused() const {
    if (!alive_ || fail_everything) return fail("The window is gone.");
    return focused;
}

Result<void> FakeWindow::set_title(const std::string& text) {
    if (!alive_ || fail_everything) return gone();
    title = text;
    return {};
}

bool FakeDesktop::post(std::function<void()> task) {
    // Notified under the lock: a test that sees the task may destroy the desktop at once.
    std::lock_guard<std::mutex> guard(tasks_mutex_);
    // Once the loop has ended the task is dropped and false tells the caller so.
    if (loop_ended) return false;
    tasks_.push_back(std::move(task));
    tasks_changed_.notify_all();
    return true;
}

// Takes one task at a time under the lock and runs it with the lock released, so work a task posts
// is run by this same loop; limit caps the count so a task that keeps reposting itself still lets
// the call return.
int FakeDesktop::run_pending(int limit) {
    int ran = 0;
    while (ran < limit) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> guard(tasks_mutex_);
            if (tasks_.empty()) break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run outside the lock: a task that calls post would otherwise block on the non-recursive
        // mutex it already holds.
        task();
        ++ran;
    }
    return ran;
}

std::size_t FakeDesktop::pending() const {
    std::lock_guard<std::mutex> guard(tasks_mutex_);
    return tasks_.size();
}

bool FakeDesktop::wait_for_pending(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(tasks_mutex_);
    // The predicate form rechecks after every notify from post and after spurious wakeups; on
    // timeout it returns the predicate's last value, and a count of 0 is true at once.
    return tasks_changed_.wait_for(lock, limit, [&] { return tasks_.size() >= count; });
}

void FakeDesktop::drop_pending() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> guard(tasks_mutex_);
        // Swapped out so the tasks are destroyed after the lock is released, when dropped leaves
        // scope; a capture whose destructor posts cannot then block on the mutex.
        dropped.swap(tasks_);
    }
}

// The handler is stored before setup runs so request_exit or fire from inside setup reaches it. A
// failed setup logs "setup-failed:" plus the error and returns 101 with no Ready; otherwise Ready
// fires and run returns 0 at once, leaving the test to drive later events.
int FakeDesktop::run(Setup setup, LoopHandler handler) {
    handler_ = std::move(handler);
    if (setup) {
        auto done = setup();
        if (!done) {
            loop_log.push_back("setup-failed:" + done.error());
            return 101;
        }
    }
    loop_log.push_back("ready");
    handler_({platform::LoopEventKind::Ready, nullptr});
    return 0;
}

namespace {
// Lives on request_exit's stack only for the ExitRequested callback; the handler calls prevent()
// to keep the loop running.
class FakeExitRequest : public platform::ExitRequest {
public:
    explicit FakeExitRequest(int code) : code_(code) {}
    void prevent() override { prevented = true; }
    [[nodiscard]] std::optional<int> code() const override { return code_; }
    bool prevented = false;

private:
    int code_;
};
}  // namespace

// The code is recorded even when the exit is prevented, and with no handler nothing prevents it.
// Example: request_exit(3), not prevented, leaves exit_requests {3}, loop_log
// "exit-requested:allowed" then "exit", exit_code 3, and loop_ended set before Exit fires, so
// posts from the Exit handler are refused.
void FakeDesktop::request_exit(int code) {
    exit_requests.push_back(code);
    FakeExitRequest request(code);
    if (handler_) handler_({platform::LoopEventKind::ExitRequested, &request});
    if (request.prevented) {
        loop_log.push_back("exit-requested:prevented");
        return;
    }
    loop_log.push_back("exit-requested:allowed");
    loop_ended = true;
    exit_code = code;
    loop_log.push_back("exit");
    if (handler_) handler_({platform::LoopEventKind::Exit, nullptr});
}

// Fires Exit with no ExitRequested and sets no exit_code; loop_ended is set only after the Exit
// handler returns, so work it posts is still queued.
void FakeDesktop::restart(std::function<void()> /*exec_failed*/) {
    assert(is_main_thread());
    loop_log.push_back("exit");
    if (handler_) handler_({platform::LoopEventKind::Exit, nullptr});
    loop_log.push_back("restart");
    ++restarts;
    loop_ended = true;
}

// Routing the two ending events through request_exit (with code 0) and terminate keeps loop_log
// and loop_ended in step with a real ending.
void FakeDesktop::fire(platform::LoopEventKind kind) {
    if (kind == platform::LoopEventKind::ExitRequested) {
        request_exit(0);
        return;
    }
    if (kind == platform::LoopEventKind::Exit) {
        terminate();
        return;
    }
    if (handler_) handler_({kind, nullptr});
}

// loop_ended is set before the Exit event, so the handler's posts return false.
void FakeDesktop::terminate() {
    loop_ended = true;
    loop_log.push_back("exit");
    if (handler_) handler_({platform::LoopEventKind::Exit, nullptr});
}

// A closed window stays in the map until remove_window but reads as absent here; the transparent
// comparator lets the string_view label search without building a string.
std::shared_ptr<platform::Window> FakeDesktop::window(std::string_view label) {
    const auto it = windows_.find(label);
    if (it == windows_.end() || !it->second->alive_) return nullptr;
    return it->second;
}

FakeWindow& FakeDesktop::add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    // A window of the same label is replaced; a shared_ptr to the old one held elsewhere keeps it,
    // still marked alive.
    windows_[label] = window;
    return *window;
}

void FakeDesktop::remove_window(const std::string& label) {
    const auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Marked dead before erasing so holders of the shared_ptr see alive() false and get no webview
    // or frame.
    it->second->alive_ = false;
    windows_.erase(it);
}

// Unlike window(), this also returns closed windows still in the map.
FakeWindow* FakeDesktop::fake_window(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<std::shared_ptr<platform::Window>> FakeDesktop::create_main_window(const platform::MainWindowOptions& options) {
    // Options are recorded before the failure check, so a refused creation is still visible to the
    // test.
    main_window_options.push_back(options);
    return make_window(options);
}

Result<std::shared_ptr<platform::Window>> FakeDesktop::make_window(const platform::MainWindowOptions& options) {
    if (fail_create_window) return fail("The window could not be created.");
    FakeWindow& created = add_window(options.label);
    created.visible = options.visible;
    created.title = options.title;
    // The url is set directly, so a window's first address does not appear in its view's loads.
    created.view.url_ = options.url;
    return window(options.label);
}

Result<std::shared_ptr<platform::Window>> FakeDesktop::create_local_window(const platform::MainWindowOptions& options) {
    local_window_options.push_back(options);
    // Only a live window blocks the label; a closed one still in the map is replaced.
    if (window(options.label)) return fail("A window with this label already exists.");
    return make_window(options);
}

void FakeDesktop::show_message(platform::Window* parent, const platform::MessageBox& box,
                               std::function<void(platform::BoxResult)> answer) {
    // Nothing is answered here: the box waits in boxes, with "" as parent when none was given,
    // until answer_box.
    boxes.push_back(ShownBox{parent != nullptr ? parent->label() : std::string(), box, std::move(answer), false});
}

void FakeDesktop::show_save_panel(platform::Window* parent, const platform::SavePanel& panel,
                                  std::function<void(std::optional<std::string>)> done) {
    // The panel waits in panels; its answer is left to a test calling the stored done.
    panels.push_back(ShownPanel{parent != nullptr ? parent->label() : std::string(), panel, std::move(done)});
}

Result<void> FakeDesktop::write_clipboard(const std::string& text) {
    // The flag is checked first, so a failed write leaves nothing in clipboard.
    if (fail_clipboard) return fail("The clipboard is unavailable.");
    clipboard.push_back(text);
    return {};
}

Result<void> FakeDesktop::open_in_browser(const std::string& url) {
    if (fail_browser) return fail("No browser could be started.");
    opened_urls.push_back(url);
    return {};
}

Result<void> FakeDesktop::set_launch_at_login(bool enabled) {
    launch_at_login_ = enabled;
    return {};
}

// Answers in showing order. The callback is moved to a local and the box marked answered before
// the call, because the callback may show another box and that push_back can move the elements of
// boxes; a box with no callback still counts as answered.
bool FakeDesktop::answer_box(platform::BoxResult result) {
    for (auto& shown : boxes) {
        if (!shown.answered) {
            shown.answered = true;
            auto answer = std::move(shown.answer);
            if (answer) answer(std::move(result));
            return true;
        }
    }
    return false;
}

std::vector<ShownBox*> FakeDesktop::open_boxes() {
    // The pointers point into boxes and are invalidated by any later show_message that grows it.
    std::vector<ShownBox*> open;
    for (auto& shown : boxes) {
        if (!shown.answered) open.push_back(&shown);
    }
    return open;
}

}  // namespace tarnwick::fake
