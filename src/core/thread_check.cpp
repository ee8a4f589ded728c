#include "core/thread_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarnwick {

namespace {

// The part of a source path below src/, where the project's sources sit: build paths are
// absolute and say nothing more.
std::string_view project_path(std::string_view file) {
    const auto src = file.rfind("/src/");
    if (src != std::string_view::npos) return file.substr(src + 1);
    const auto slash = file.rfind('/');
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

void erase_all(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

void check_main_thread(bool on_main_thread, SourceLocation caller) {
    if (on_main_thread) return;
    const std::string function = function_called(caller.function_name());
    const std::string_view file = project_path(caller.file_name());
    std::fprintf(stderr, "%s must run on the main thread (%.*s:%u)\n", function.c_str(), static_cast<int>(file.size()),
                 file.data(), static_cast<unsigned>(caller.line()));
    std::fflush(stderr);
    std::abort();
}

std::string function_called(std::string_view function_name) {
    std::string text(function_name);
    // Markers that say nothing a reader of the code needs, one of them with a parenthesis.
    erase_all(text, "(anonymous namespace)::");
    erase_all(text, "{anonymous}::");
    // The name ends at the parameter list: the first parenthesis outside template arguments
    // (a return type may hold one: std::function<void()>), unless it is operator()'s own.
    int depth = 0;
    std::size_t begin = 0;
    std::size_t end = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') ++depth;
        if (c == '>' && depth > 0) --depth;
        if (depth > 0) continue;
        if (c == ' ') begin = i + 1;  // what came before is the return type or a keyword
        if (c == '(') {
            if (std::string_view(text).substr(0, i).ends_with("operator") && text.compare(i, 2, "()") == 0) {
                ++i;
                continue;
            }
            end = i;
            break;
        }
    }
    std::string name = text.substr(begin, end - begin);
    constexpr std::string_view kProject = "tarnwick::";
    if (name.starts_with(kProject)) name.erase(0, kProject.size());
    return name;
}

bool run_on_main_thread(bool on_main_thread, const MainThreadPost& post, std::function<void()> work) {
    if (on_main_thread) {
        work();
        return true;
    }
    return post(std::move(work));
}

}  // namespace tarnwick
