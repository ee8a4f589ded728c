// The menu facility as the tests see it: records the bar installed and lets a test activate an
// item by its id, as a click or a key press would. Has every standard item unless a test
// removes some.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/app_menu.hpp"

namespace tarnwick::fake {

class FakeAppMenu : public platform::AppMenu {
public:
    [[nodiscard]] bool has_role(platform::MenuRole role) const override { return missing_roles.count(role) == 0; }
    Result<void> install(const platform::MenuBar& bar, std::function<void(const std::string& id)> activated) override;

    // Activates the enabled normal item with the id; false when the installed bar has none.
    bool activate(const std::string& id);
    // The normal item with the id in the installed bar, if any.
    [[nodiscard]] const platform::MenuItem* item(const std::string& id) const;

    std::optional<platform::MenuBar> installed;
    std::function<void(const std::string&)> handler;
    std::set<platform::MenuRole> missing_roles;
    // An item with this id is one the facility cannot create: the whole bar is refused.
    std::optional<std::string> refuse_id;
};

}  // namespace tarnwick::fake
