/*
 * Compiles the content-blocker rules once through WebKit's filter store, which caches them in a
 * per-program folder. Callers queue while the single compilation runs, and all of them are
 * answered together when it finishes, with the compiled rules or with null if compilation failed.
 */
#include "platform/gtk/content_rule_store.hpp"

#include <glib/gstdio.h>

#include <utility>

#include "core/log.hpp"

namespace tarnwick::gtk {

void ContentRuleStore::when_compiled(Ready ready) {
    assert_main_thread();
    // The result is kept for good: after a failure every later caller gets null at once and
    // nothing is retried.
    if (done_) {
        ready(compiled_.get());
        return;
    }
    waiting_.push_back(std::move(ready));
    // A caller arriving during compilation only queues, so the save starts once.
    if (compiling_) return;
    compiling_ = true;
    log::mark("content rules compiling");
    OwnedText folder = OwnedText::adopt(g_build_filename(
        g_get_user_cache_dir(), g_get_prgname() != nullptr ? g_get_prgname() : "tarnwick", "content-rules", nullptr));
    (void)g_mkdir_with_parents(folder.get(), 0700);
    auto store = Owned<WebKitUserContentFilterStore>::adopt(webkit_user_content_filter_store_new(folder.get()));
    auto bytes = Owned<GBytes>::adopt(g_bytes_new(source_.data(), source_.size()));
    // The operation holds the filter store until it ends; the store of rules may go first.
    webkit_user_content_filter_store_save(store.get(), "navigation", bytes.get(), nullptr, &ContentRuleStore::compiled,
                                          new std::weak_ptr<ContentRuleStore>(weak_from_this()));
}

void ContentRuleStore::compiled(GObject* source, GAsyncResult* result, gpointer data) {
    // The heap weak pointer passed as user data is freed here on every path; the save is still
    // finished even when the store is gone.
    std::unique_ptr<std::weak_ptr<ContentRuleStore>> weak(static_cast<std::weak_ptr<ContentRuleStore>*>(data));
    OwnedError error;
    auto rules = Owned<WebKitUserContentFilter>::adopt(webkit_user_content_filter_store_save_finish(
        reinterpret_cast<WebKitUserContentFilterStore*>(source), result, error.out()));
    if (auto self = weak->lock()) self->finish(std::move(rules), error ? error.get()->message : "");
}

void ContentRuleStore::finish(Owned<WebKitUserContentFilter> rules, const char* error) {
    compiled_ = std::move(rules);
    compiling_ = false;
    done_ = true;
    log::mark("content rules ready");
    if (!compiled_) g_warning("The navigation rules could not be compiled: %s", error);
    // The queue is taken out before the callbacks run, so each runs exactly once.
    auto waiting = std::move(waiting_);
    for (auto& ready : waiting) ready(compiled_.get());
}

}  // namespace tarnwick::gtk
