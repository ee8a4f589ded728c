// The desktop's windows: making them on the web context of their data store, the registry
// other threads look them up in, and what the last one closing means.
#include <mutex>
#include <utility>

#include "platform/gtk/gtk_desktop.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/web_context.hpp"

namespace tarnwick::gtk {

// Any thread may look up a window here. An unknown label and a window that is no longer alive both
// give null, so a window still registered while it closes already reads as gone.
std::shared_ptr<platform::Window> GtkDesktop::window(std::string_view label) {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    const auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->alive()) return nullptr;
    return found->second;
}

// Each data store id gets one web context, made at its first use and kept for the desktop's life,
// so windows with the same id share it. Schemes and the download refusal are attached before any
// window can load into it.
Result<WebKitWebContext*> GtkDesktop::context_for(const std::array<std::uint8_t, 16>& store_id) {
    const auto found = contexts_.find(store_id);
    if (found != contexts_.end()) return found->second.get();
    auto made = make_web_context(app_id_, store_id);
    if (!made) return fail(made.error());
    WebKitWebContext* context = made->get();
    attach_schemes(context);
    GtkWebWindow::refuse_unclaimed_downloads(context);
    contexts_.emplace(store_id, std::move(*made));
    return context;
}

// Gives a new context every scheme registered so far. register_uri_scheme covers the contexts that
// already exist, so a scheme reaches all of them whichever comes first.
void GtkDesktop::attach_schemes(WebKitWebContext* context) {
    for (const auto& [scheme, handler] : schemes_->handlers) answer_scheme(context, scheme, schemes_);
}

Result<std::shared_ptr<platform::Window>> GtkDesktop::create_main_window(const platform::MainWindowOptions& options) {
    assert_main_thread();
    return create_window(options, navigation_rules_);
}

// Like a main window, but with no navigation rules at all.
Result<std::shared_ptr<platform::Window>> GtkDesktop::create_local_window(const platform::MainWindowOptions& options) {
    assert_main_thread();
    return create_window(options, nullptr);
}

Result<std::shared_ptr<platform::Window>> GtkDesktop::create_window(const platform::MainWindowOptions& options,
                                                                    std::shared_ptr<ContentRuleStore> rules) {
    if (options.label.empty()) return fail("A window needs a label.");
    // A label still held by a window that is no longer alive passes this check, and that stale
    // entry is overwritten in the registry below.
    if (window(options.label)) return fail("A window with this label already exists.");
    auto context = context_for(options.data_store_id);
    if (!context) return fail(context.error());
    auto made = GtkWebWindow::create(app_.get(), *context, options, page_scripts_, std::move(rules),
                                     [this](const std::string& label) { window_gone(label); });
    if (!made) return fail(made.error());
    (*made)->set_document_factory([this](WebKitWebView* opener, const platform::DocumentWindowOptions& asked) {
        return create_document_window(opener, asked);
    });
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        // A window is registered only once it was made. The lock is taken because window() reads
        // the map from other threads.
        windows_[options.label] = *made;
    }
    return std::shared_ptr<platform::Window>(*made);
}

Result<std::shared_ptr<GtkWebWindow>> GtkDesktop::create_document_window(
    WebKitWebView* opener, const platform::DocumentWindowOptions& options) {
    assert_main_thread();
    if (options.label.empty()) return fail("A window needs a label.");
    if (window(options.label)) return fail("A window with this label already exists.");
    auto made = GtkWebWindow::create_document(app_.get(), opener, options, page_scripts_,
                                              [this](const std::string& label) { window_gone(label); });
    if (!made) return made;
    std::lock_guard<std::mutex> lock(windows_mutex_);
    windows_[options.label] = *made;
    return made;
}

// A label is erased only while its window is not alive. If a new live window already took the
// label, its entry stays.
void GtkDesktop::window_gone(const std::string& label) {
    bool none_left = false;
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        const auto found = windows_.find(label);
        if (found != windows_.end() && !found->second->alive()) windows_.erase(found);
        none_left = windows_.empty();
    }
    // Once the loop is ending, the last window closing asks nothing.
    if (!none_left || ending_) return;
    // Asked on a later turn of the loop, not inside GTK's destroy handling; by then a new window
    // may have opened, and then nothing is asked.
    (void)post([this] {
        {
            std::lock_guard<std::mutex> lock(windows_mutex_);
            if (!windows_.empty()) return;
        }
        ask_exit(std::nullopt);
    });
}

void GtkDesktop::set_page_scripts(std::vector<std::string> scripts) {
    assert_main_thread();
    page_scripts_ = std::move(scripts);
}

// Windows made earlier keep the store they were handed; only main windows made from now on get
// this one.
void GtkDesktop::set_navigation_rules(std::string rules) {
    assert_main_thread();
    navigation_rules_ = std::make_shared<ContentRuleStore>(std::move(rules));
}

void GtkDesktop::register_uri_scheme(const std::string& scheme,
                                     std::function<platform::SchemeResponse(const std::string& uri)> handler) {
    assert_main_thread();
    schemes_->handlers[scheme] = std::move(handler);
    // Contexts that already exist take the new scheme at once.
    for (const auto& [id, context] : contexts_) answer_scheme(context.get(), scheme, schemes_);
}

}  // namespace tarnwick::gtk
