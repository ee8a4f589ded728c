// A print dialog as a test plays it: records each start, and lets the test end the print with
// the user's answer, tear it down without an answer, or refuse to start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/document_printer.hpp"

namespace tarnwick::fake {

class FakePrinter : public platform::DocumentPrinter {
public:
    Result<void> start(platform::Window& window, std::function<void(bool)> done) override;

    // Ends the open print as the user's answer would; false when none is open.
    bool answer(bool success);
    // Tears the open print down without an answer, as a destroyed print operation does.
    bool drop();
    [[nodiscard]] bool open() const { return static_cast<bool>(done_); }

    std::vector<std::string> started;   // labels of the windows a print was started for
    std::optional<std::string> refuse;  // start fails with this sentence

private:
    std::function<void(bool)> done_;
};

}  // namespace tarnwick::fake
