#include "foundation/dialogs.hpp"

#include "core/log.hpp"
#include "platform/window.hpp"

namespace tarnwick::dialogs {

namespace {

void raise(platform::Window& window) {
    // Each step is best effort: a window that cannot be focused still gets its box.
    (void)window.show();
    (void)window.unminimize();
    (void)window.set_focus();
}

}  // namespace

void message(App& app, std::string title, std::string text, platform::Buttons buttons,
             std::function<void(bool)> callback) {
    Message request{std::move(title), std::move(text), std::move(buttons), std::move(callback)};
    auto& state = app.state<DialogState>();

    bool refused = false;
    bool schedule = false;
    {
        auto queue = state.queue.lock();
        if (queue.poisoned()) {
            queue.unlock();
            if (request.callback) request.callback(false);
            return;
        }
        const auto same = [&](const std::string& t, const std::string& x) {
            return t == request.title && x == request.text;
        };
        if (queue->messages.size() >= kMaxWaiting) {
            refused = true;
        } else if (queue->current && same(queue->current->first, queue->current->second)) {
            refused = true;
        } else {
            for (const auto& waiting : queue->messages) {
                if (same(waiting.title, waiting.text)) {
                    refused = true;
                    break;
                }
            }
        }
        if (!refused) {
            queue->messages.push_back(std::move(request));
            if (!queue->presenting) {
                queue->presenting = true;
                schedule = true;
            }
        }
    }
    // Outside the lock: a refused request's callback may itself ask for a box.
    if (refused) {
        if (request.callback) request.callback(false);  // NOLINT(bugprone-use-after-move): moved only if queued
        return;
    }
    if (schedule) defer(app, [](App& a) { present(a); });
}

void present(App& app) {
    app.require_main_thread();
    auto& state = app.state<DialogState>();
    Message next;
    {
        auto queue = state.queue.lock();
        if (queue.poisoned()) return;  // presenting stays set: the queue is dead
        if (queue->messages.empty()) {
            queue->current.reset();
            queue->presenting = false;
            return;
        }
        next = std::move(queue->messages.front());
        queue->messages.pop_front();
        queue->current = std::make_pair(next.title, next.text);
    }

    auto window = parent(app);
    if (!window) {
        if (next.callback) next.callback(false);
        defer(app, [](App& a) { present(a); });
        return;
    }
    // A window the user put away (hidden to the tray) stays away: the box comes on its own,
    // since raising its parent would bring the window back unasked. A failed query counts as
    // shown, so the box still finds its parent.
    const auto visible = window->is_visible();
    const bool put_away = visible && !*visible;
    if (!put_away) raise(*window);
    platform::MessageBox box{next.title, next.text, next.buttons};
    auto buttons = next.buttons;
    auto callback = std::move(next.callback);
    app.desktop().show_message(put_away ? nullptr : window.get(), box,
                               [&app, buttons, callback = std::move(callback)](platform::BoxResult result) {
                                   if (callback) callback(affirmative(buttons, result));
                                   // The next box comes up only after this answer was delivered.
                                   defer(app, [](App& a) { present(a); });
                               });
}

std::shared_ptr<platform::Window> parent(App& app) {
    auto support = app.window(platform::kSupportWindowLabel);
    if (support) {
        const auto focused = support->is_focused();
        if (focused && *focused) return support;
    }
    if (auto main = app.window(platform::kMainWindowLabel)) return main;
    return support;
}

bool affirmative(const platform::Buttons& buttons, const platform::BoxResult& result) {
    using Kind = platform::BoxResult::Kind;
    switch (result.kind) {
        case Kind::Ok:
        case Kind::Yes:
            return true;
        case Kind::No:
        case Kind::Cancel:
            return false;
        case Kind::Label:
            switch (buttons.set) {
                case platform::ButtonSet::OkCustom:
                case platform::ButtonSet::OkCancelCustom:
                case platform::ButtonSet::YesNoCancelCustom:
                    return result.label == buttons.ok_label;
                default:
                    return result.label == "Ok";
            }
    }
    return false;
}

void defer(App& app, std::function<void(App&)> work) {
    // The desktop's post always queues behind the events already waiting, also when called
    // on the main thread, so no helper thread is needed to keep the work out of the caller.
    (void)app.post(std::move(work));
}

void save_export(App& app, std::string suggested_name, std::function<void(std::optional<std::string>)> done) {
    app.require_main_thread();
    auto window = parent(app);
    if (!window) {
        if (done) done(std::nullopt);
        return;
    }
    raise(*window);
    app.desktop().show_save_panel(window.get(), platform::SavePanel{kSavePanelTitle, std::move(suggested_name)},
                                  std::move(done));
}

}  // namespace tarnwick::dialogs

namespace tarnwick {

void notify(App& app, std::string text) { notify(app, std::move(text), nullptr); }

void notify(App& app, std::string text, std::function<void()> then) {
    // Notice texts are the shell's own, never page content; the end-to-end tests read them here.
    log::line("notice: " + text);
    dialogs::message(app, "Tarnwick", std::move(text), platform::Buttons::ok(), [then = std::move(then)](bool) {
        if (then) then();
    });
}

}  // namespace tarnwick
