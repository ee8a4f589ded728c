// The download window as the tests see it: what it showed, whether it is open, the downloads
// the shell asked the engine to stop, and the user's press of its Cancel button.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/download_view.hpp"

namespace tarnwick::fake {

class FakeDownloadView : public platform::DownloadView {
public:
    void show(const platform::DownloadShown& view, std::function<void()> on_cancel) override {
        shown.push_back(view);
        cancel_ = std::move(on_cancel);
        open = true;
    }
    void close() override {
        open = false;
        cancel_ = nullptr;
    }
    bool cancel(platform::DownloadId id) override {
        cancelled.push_back(id);
        return engine_knows;
    }
    // The user presses Cancel; false when no window is open.
    bool press_cancel() {
        if (!open || !cancel_) return false;
        auto pressed = cancel_;
        pressed();
        return true;
    }

    std::vector<platform::DownloadShown> shown;
    bool open = false;
    std::vector<platform::DownloadId> cancelled;  // the downloads the engine was asked to stop
    bool engine_knows = true;                     // cancel()'s answer: the download runs there

private:
    std::function<void()> cancel_;
};

}  // namespace tarnwick::fake
