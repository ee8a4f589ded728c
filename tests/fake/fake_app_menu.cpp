#include "fake/fake_app_menu.hpp"

namespace tarnwick::fake {

Result<void> FakeAppMenu::install(const platform::MenuBar& bar, std::function<void(const std::string& id)> activated) {
    for (const auto& submenu : bar.submenus) {
        for (const auto& entry : submenu.items) {
            // The whole bar is scanned before anything is stored, so a refused install keeps the
            // earlier bar and handler.
            if (refuse_id && entry.kind == platform::MenuItem::Kind::normal && entry.id == *refuse_id) {
                return fail("A menu item could not be created.");
            }
        }
    }
    installed = bar;
    handler = std::move(activated);
    return {};
}

const platform::MenuItem* FakeAppMenu::item(const std::string& id) const {
    if (!installed) return nullptr;
    for (const auto& submenu : installed->submenus) {
        for (const auto& entry : submenu.items) {
            if (entry.kind == platform::MenuItem::Kind::normal && entry.id == id) return &entry;
        }
    }
    return nullptr;
}

bool FakeAppMenu::activate(const std::string& id) {
    const auto* found = item(id);
    // A missing or disabled item, or one with no handler set, reports false without calling
    // anything.
    if (found == nullptr || !found->enabled || !handler) return false;
    handler(id);
    return true;
}

}  // namespace tarnwick::fake
