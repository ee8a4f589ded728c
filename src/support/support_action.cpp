/*
 * Parses and runs the support page's single command. support_action first reads the action name,
 * then checks the sender's window label and URL, and only then calls perform. As a result, a bad
 * argument is reported before a sender error. perform dispatches each action to a SupportOps
 * method. For retry, it asks retry_plan, under the lifecycle lock, whether to load the home route
 * or to request a guarded reload. Action values double as indices into kActionNames, so the enum
 * and the array must stay in the same order.
 */
#include "support/support_action.hpp"

#include <algorithm>

#include "core/url.hpp"
#include "model/navigation.hpp"
#include "platform/window.hpp"

namespace tarnwick::support {

namespace {

// The match's position in kActionNames becomes the enum value. For example, "retry" is at index 3
// and gives SupportAction::retry.
std::optional<SupportAction> by_name(std::string_view text) {
    const auto* found = std::find(kActionNames.begin(), kActionNames.end(), text);
    if (found == kActionNames.end()) return std::nullopt;
    return static_cast<SupportAction>(found - kActionNames.begin());
}

// Wraps a constant reply text as a successful result.
Result<std::string> reply(std::string_view text) { return std::string(text); }

}  // namespace

// Looks the name up by the enum's index in kActionNames.
std::string_view name(SupportAction action) noexcept { return kActionNames.at(static_cast<std::size_t>(action)); }

std::string invalid_action_error() {
    std::string text = "invalid args `action` for command `support_action`: expected one of ";
    // Names are backtick-quoted and separated by ", ", with no separator before the first name.
    for (std::size_t i = 0; i < kActionNames.size(); ++i) {
        if (i > 0) text += ", ";
        text += '`';
        text += kActionNames[i];
        text += '`';
    }
    return text;
}

Result<SupportAction> read_action(const json::Value& arguments) {
    // A non-object argument, a missing key and an unknown name all give the same error text.
    if (!arguments.is_object()) return fail(invalid_action_error());
    const auto found = arguments.find("action");
    if (found == arguments.end()) return fail(invalid_action_error());
    const json::Value& value = *found;
    std::optional<SupportAction> action;
    if (value.is_string()) {
        action = by_name(value.get_ref<const std::string&>());
    } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
        action = by_name(value.begin().key());
    }
    if (!action) return fail(invalid_action_error());
    return *action;
}

Result<void> check_sender(std::string_view label, const std::optional<std::string>& url) {
    // The label is checked first, so a call from any other window gets kRestricted even when its
    // URL is missing. A URL that does not parse is also restricted.
    if (label != platform::kSupportWindowLabel) return fail(std::string(kRestricted));
    if (!url) return fail(std::string(kUrlUnavailable));
    const auto parsed = url::parse(*url);
    if (!parsed || !navigation::support_url(*parsed)) return fail(std::string(kRestricted));
    return {};
}

Result<RetryPlan> retry_plan(GuardedMutex<lifecycle::ActivityState>& activity) {
    bool fresh = false;
    {
        auto state = activity.lock();
        if (state.poisoned()) return fail(std::string(kLifecycleUnavailable));
        fresh = state->fresh();
    }
    // A fresh state means nothing can be lost, so the main window can simply go home. Otherwise
    // the reload is routed through the guarded lifecycle request.
    return fresh ? RetryPlan::load_home : RetryPlan::guarded_reload;
}

Result<std::string> perform(SupportOps& ops, SupportAction action, std::string_view origin) {
    switch (action) {
        case SupportAction::enable_incoming_notifications:
            return ops.enable_notifications();
        case SupportAction::disable_incoming_notifications:
            return ops.disable_notifications();
        case SupportAction::incoming_notification_status:
            return ops.notification_status();
        case SupportAction::retry: {
            const auto plan = retry_plan(ops.activity());
            if (!plan) return fail(plan.error());
            if (*plan == RetryPlan::guarded_reload) {
                ops.request(lifecycle::Action::reload);
                return reply(kRetryRequested);
            }
            if (!ops.main_window_exists()) return fail(std::string(kMainWindowUnavailable));
            // The load's own error is not passed on.
            if (!ops.main_hooks_installed() || !ops.load_main_home()) return fail(std::string(kRetryCouldNotStart));
            return reply(kRetryRequested);
        }
        case SupportAction::open_browser:
            // The opener's own error is not passed on.
            if (!ops.open_in_browser(std::string(origin))) return fail(std::string(kBrowserFailed));
            return reply(kBrowserOpened);
        case SupportAction::diagnostics:
            return ops.diagnostics();
        case SupportAction::copy_diagnostics:
            // The copy's error text is passed on unchanged.
            if (auto copied = ops.copy_diagnostics(); !copied) return fail(copied.error());
            return reply(kDiagnosticsCopied);
        // These replies go out whatever the operation then decides: its own dialogs and page
        // events tell the user.
        case SupportAction::quit:
            ops.request(lifecycle::Action::quit);
            return reply(kQuitRequested);
        case SupportAction::check_updates:
            ops.check_updates();
            return reply(kCheckRequested);
        case SupportAction::download_update:
            ops.download_update();
            return reply(kDownloadRequested);
        case SupportAction::install_update:
            ops.confirm_install();
            return reply(kInstallRequested);
    }
    // This is reached only for a value outside the named enumerators, since every named case
    // returns inside the switch.
    return fail(invalid_action_error());
}

Result<std::string> support_action(SupportOps& ops, std::string_view label, const std::optional<std::string>& url,
                                   const json::Value& arguments, std::string_view origin) {
    // The argument is read before the sender is checked, so an invalid action name fails the same
    // way whichever window sent it.
    const auto action = read_action(arguments);
    if (!action) return fail(action.error());
    if (auto sender = check_sender(label, url); !sender) return fail(sender.error());
    return perform(ops, *action, origin);
}

}  // namespace tarnwick::support
