#include "support/support_window.hpp"

#include <memory>
#include <string>
#include <utility>

#include "bridge/ipc_gate.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "foundation/dialogs.hpp"
#include "model/navigation.hpp"
#include "platform/desktop.hpp"
#include "support/support_page.hpp"
#include "windows/native_ui.hpp"

namespace tarnwick {

namespace {

// Only the built-in page may load in the support window; everything else, sub-frames included,
// is cancelled before a request leaves.
platform::NavigationDecision support_navigation(const platform::NavigationAction& action) {
    if (!action.url) return platform::NavigationDecision::cancel;
    const auto parsed = url::parse(*action.url);
    if (parsed && navigation::support_url(*parsed)) return platform::NavigationDecision::allow;
    return platform::NavigationDecision::cancel;
}

class AppSupportHost final : public support::SupportHost {
public:
    explicit AppSupportHost(App& app) : app_(app) {}

    std::shared_ptr<platform::Window> existing() override {
        app_.require_main_thread();
        return app_.window(platform::kSupportWindowLabel);
    }

    Result<std::shared_ptr<platform::Window>> build() override {
        platform::MainWindowOptions options = support::support_window_options();
        options.data_store_id = support::kSupportDataStoreId;
        // handlers.new_window stays unset: every new-window request is denied.
        auto created = app_.desktop().create_local_window(options);
        if (!created) return fail(created.error());
        platform::WebView* view = *created ? (*created)->webview() : nullptr;
        if (view == nullptr) return fail("The support window has no webview.");
        if (auto filtered = view->set_navigation_filter(&support_navigation, [] {}); !filtered) {
            // A support window without its filter could be led anywhere: it goes.
            (void)(*created)->close();
            return fail(filtered.error());
        }
        // A window built again under this label shows the zoom the user gave the last one: the
        // stored percent is also where the next zoom step starts from.
        const auto percent =
            native_ui::zoom_percent(app_.state<native_ui::NativeUi>().zoom_levels, platform::kSupportWindowLabel);
        if (percent != native_ui::kActualSize) (void)view->set_zoom(static_cast<double>(percent) / 100.0);
        return created;
    }

    Result<void> install_gate(platform::Window& window) override {
        platform::WebView* view = window.webview();
        if (view == nullptr || !platform_ipc::install(app_, *view, std::string(platform::kSupportWindowLabel))) {
            return fail(std::string(support::kGateNotInstalled));
        }
        return {};
    }

    void notify(std::string text) override { tarnwick::notify(app_, std::move(text)); }

private:
    App& app_;
};

}  // namespace

void support::support(App& app) {
    (void)app.post([](App& a) {
        AppSupportHost host(a);
        support::open(host);
    });
}

}  // namespace tarnwick
