// The support window with the built-in support page.
#pragma once

namespace tarnwick {
class App;

// Shows the support window, creating it when needed. Does nothing until the support window
// is built.
void support(App& app);

}  // namespace tarnwick
