// Guarded reload, quit and install: the page is asked first, the shell decides natively when
// it does not answer.
#pragma once

#include <string>

#include "bridge/lifecycle.hpp"

namespace tarnwick {
class App;

// Asks for a guarded reload, quit or install.
void request(App& app, lifecycle::Action action);

// Withdraws the challenge of the document on the page with the release event. Any thread; the
// event is sent from the main thread. Does nothing until the guarded actions are built.
void release(App& app, const std::string& document_session_id, const std::string& challenge_id);

// The native fallback for an action whose challenge the page did not settle. Runs on the
// caller's thread. Does nothing until the guarded actions are built.
void blocked(App& app, lifecycle::Action action);

// Commits and carries out an action the page approved. Any thread; the work runs on the main
// thread. Does nothing until the guarded actions are built.
void apply(App& app, lifecycle::Action action);

}  // namespace tarnwick
