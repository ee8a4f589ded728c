// The main thread's two rules, written once: the check that a function runs there, and the hop
// that gets work there.
//
// A call from the wrong thread would touch the windowing toolkit or a webview off the main
// thread, which corrupts state long before anything visibly fails, so the check stays in release
// builds and ends the process at once, naming the function. The name is the caller's source
// location, taken by a default argument, so it cannot drift from the function it names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace tarnwick {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14 (the sanitizer and fuzzing builds, clang-tidy) reads libstdc++'s <source_location>
// without the builtin it needs; its older builtins give the same three facts, the function by
// its bare name.
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            std::uint_least32_t line = __builtin_LINE()) noexcept {
        SourceLocation here;
        here.file_ = file;
        here.function_ = function;
        here.line_ = line;
        return here;
    }
    [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
    [[nodiscard]] constexpr const char* function_name() const noexcept { return function_; }
    [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return line_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
};
#endif

// Aborts with "<function> must run on the main thread (<file>:<line>)" unless on_main_thread
// holds; the function and the place are the caller's. Callers pass the desktop's own answer
// (App::require_main_thread does).
void check_main_thread(bool on_main_thread, SourceLocation caller = SourceLocation::current());

// The function a compiler's function_name() names, qualified as the code writes it: without
// its return type, parameters, template arguments and the project's own namespace
// ("void tarnwick::dialogs::present(tarnwick::App&)" is "dialogs::present"); a lambda is named
// by the function it is written in.
std::string function_called(std::string_view function_name);

// Queues a task for the main loop; false once the loop has ended (the task is dropped).
using MainThreadPost = std::function<bool(std::function<void()>)>;

// Runs the work at once when the caller is on the main thread, else queues it there with post.
// False only when it was dropped because the loop has ended, when there is nothing left to do.
// Work that must never run inside its caller posts instead.
bool run_on_main_thread(bool on_main_thread, const MainThreadPost& post, std::function<void()> work);

}  // namespace tarnwick
