/*
 * Builds the sanitised diagnostics text and puts it on the clipboard. text(App&) gathers build and
 * machine facts into a Build. The three-argument text then reads the lifecycle record twice and
 * the notification lease once, taking and releasing each lock in turn, and appends the
 * notification lines to block 1. A poisoned lock turns only its own part into "unavailable", so
 * the rest of the text still appears. copy_diagnostics runs on the main thread and hands the text
 * to the desktop's clipboard writer through copy.
 */
#include "support/diagnostics.hpp"

#include <array>

#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "model/shell_state.hpp"
#include "windows/native_ui.hpp"

namespace tarnwick::diagnostics {

namespace {

// The order of the checks decides the answer. A running native operation means busy even before
// any report has arrived. A report with busy reasons means busy. An open document window, or a
// report that is not ready, rules out known-idle. For example, a ready report with knowledge known
// but one document window open gives "unknown".
std::string_view activity_value(const lifecycle::ActivityState& state) {
    if (state.native_operation_running()) return "busy";
    if (!state.last_activity) return "unknown";
    const lifecycle::Activity& report = *state.last_activity;
    if (!report.busy_reasons.empty()) return "busy";
    if (state.document_window_open()) return "unknown";
    if (!report.ready) return "unknown";
    if (report.knowledge == lifecycle::Knowledge::known) return "known-idle";
    return "unknown";
}

}  // namespace

ActivityLines activity_lines(const lifecycle::ActivityState& state) {
    ActivityLines lines;
    lines.activity = activity_value(state);
    lines.report = state.last_activity ? "received" : "missing";
    lines.sequence = state.last_activity ? state.last_activity->sequence : 0;
    // connected wins over navigated. For example, connected false and navigated true gives
    // "partial"; if neither is set, the answer is "not committed".
    lines.main_page = state.connected ? "loaded" : state.navigated ? "partial" : "not committed";
    // committed wins over pending, so a record with both set reads "applying".
    lines.lifecycle = state.committed ? "applying" : state.pending ? "awaiting fresh report" : "idle";
    return lines;
}

ActivityLines activity_lines(GuardedMutex<lifecycle::ActivityState>& activity) {
    auto state = activity.lock();
    // The values follow the field order of ActivityLines: activity, report, sequence 0, main page,
    // lifecycle.
    if (state.poisoned()) return {"unavailable", "unavailable", 0, "unavailable", "unavailable"};
    return activity_lines(*state);
}

std::size_t document_window_count(GuardedMutex<lifecycle::ActivityState>& activity) {
    auto state = activity.lock();
    // This is its own lock section, so the count can come from a slightly later moment than the
    // activity lines read just before it in text.
    return state.poisoned() ? 0 : state->auxiliary_windows.size();
}

std::string notification_block(const notifications::Lease& lease) {
    const auto lines = lease.diagnostics().lines();
    // Joins the first two diagnostics lines, each followed by a line feed.
    return lines[0] + '\n' + lines[1] + '\n';
}

std::string notification_block(GuardedMutex<notifications::Lease>& lease) {
    auto held = lease.lock();
    if (held.poisoned()) return std::string(notifications::kDiagnosticsUnavailable) + '\n';
    return notification_block(*held);
}

std::string first_block(const Build& build, const ActivityLines& activity, std::size_t document_windows) {
    std::string block;
    // Each line is label then value with no separator, so labels carry their own ": ". A header
    // can be written as a label with an empty value.
    auto line = [&block](std::string_view label, std::string_view value) {
        block += label;
        block += value;
        block += '\n';
    };
    line("Tarnwick", "");
    line("Purpose: ", build.purpose);
    line("Shell: ", config::kShellVersion);
    line("Protocol: ", std::to_string(config::kPageProtocolVersion));
    line("Platform: ", build.platform);
    line("OS: ", build.os);
    line("Architecture: ", build.architecture);
    line("Channel: ", build.channel);
    line("Support correlation: ", build.support_correlation);
    line("Activity: ", activity.activity);
    line("Activity report: ", activity.report);
    line("Report sequence: ", std::to_string(activity.sequence));
    line("Main page: ", activity.main_page);
    line("Lifecycle: ", activity.lifecycle);
    line("Auxiliary documents: ", std::to_string(document_windows));
    // An empty runtime version is shown as "unavailable", never as an empty value.
    line("System WebView runtime: ", build.webkit_version.empty() ? "unavailable" : build.webkit_version);
    line("Web release: not measured", "");
    return block;
}

std::string text(const Build& build, GuardedMutex<lifecycle::ActivityState>& activity,
                 GuardedMutex<notifications::Lease>& lease) {
    const ActivityLines lines = activity_lines(activity);
    // This takes a second, separate lock, after activity_lines has released its own, so the
    // lifecycle lock is never held twice at once.
    const std::size_t document_windows = document_window_count(activity);
    std::string result = first_block(build, lines, document_windows);
    result += notification_block(lease);
    return result;
}

Result<void> copy(const std::string& text, const std::function<Result<void>(const std::string&)>& write) {
    // A missing writer and a writer that fails both give the same fixed message; the writer's own
    // error is dropped.
    if (!write || !write(text)) return fail(std::string(kClipboardUnavailable));
    return {};
}

std::string text(App& app) {
    const platform::Facts facts = app.desktop().facts();
    const auto& native = app.state<native_ui::NativeUi>();
    // purpose and channel are compiled constants, os and support correlation come from the native
    // UI state, and the rest comes from the desktop facts.
    const Build build{std::string(config::kPurpose),
                      facts.platform,
                      native.os,
                      facts.architecture,
                      std::string(config::kChannel),
                      native.support_correlation,
                      facts.webkit_version};
    return text(build, app.state<ShellState>().activity, *app.state<notifications::NotificationState>().lease);
}

Result<void> copy_diagnostics(App& app) {
    // The thread is checked before the text is built and before the clipboard is written.
    app.require_main_thread();
    return copy(text(app), [&app](const std::string& t) { return app.desktop().write_clipboard(t); });
}

}  // namespace tarnwick::diagnostics
