// A status-bar icon that keeps the menu it was given and lets a test choose items.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/status_icon.hpp"

namespace tarnwick::fake {

class FakeStatusIcon : public platform::StatusIcon {
public:
    Result<void> install(const std::string& icon_id, const std::string& text,
                         const std::vector<platform::StatusMenuItem>& items,
                         std::function<void(const std::string&)> activated) override {
        if (fail_install) return fail("The status-bar icon could not be created.");
        id = icon_id;
        tooltip = text;
        menu = items;
        handler = std::move(activated);
        return {};
    }
    Result<void> set_menu(const std::vector<platform::StatusMenuItem>& items) override {
        ++menu_sets;
        if (fail_set_menu) return fail("The status-bar menu could not be replaced.");
        menu = items;
        return {};
    }
    [[nodiscard]] bool host_present() const override { return host; }

    // The item with the id; none when the menu has no such item.
    [[nodiscard]] std::optional<platform::StatusMenuItem> item(const std::string& item_id) const {
        for (const auto& entry : menu) {
            if (entry.id == item_id) return entry;
        }
        return std::nullopt;
    }

    std::string id;
    std::string tooltip;
    std::vector<platform::StatusMenuItem> menu;
    std::function<void(const std::string&)> handler;
    int menu_sets = 0;
    bool host = true;
    bool fail_install = false;
    bool fail_set_menu = false;
};

}  // namespace tarnwick::fake
