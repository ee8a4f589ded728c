/*
 * Copies the desktop's operating-system text and draws a new correlation id on each construction.
 */
#include "windows/native_ui.hpp"

#include "core/uuid.hpp"

namespace tarnwick::native_ui {

NativeUi::NativeUi(const platform::Facts& facts) : os(facts.os_text), support_correlation(uuid::v4()) {}

}  // namespace tarnwick::native_ui
