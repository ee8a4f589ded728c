#include "core/log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnwick::log {

namespace {

bool switched_on(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

bool enabled() {
    static const bool on = switched_on("TARNWICK_LOG");
    return on;
}

void line(std::string_view text) {
    if (!enabled()) return;
    std::fprintf(stderr, "tarnwick: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

bool marks_enabled() {
    static const bool on = switched_on("TARNWICK_MARKS");
    return on;
}

void mark(std::string_view what) {
    if (!marks_enabled()) return;
    // system_clock is the realtime clock: the one other processes stamp their own events with.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    // One write per line, so marks from several threads never interleave within a line.
    std::fprintf(stderr, "tarnwick-mark %lld.%06lld %.*s\n", static_cast<long long>(micros / 1000000),
                 static_cast<long long>(micros % 1000000), static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
}

void mark(std::string_view what, std::string_view url) {
    if (!marks_enabled()) return;
    std::string text(what);
    text += ' ';
    text += url.substr(0, url.find_first_of("?#"));
    mark(text);
}

}  // namespace tarnwick::log
