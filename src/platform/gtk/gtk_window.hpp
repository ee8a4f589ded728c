// A GtkApplicationWindow with one WebKitWebView, seen through the portable Window and WebView.
//
// The native window can go at any time (the user closes it, GTK destroys it with the
// application); the handle can live on in other parts of the shell. The "destroy" signal marks
// the handle dead and drops our references, so every later operation answers a sentence instead
// of touching a widget that is being torn down.
//
// The class is one object to the rest of the shell, but its jobs live in their own files:
// gtk_window.cpp (window operations), window_policy.cpp (navigation, new-window and permission
// decisions, with the content rules), window_relay.cpp (the page message channel),
// window_downloads.cpp and window_loads.cpp (page starts, finishes and failed loads).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/document_window.hpp"
#include "platform/gtk/content_rule_store.hpp"
#include "platform/gtk/glib_util.hpp"
#include "platform/gtk/window_frame.hpp"
#include "platform/window.hpp"

namespace tarnwick::gtk {

// User scripts are reference-counted boxes, not GObjects.
template <>
struct Unref<WebKitUserScript> {
    static void release(WebKitUserScript* script) { webkit_user_script_unref(script); }
};

// The empty page the engine makes without a request: scheme "about" and path "blank", whatever
// query or fragment follows. Compared by scheme and path, never by the whole text.
bool blank_page(const std::string& url);
// An iframe's own document ("about:srcdoc", whatever query or fragment follows), which the engine
// also makes without a request.
bool srcdoc_page(const std::string& url);
// Who asked for the request as the engine tells it: its Referer header, and the action's user
// gesture when there is an action.
platform::RequestSource source_of(WebKitURIRequest* request, WebKitNavigationAction* action);

// The script world of the page message channel and of the top document's guard, which no page
// script can reach.
inline constexpr const char* kChannelWorld = "tarnwick-channel";
// Arms the guard of the top document in the relay's world (window_top_guard.cpp).
inline constexpr const char* kArmGuard = "typeof window.__tarnwickArm === \"function\" && window.__tarnwickArm();";

class AskedUnload;  // window_top_guard.cpp

class GtkWebWindow final : public platform::Window,
                           public platform::WebView,
                           public std::enable_shared_from_this<GtkWebWindow> {
public:
    using GoneHook = std::function<void(const std::string& label)>;

    // Builds the window and its webview on the context; shows it unless it is to start hidden.
    // The page scripts run in every frame, before the window's own initialization script. The
    // rules (none: no content rules) apply once the window's navigations are filtered.
    static Result<std::shared_ptr<GtkWebWindow>> create(GtkApplication* app, WebKitWebContext* context,
                                                        const platform::MainWindowOptions& options,
                                                        const std::vector<std::string>& page_scripts,
                                                        std::shared_ptr<ContentRuleStore> rules, GoneHook gone);
    // Builds a generated-document window on a webview related to the opener's, with a content
    // manager of its own (the page scripts, then the window's initialization script), and
    // shows it. Its page's own close and print requests, new windows and media requests are
    // answered as the options say (document_window.cpp).
    static Result<std::shared_ptr<GtkWebWindow>> create_document(GtkApplication* app, WebKitWebView* opener,
                                                                 const platform::DocumentWindowOptions& options,
                                                                 const std::vector<std::string>& page_scripts,
                                                                 GoneHook gone);
    // What a new-window request of this window's page is answered with, when its handler
    // builds one: the desktop registers the window it makes.
    using DocumentFactory = std::function<Result<std::shared_ptr<GtkWebWindow>>(
        WebKitWebView* opener, const platform::DocumentWindowOptions& options)>;
    void set_document_factory(DocumentFactory factory) { document_factory_ = std::move(factory); }
    ~GtkWebWindow() override;
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;

    // ---- Window ----
    [[nodiscard]] const std::string& label() const override { return label_; }
    // Also asked from other threads (a watchdog looking at the main window), hence atomic.
    [[nodiscard]] bool alive() const override { return alive_.load(std::memory_order_acquire); }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<void> close() override;
    Result<bool> is_visible() const override;
    Result<bool> is_focused() const override;
    Result<void> set_title(const std::string& title) override;
    platform::WebView* webview() override { return alive() ? this : nullptr; }
    std::shared_ptr<platform::WindowFrame> frame() override {
        if (!alive()) return nullptr;
        return frame_;
    }

    // ---- WebView ----
    [[nodiscard]] const void* identity() const override { return static_cast<const platform::WebView*>(this); }
    Result<void> set_message_handler(MessageHandler handler, const std::string& invoke_key) override;
    Result<void> set_navigation_filter(platform::NavigationFilter filter, std::function<void()> process_lost) override;
    void when_navigation_ready(std::function<void(bool installed)> ready) override;
    [[nodiscard]] std::string url() const override { return url_; }
    [[nodiscard]] std::string current_url() const override;
    Result<void> load_url(const std::string& url) override;
    Result<void> reload() override;
    Result<void> stop_loading() override;
    Result<void> evaluate_script(const std::string& script) override;
    Result<void> set_zoom(double factor) override;
    Result<void> print() override;

    // The native window for parenting boxes; null once it is gone.
    [[nodiscard]] GtkWindow* native_window() const { return as<GtkWindow>(window_.get()); }
    [[nodiscard]] WebKitWebView* native_view() const { return as<WebKitWebView>(view_.get()); }
    // Cancels, on the shared context, every download that no window claimed when it started.
    static void refuse_unclaimed_downloads(WebKitWebContext* context);
    // The handle of a native webview this backend made; null for any other.
    static GtkWebWindow* of_view(WebKitWebView* view);

private:
    // The C entry points GTK and WebKit call, one group per job and file.
    friend struct WindowCallbacks;
    friend struct PolicyCallbacks;
    friend struct RelayCallbacks;
    friend struct DownloadCallbacks;
    friend struct LoadCallbacks;
    friend struct DocumentCallbacks;
    friend struct GuardCallbacks;

    GtkWebWindow(std::string label, platform::WebViewHandlers handlers, GoneHook gone);
    // What both kinds of window are built from.
    struct Shape {
        std::string label;
        std::string title;
        int width = 0;
        int height = 0;
        int min_width = 0;
        int min_height = 0;
        bool inspector = false;
        bool visible = true;
        std::string initialization_script;
        bool own_title_bar = false;  // our own header bar, set before the window is first shown
        std::string first_url{};     // loaded as soon as the webview can report its loads
        bool composited = true;      // painted through accelerated compositing (document windows: not)
    };
    static Result<std::shared_ptr<GtkWebWindow>> build(GtkApplication* app, WebKitWebContext* context,
                                                       WebKitWebView* related, const Shape& shape,
                                                       const platform::WebViewHandlers& handlers,
                                                       const std::vector<std::string>& page_scripts,
                                                       std::shared_ptr<ContentRuleStore> rules, GoneHook gone);
    // The handle of a callback's data, kept alive for the length of the call: a hook may drop
    // the last other reference (closing the window, say) while it runs. Null once it is gone.
    static std::shared_ptr<GtkWebWindow> held(gpointer data) {
        return static_cast<GtkWebWindow*>(data)->weak_from_this().lock();
    }
    // Each job's signals on the new webview and its context.
    void connect_policy();
    void connect_loads();
    void connect_downloads(WebKitWebContext* context);
    void disconnect_downloads();
    void destroyed();
    void received(const platform::PageMessage& message);
    // Tells the relay of the current document which window it is in; until then it holds the
    // page's messages.
    void name_relay();
    // An opener's: a document window's initialization script, added once to this window's
    // content manager, which the pages it opens run with (document_window.cpp).
    void carry_opened_script(const std::string& script);
    // A document window this window's page opened, by label; null when gone or unknown.
    std::shared_ptr<GtkWebWindow> document_window(const std::string& label);
    // Runs the load now, or once the navigation rules are in place.
    void when_ruled(std::function<void()> load);
    void rules_ready(WebKitUserContentFilter* rules);
    // The main-frame verdict: the filter first, then the window's navigation handler. Called
    // once per main-frame navigation.
    bool main_frame_allowed(const std::string& url);
    // Whether the URL is one of the entries of the webview's back/forward history.
    bool in_history(const std::string& url) const;
    // A page's new-window request put to the new-window handler: the new window's view, or null.
    // A document window waiting for its requested document: it committed, read its origin.
    void read_first_document();
    GtkWidget* answer_new_window(WebKitWebView* view, const std::string& url, const platform::RequestSource& source);
    // Uses, ignores or downloads the response; true once decided.
    bool decide_response(WebKitResponsePolicyDecision* decision);
    // The engine says who asked for a navigation (its referrer, the user's click or key) only
    // when it asks about it, and says nothing of it when the navigation turns into a download
    // or when the navigation rules stop a top-level document: each asked navigation is noted
    // here (window_navigation_notes.cpp), a download of its URL takes the note's gesture, and a
    // main-frame verdict reads the newest note of its URL (empty when there is none).
    void note_navigation(const std::string& url, const platform::RequestSource& source);
    bool take_user_gesture(const std::string& url);
    // A sub-frame's navigation became a download of the URL (the response stage says so; the
    // download itself does not): noted there, taken by the download.
    void note_sub_frame_download(const std::string& url);
    bool take_sub_frame_download(const std::string& url);
    [[nodiscard]] platform::RequestSource noted_source(const std::string& url) const;
    // The top document's guard (window_top_guard.cpp): whether this window guards its top
    // document (the main window: its navigations are filtered and its relay is installed); a
    // navigation decision let through, after the word that the top document may go (or, for an
    // iframe's own document, may not); the guard's word that it refused an unload.
    void connect_guard();
    [[nodiscard]] bool guards_top() const;
    void use_navigation(WebKitPolicyDecision* decision, bool may_replace_top);
    void unload_refused();
    void kept_top();
    // The page's own confirmation of its unload, put to the user as the engine would.
    void ask_user(const std::shared_ptr<AskedUnload>& asked);
    void relay_started();

    // The action stage (window_policy.cpp): true once the decision was answered (or let
    // through), false for the engine's default.
    bool decide_action(WebKitPolicyDecision* decision);

    std::string label_;
    platform::WebViewHandlers handlers_;
    DocumentFactory document_factory_;
    std::function<void(const std::string&)> first_document_;  // a document window's, until its first document is read
    bool first_reread_ = false;         // its first read found the empty page of a window without an opener
    bool first_waits_commit_ = false;   // and it waits for the requested document to commit
    std::function<void()> page_close_;  // a document window's: the page's own window.close()
    // A document window's: its web process ended.
    std::function<void()> document_process_lost_;
    std::set<std::string, std::less<>> opened_scripts_;   // an opener's: the scripts it carries for its documents
    std::vector<std::weak_ptr<GtkWebWindow>> documents_;  // the document windows this page opened
    GoneHook gone_;
    std::string url_;  // the last committed main-frame URI; the engine forgets it when its process dies
    std::optional<std::pair<gint, gint>> hidden_at_;  // where the window was when hide() took it off screen
    MessageHandler message_handler_;
    bool channel_installed_ = false;
    // Refusals the guard told and whose confirmation the engine has not asked for yet.
    std::size_t refusals_ = 0;
    // The engine's question about the top document's unload, waiting for the guard's word.
    std::shared_ptr<AskedUnload> asked_;
    // Top-frame commits so far: an answer about the top document is dropped when one came since.
    std::uint64_t commits_ = 0;
    // The current top document was already reported lost (the backstop refused it).
    bool lost_reported_ = false;
    platform::NavigationFilter navigation_filter_;
    std::function<void()> process_lost_;
    bool navigation_hooked_ = false;
    std::shared_ptr<ContentRuleStore> rules_;
    bool rules_installed_ = false;
    bool rules_pending_ = false;                            // loads wait until the navigation rules apply
    std::vector<std::function<void()>> deferred_;           // those loads
    std::vector<std::function<void(bool)>> ready_waiting_;  // told when the rules apply, or cannot
    // The rules of a filtered webview could not be compiled: nothing may load in it any more.
    bool navigation_closed_ = false;
    // An application document has committed: from then on a failed load leaves it in place.
    bool document_live_ = false;
    // The latest navigations asked about, newest last, with who asked for them.
    std::deque<std::pair<std::string, platform::RequestSource>> navigations_;
    std::deque<std::string> sub_frame_downloads_;  // newest last, as many as navigations_
    // A history move the action stage judged and admitted; its response is not asked again.
    std::string judged_ahead_;
    // A load that fails is followed by the engine's error page, which commits under the failing
    // URI and so looks like a document of that origin. Neither the failed load's end nor the
    // error page's start and end are page starts or finishes.
    bool document_committed_ = false;  // the load in progress replaced the document
    std::string error_page_for_;       // a failed main-frame load whose error page is about to commit
    Owned<WebKitWebContext> context_;
    gulong download_hook_ = 0;  // on the shared context, so it must go with the window
    Owned<WebKitUserContentManager> content_;
    std::atomic<bool> alive_{false};
    Owned<GtkWidget> window_;
    Owned<GtkWidget> view_;
    std::shared_ptr<GtkWindowFrame> frame_;  // only with our own title bar
};

}  // namespace tarnwick::gtk
