#include "bridge/command_dispatch.hpp"

#include <string>
#include <utility>

#include "bridge/report_activity.hpp"

namespace tarnwick {

namespace {

invoke::Response answer_of(const Result<void>& result) {
    return result ? invoke::Response::success(nullptr) : invoke::Response::failure(result.error());
}

}  // namespace

bool command_dispatch(invoke::Call call, tasks::TaskPool& pool) {
    const std::string& cmd = call.request.cmd;
    if (cmd == "report_activity" || cmd == "window_chrome") {
        if (call.app == nullptr || !call.window) {
            call.resolve(invoke::Response::failure("The application handle is unavailable."));
            return true;
        }
        const Result<void> result = cmd == "report_activity"
                                        ? report_activity(*call.app, *call.window, call.request.body)
                                        : Result<void>(fail(std::string(kNotAvailableYet)));
        call.resolve(answer_of(result));
        return true;
    }
    if (cmd == "print_document" || cmd == "support_action") {
        pool.spawn([call = std::move(call)]() { call.resolve(invoke::Response::failure(std::string(kNotAvailableYet))); });
        return true;
    }
    return false;
}

bool command_dispatch(invoke::Call call) { return command_dispatch(std::move(call), tasks::shared()); }

}  // namespace tarnwick
