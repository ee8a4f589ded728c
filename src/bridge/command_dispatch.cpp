/*
 * Routes a page call by its exact command name. Report and window-chrome calls run in the caller
 * and resolve before returning. Print and support calls move onto the task pool together with
 * their table body. Any other name returns false with the call unanswered.
 */
#include "bridge/command_dispatch.hpp"

#include <string>
#include <utility>

#include "bridge/report_activity.hpp"

namespace tarnwick {

namespace {

// A success carries a null value; a failure carries the error text.
invoke::Response answer_of(const Result<void>& result) {
    return result ? invoke::Response::success(nullptr) : invoke::Response::failure(result.error());
}

}  // namespace

bool command_dispatch(invoke::Call call, tasks::TaskPool& pool, const CommandTable& table) {
    const std::string& cmd = call.request.cmd;
    if (cmd == "report_activity" || cmd == "window_chrome") {
        // A missing app or window still resolves the call and returns true, so the router does not
        // answer it again.
        if (call.app == nullptr || !call.window) {
            call.resolve(invoke::Response::failure("The application handle is unavailable."));
            return true;
        }
        // Starts as the kNotAvailable failure, so an empty window_chrome entry answers that.
        Result<void> result = fail(std::string(kNotAvailable));
        if (cmd == "report_activity") {
            result = report_activity(*call.app, *call.window, call.request.body);
        } else if (table.window_chrome) {
            result = table.window_chrome(*call.app, *call.window, call.request.body);
        }
        call.resolve(answer_of(result));
        return true;
    }
    if (cmd == "print_document" || cmd == "support_action") {
        // The entry is copied out of the table, and the task owns the call; an empty entry answers
        // kNotAvailable from the pool.
        PoolCommand body = cmd == "print_document" ? table.print_document : table.support_action;
        pool.spawn([call = std::move(call), body = std::move(body)]() mutable {
            if (body) {
                body(std::move(call));
            } else {
                call.resolve(invoke::Response::failure(std::string(kNotAvailable)));
            }
        });
        return true;
    }
    return false;
}

}  // namespace tarnwick
