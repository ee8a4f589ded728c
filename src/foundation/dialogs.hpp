// The one way the shell talks to the user in a modal box, deferred main-thread work, and the
// save panel for files handed to the user.
//
// Boxes come one at a time: at most 8 requests wait behind the box on screen, and a request
// whose title and text equal the box on screen or a waiting one is refused at once (its
// callback gets false before message() returns), so a burst of identical failures cannot pile
// up boxes. Every answer is one boolean.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/guarded_mutex.hpp"
#include "foundation/app.hpp"
#include "platform/desktop.hpp"

namespace tarnwick::dialogs {

inline constexpr std::size_t kMaxWaiting = 8;

struct Message {
    std::string title;
    std::string text;
    platform::Buttons buttons;
    std::function<void(bool)> callback;
};

struct Queue {
    std::deque<Message> messages;                                // waiting, oldest first
    std::optional<std::pair<std::string, std::string>> current;  // title and text last taken for showing
    bool presenting = false;
};

struct DialogState {
    GuardedMutex<Queue> queue;
};

// Asks for a box. Callable from any thread; never blocks on the user. The callback runs
// exactly once: with false before this returns when refused (or the queue is unusable), with
// false on the main thread when no parent window exists, otherwise with the user's answer on
// the main thread. It must not take a lock its caller holds around this call.
void message(App& app, std::string title, std::string text, platform::Buttons buttons,
             std::function<void(bool)> callback);

// The presentation step, reached only through defer().
void present(App& app);

// The window a box or panel belongs to: the focused support window, else the main window,
// else the support window, else none. Generated-document windows never parent a box.
std::shared_ptr<platform::Window> parent(App& app);

// How the user's choice reads as one boolean for the given button set.
bool affirmative(const platform::Buttons& buttons, const platform::BoxResult& result);

// Runs the work later on the main thread, never inside the caller, from any thread. Work
// deferred after the loop has ended is dropped. Separate deferrals have no order between them.
void defer(App& app, std::function<void(App&)> work);

// The save panel for a file the shell hands to the user. The callback receives
// the chosen path, or none when the user cancels or there is no window to attach it to.
void save_export(App& app, std::string suggested_name, std::function<void(std::optional<std::string>)> done);

inline constexpr const char* kSavePanelTitle = "Save Tarnwick export";

}  // namespace tarnwick::dialogs

namespace tarnwick {

// The plain notice: titled "Tarnwick", one OK button, the answer ignored.
void notify(App& app, std::string text);
// The same, and `then` once it has been answered, or could not be shown: on the main thread, or
// at once on the caller's thread when it was refused (see dialogs::message).
void notify(App& app, std::string text, std::function<void()> then);

}  // namespace tarnwick
