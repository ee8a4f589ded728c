// Checks that a function runs on the thread it must, in every build type. A call from the wrong
// thread would touch the windowing toolkit or a webview off the main thread, which corrupts
// state long before anything visibly fails, so the check stays in release builds and ends the
// process at once, naming the function.
#pragma once

#include <string_view>

namespace tarnwick {

// Aborts with "<function> must run on the main thread" unless on_main_thread holds. Callers
// pass the desktop's own answer (App::require_main_thread does).
void check_main_thread(bool on_main_thread, std::string_view function);

}  // namespace tarnwick
