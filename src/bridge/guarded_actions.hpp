// Guarded reload, quit and install: the page is asked first, the shell decides natively when
// it does not answer.
#pragma once

#include "bridge/lifecycle.hpp"

namespace tarnwick {
class App;

// Asks for a guarded reload, quit or install.
void request(App& app, lifecycle::Action action);

}  // namespace tarnwick
