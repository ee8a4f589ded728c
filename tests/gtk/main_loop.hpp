// Driving GTK's main loop from a backend test that has no desktop of its own.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <thread>

namespace tarnwick::gtk::testing {

// GTK for this process, with the main context owned by this thread as the desktop owns it.
inline bool start_gtk() { return gtk_init_check(nullptr, nullptr) && g_main_context_acquire(nullptr); }

// Runs the main loop until the condition holds; false when three seconds pass first.
template <class Condition>
bool spin_until(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tarnwick::gtk::testing
