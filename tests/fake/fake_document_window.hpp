// A page's new-window request as a test plays it: records the options the shell asked for and
// builds the window on the fake desktop, or fails on purpose.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake/fake_desktop.hpp"
#include "platform/document_window.hpp"

namespace tarnwick::fake {

class FakeNewWindowRequest : public platform::NewWindowRequest {
public:
    FakeNewWindowRequest(FakeDesktop& desktop, std::string url) : desktop_(desktop), url_(std::move(url)) {}

    [[nodiscard]] const std::string& url() const override { return url_; }
    [[nodiscard]] const platform::RequestSource& source() const override { return asked_by; }
    Result<std::shared_ptr<platform::Window>> create_document_window(
        const platform::DocumentWindowOptions& options) override;

    // What the shell asked for; empty when it never asked.
    std::optional<platform::DocumentWindowOptions> options;
    // Who asked for the window: the user's click, unless a test says otherwise.
    platform::RequestSource asked_by{std::nullopt, true};
    bool fail_build = false;
    // The window is built but its webview is gone before the shell can set it up.
    bool view_gone = false;
    // The origin of the window's first document, reported in a posted task as the engine would
    // once it has the page (the origin of the frame that asked); unset: the desktop's page_origin.
    std::optional<std::string> first_origin;

private:
    FakeDesktop& desktop_;
    std::string url_;
};

}  // namespace tarnwick::fake
