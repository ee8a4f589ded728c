// The navigation rules of one desktop, compiled once for all its windows.
//
// The portable shell writes the rules (WebKit's content-blocker JSON); the engine compiles
// them off the main thread, which takes about 30 ms. Windows that ask while they compile wait
// for the same result.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

template <>
struct Unref<WebKitUserContentFilter> {
    static void release(WebKitUserContentFilter* filter) { webkit_user_content_filter_unref(filter); }
};

class ContentRuleStore final : public std::enable_shared_from_this<ContentRuleStore> {
public:
    // Null rules, or rules that failed to compile.
    using Ready = std::function<void(WebKitUserContentFilter* rules)>;

    // Make it with std::make_shared: the compilation holds it weakly.
    explicit ContentRuleStore(std::string source) : source_(std::move(source)) {}

    // Runs `ready` with the compiled rules: at once when their compilation has ended, else when
    // it ends (the first call starts it). Main thread.
    void when_compiled(Ready ready);

private:
    static void compiled(GObject* source, GAsyncResult* result, gpointer data);
    void finish(Owned<WebKitUserContentFilter> rules, const char* error);

    std::string source_;
    Owned<WebKitUserContentFilter> compiled_;
    bool compiling_ = false;
    bool done_ = false;
    std::vector<Ready> waiting_;
};

}  // namespace tarnwick::gtk
