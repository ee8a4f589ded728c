// What the user hears when the main page's web process ends (killed, crashed, out of memory):
// the window would otherwise stay blank or frozen on its last picture, with nothing said.
#pragma once

namespace tarnwick {
class App;
}

namespace tarnwick::process_loss {

inline constexpr const char* kTitle = "The page stopped working";
inline constexpr const char* kText =
    "Tarnwick's page ended unexpectedly and no longer responds. Reload to bring it back; changes that were not "
    "saved may be lost.";
inline constexpr const char* kReload = "Reload";
inline constexpr const char* kNotNow = "Not Now";

// The main page's web process ended and the lost document is recorded (main_document_lost):
// tells the user at once, with Reload one click away. Reload is the guarded reload, which after
// a loss loads the last application page straight away; the page is never reloaded unasked.
// Main thread.
void main_lost(App& app);

}  // namespace tarnwick::process_loss
