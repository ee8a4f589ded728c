/*
 * Handles the page command that carries an activity report. The sender window and its page origin
 * are checked first, then the body's compact JSON size is counted against a fixed bound before the
 * report is read and judged by the lifecycle record under its lock. BoundedWriter only counts
 * bytes, and write_compact walks the value to feed it, stopping at the first refused write. Once
 * the lock is released, the presence handlers run, then the guarded actions the outcome names.
 */
#include "bridge/report_activity.hpp"

#include <string>

#include "bridge/guarded_actions.hpp"
#include "core/saturating.hpp"
#include "core/url.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "model/shell_state.hpp"
#include "presence/attention.hpp"
#include "presence/background.hpp"
#include "presence/notifications.hpp"

namespace tarnwick {

Result<void> BoundedWriter::add(std::uint64_t bytes) {
    // The count saturates, so a huge chunk cannot wrap it back under the limit; once over, every
    // later add fails as well.
    count_ = saturating_add(count_, bytes);
    if (count_ > kLimit) return fail(std::string(kReportTooLarge));
    return {};
}

Result<void> write_compact(const json::Value& value, BoundedWriter& writer) {
    // Container punctuation here, every scalar and key through json::compact / json::quote: the
    // same text json::compact writes for the whole value, counted piece by piece so an oversized
    // value is refused without being written out in full.
    if (value.is_object()) {
        if (auto w = writer.write("{"); !w) return w;
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const json::Value::object_t&>()) {
            // The empty write before the first member keeps the count exact: two members add one
            // comma, not two.
            if (auto w = writer.write(first ? "" : ","); !w) return w;
            first = false;
            if (auto w = writer.write(json::quote(key) + ':'); !w) return w;
            if (auto w = write_compact(member, writer); !w) return w;
        }
        return writer.write("}");
    }
    if (value.is_array()) {
        if (auto w = writer.write("["); !w) return w;
        bool first = true;
        for (const auto& element : value) {
            if (auto w = writer.write(first ? "" : ","); !w) return w;
            first = false;
            if (auto w = write_compact(element, writer); !w) return w;
        }
        return writer.write("]");
    }
    return writer.write(json::compact(value));
}

Result<lifecycle::Activity> ReportRequest::read(const json::Value& value) {
    const json::Value* report = nullptr;
    // The object must have exactly one key, so a second key beside "report" is refused rather than
    // ignored.
    if (value.is_object() && value.size() == 1 && value.contains("report")) {
        report = &value.at("report");
    } else if (value.is_array() && value.size() == 1) {
        report = &value.at(0);
    } else {
        return fail(std::string(lifecycle::kSchemaRejected));
    }
    return lifecycle::Activity::read(*report);
}

Result<void> report_activity(App& app, platform::Window& window, const invoke::Body& body) {
    app.require_main_thread();
    // A window with no webview gives an empty sender and is refused, as is a URL that fails to
    // parse.
    if (window.label() != platform::kMainWindowLabel) return fail(std::string(kReportRestricted));
    const platform::WebView* view = window.webview();
    const std::string sender = view != nullptr ? view->url() : std::string();
    if (sender.empty()) return fail(std::string(kSenderUrlUnavailable));
    const auto sender_url = url::parse(sender);
    if (!sender_url) return fail(std::string(kSenderUrlUnavailable));
    if (!config::app_origin().same_origin(*sender_url)) return fail(std::string(kReportRestricted));

    BoundedWriter writer;
    // The size is checked before parsing, so an oversized body fails with kReportTooLarge and is
    // never read as a report.
    if (auto bounded = write_compact(body, writer); !bounded) return bounded;
    auto report = ReportRequest::read(body);
    // Whatever error the read returned, the page sees the schema text.
    if (!report) return fail(std::string(lifecycle::kSchemaRejected));
    // Taken now because the report is moved into accept below.
    const std::uint64_t sequence = report->sequence;

    std::string document;
    Result<lifecycle::Outcome> outcome = fail(std::string(kLifecycleUnavailable));
    {
        auto activity = app.state<ShellState>().activity.lock();
        if (activity.poisoned()) return fail(std::string(kLifecycleUnavailable));
        document = activity->document_session_id;
        // The document id is copied out so the calls after this block can use it without holding
        // the lock.
        outcome = activity->accept(std::move(*report), app.now());
        if (!outcome) return fail(outcome.error());
    }

    // Each of these locks the lifecycle record again itself.
    background::accepted_report(app, document, sequence);
    attention::accepted_report(app, document, sequence);
    notifications::accepted_report(app, document, sequence);

    // The answer is fixed before the guarded actions run and is returned unchanged after them.
    Result<void> answer = outcome->acknowledge();
    if (outcome->released) guarded::release(app, document, *outcome->released);
    if (outcome->blocked && outcome->blocked_action) guarded::blocked(app, *outcome->blocked_action);
    if (outcome->approved) guarded::apply(app, *outcome->approved);
    return answer;
}

}  // namespace tarnwick
