// Navigation on WebKitGTK.
//
// WebKitGTK says nothing about the frame a navigation targets when it asks about the action, and
// the main window must never show anything but the hosted application. The verdict is therefore
// taken in three places, each where the engine knows enough:
//
//  1. Action stage (every frame): the navigation filter is asked as for a sub-frame. Whatever it
//     refuses there (file and custom schemes, URLs with credentials, ...) may load in no frame, so
//     it is cancelled outright. The engine makes every about:blank page (with a query or a
//     fragment too) without a request, so it never reaches the content rules or a response: it
//     is judged here for every frame by the window's navigation handler, whose answer for it has
//     no side effects: plain "about:blank" allowed before the first real document, everything
//     else refused (in an iframe too: such a frame keeps the document it had). "about:srcdoc"
//     is an iframe's own document: it is let through once the top document may not go,
//     so the top document's guard keeps it out of the top frame (window_top_guard.cpp).
//  2. Content rules, compiled once per desktop and attached with the navigation filter (loads
//     asked for while they compile wait for them): top-frame
//     documents are blocked unless their URL starts with the application origin, and sub-frame
//     documents of anything but http(s), about, data and blob, or with credentials, are blocked.
//     A blocked top-level navigation never sends its request; the engine reports it as a failed
//     main-frame load ("load-failed" is main-frame only), and that failure is the one time the
//     window's navigation handler sees the URL (it refuses, and may offer the browser). The
//     failure does not say who asked for it, so the handler gets what the action stage noted
//     for the URL: the request's referrer (the document of the frame that asked) and the
//     user's gesture.
//  3. Response stage: a main-frame main resource (the engine says so here) is put to the window's
//     navigation handler once, and ignored when refused. So the lifecycle check of an
//     application URL runs before the document replaces the page, but after its request reached
//     the server. Sub-frame responses were judged at the action stage and are not asked again, so
//     an application-origin iframe never consumes the navigation approval.
//
// Backstop: a top-frame document that commits all the same is put to the window's
// `document_committed` handler before it counts as a page start; one the handler refuses is
// stopped there and never becomes a page start (window_loads.cpp).
//
// A failed load never counts as a page start: the engine's error page commits under the failed
// URL and is not reported; once an application document is live, a failed load leaves it in
// place and no error page commits at all (window_loads.cpp).
//
// The page cache is off (gtk_window.cpp), so a back/forward navigation loads afresh and its
// response is judged like any other.
//
// Fail closed: when the rules cannot be compiled, the webview loads nothing more and the
// navigation hooks report that they are not in force (`when_navigation_ready`). Cost: compiling the rules takes about
// 30 ms once; a top-level navigation showed no measurable difference with the rules attached (median 8-9 ms either
// way).
//
// New-window requests and camera or microphone requests are decided here too: both are the
// window's handlers' answers to what the page asked for (a document window is built in
// document_window.cpp).
#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

// An about: document with this path, whatever query or fragment follows.
bool about_page(const std::string& url, std::string_view path) {
    constexpr std::string_view scheme = "about:";
    if (url.size() < scheme.size() || g_ascii_strncasecmp(url.c_str(), scheme.data(), scheme.size()) != 0) return false;
    const std::string_view rest = std::string_view(url).substr(scheme.size());
    return rest.substr(0, rest.find_first_of("?#")) == path;
}

}  // namespace

bool blank_page(const std::string& url) { return about_page(url, "blank"); }

bool srcdoc_page(const std::string& url) { return about_page(url, "srcdoc"); }

platform::RequestSource source_of(WebKitURIRequest* request, WebKitNavigationAction* action) {
    platform::RequestSource source;
    SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
    if (const char* referrer = headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr) {
        source.referrer = referrer;
    }
    source.user_gesture = action != nullptr && webkit_navigation_action_is_user_gesture(action) != FALSE;
    return source;
}

struct PolicyCallbacks {
    static gboolean ignore(WebKitPolicyDecision* decision) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive()) return FALSE;
        // Without its rules the webview stays where it is.
        if (self->navigation_closed_) return ignore(decision);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            self->decide_response(as<WebKitResponsePolicyDecision>(decision));
            return TRUE;
        }
        // Noted when asked, also when the navigation then waits its turn (window_downloads.cpp).
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) {
                self->note_navigation(uri, source_of(request, action));
            }
        }
        if (self->decide_action(decision)) return TRUE;
        // Let through here rather than by the engine's default, so that the top document's
        // guard knows which decision it is (window_top_guard.cpp).
        self->use_navigation(decision, true);
        return TRUE;
    }

    static GtkWidget* create_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() || !self->handlers_.new_window) return nullptr;
        std::string url;
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        if (request != nullptr) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
        }
        // Whatever the URL, the handler decides: a document window is built on the request. The
        // request carries the asking frame's document as its referrer, which is all the engine
        // says about that frame here.
        return self->answer_new_window(view, url, source_of(request, action));
    }

    static gboolean permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() || !self->handlers_.permission ||
            !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<platform::MediaKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media) != FALSE)
            kinds.push_back(platform::MediaKind::camera);
        if (webkit_user_media_permission_is_for_audio_device(media) != FALSE) {
            kinds.push_back(platform::MediaKind::microphone);
        }
        if (kinds.empty()) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        // Answered once, however many devices were asked about.
        auto held = std::make_shared<Owned<WebKitPermissionRequest>>(Owned<WebKitPermissionRequest>::ref(request));
        self->handlers_.permission(kinds, [held](bool granted) {
            if (!*held) return;
            if (granted) {
                webkit_permission_request_allow(held->get());
            } else {
                webkit_permission_request_deny(held->get());
            }
            held->reset();
        });
        return TRUE;
    }

    static void process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/,
                                   gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (self && self->process_lost_) self->process_lost_();
    }
};

void GtkWebWindow::connect_policy() {
    connect(view_.get(), "decide-policy", &PolicyCallbacks::decide_policy, this);
    connect(view_.get(), "create", &PolicyCallbacks::create_view, this);
    connect(view_.get(), "permission-request", &PolicyCallbacks::permission_request, this);
}

Result<void> GtkWebWindow::set_navigation_filter(platform::NavigationFilter filter,
                                                 std::function<void()> process_lost) {
    assert_main_thread();
    if (!alive()) return fail("The webview is gone.");
    navigation_filter_ = std::move(filter);
    process_lost_ = std::move(process_lost);
    if (!navigation_hooked_) {
        connect(view_.get(), "web-process-terminated", &PolicyCallbacks::process_terminated, this);
    }
    // The top-frame rules belong to a webview whose navigations are filtered: one without a
    // filter lets its handler alone decide (a blocked load could not be let through afterwards).
    if (navigation_filter_ && rules_ && !rules_installed_) {
        rules_installed_ = true;
        // The rules go on before the application loads: until they apply, loads wait.
        rules_pending_ = true;
        rules_->when_compiled([weak = weak_from_this()](WebKitUserContentFilter* rules) {
            if (auto window = weak.lock()) window->rules_ready(rules);
        });
    }
    navigation_hooked_ = true;
    return {};
}

bool GtkWebWindow::in_history(const std::string& url) const {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(native_view());
    if (history == nullptr) return false;
    const auto holds = [&url](WebKitBackForwardListItem* item) {
        const gchar* uri = item != nullptr ? webkit_back_forward_list_item_get_uri(item) : nullptr;
        return uri != nullptr && url == uri;
    };
    if (holds(webkit_back_forward_list_get_current_item(history))) return true;
    bool found = false;
    for (GList* list :
         {webkit_back_forward_list_get_back_list(history), webkit_back_forward_list_get_forward_list(history)}) {
        for (GList* entry = list; entry != nullptr && !found; entry = entry->next) {
            found = holds(static_cast<WebKitBackForwardListItem*>(entry->data));
        }
        g_list_free(list);
    }
    return found;
}

void GtkWebWindow::rules_ready(WebKitUserContentFilter* rules) {
    rules_pending_ = false;
    auto loads = std::move(deferred_);
    auto waiting = std::move(ready_waiting_);
    if (rules == nullptr) {
        // Without its rules the filtered webview would send the request of every document it
        // refuses, and the stages after the rules were built on them: it loads nothing more
        // (the loads that waited are dropped) and says its hooks are not in force.
        navigation_closed_ = true;
        g_warning("The navigation rules of window %s are not in force; it loads nothing.", label_.c_str());
        for (auto& ready : waiting) ready(false);
        return;
    }
    if (content_) webkit_user_content_manager_add_filter(content_.get(), rules);
    for (auto& ready : waiting) ready(true);
    for (auto& load : loads) {
        if (alive()) load();
    }
}

void GtkWebWindow::when_navigation_ready(std::function<void(bool installed)> ready) {
    assert_main_thread();
    if (rules_pending_) {
        ready_waiting_.push_back(std::move(ready));
        return;
    }
    ready(alive() && !navigation_closed_);
}

void GtkWebWindow::when_ruled(std::function<void()> load) {
    if (rules_pending_) {
        deferred_.push_back(std::move(load));
    } else {
        load();
    }
}

bool GtkWebWindow::main_frame_allowed(const std::string& url) {
    if (navigation_filter_) {
        platform::NavigationAction asked;
        asked.url = url;
        asked.main_frame = true;
        const auto decision = navigation_filter_(asked);
        if (decision != platform::NavigationDecision::forward) return decision == platform::NavigationDecision::allow;
    }
    return !handlers_.navigation || handlers_.navigation(url, noted_source(url));
}

bool GtkWebWindow::decide_action(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
    std::optional<std::string> url;
    if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
        if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
    }
    // Only the latest history move may skip the response stage's verdict (set again below).
    judged_ahead_.clear();
    if (url && blank_page(*url)) {
        // It never reaches the response stage, so here is the only place to stop a blank page
        // replacing the application; the handler's answer for it has no side effects.
        const bool allowed = !handlers_.navigation || handlers_.navigation(*url, noted_source(*url));
        return allowed ? false : PolicyCallbacks::ignore(decision);
    }
    if (!navigation_filter_) return false;
    // Not knowing the frame, ask as for a sub-frame: what that refuses loads in no frame.
    platform::NavigationAction asked;
    asked.url = url;
    if (navigation_filter_(asked) == platform::NavigationDecision::cancel) return PolicyCallbacks::ignore(decision);
    // An iframe's own document loads where it is asked for, but may not replace the top
    // document: the top document's guard refuses that unload (window_top_guard.cpp).
    if (url && srcdoc_page(*url)) {
        use_navigation(decision, false);
        return true;
    }
    if (url && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
        in_history(*url)) {
        // A move through the window's own history is judged here, as a top-frame document:
        // refused at the response stage, it would leave the engine's history pointing at the
        // page that never came, so the next move would skip a page. Admitted, its response is
        // not asked again.
        if (!main_frame_allowed(*url)) return PolicyCallbacks::ignore(decision);
        judged_ahead_ = *url;
    }
    return false;
}

bool GtkWebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
    std::string url;
    if (WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision)) {
        if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
    }
    const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
    bool attachment = false;
    if (WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision)) {
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
            OwnedText disposition;
            attachment = soup_message_headers_get_content_disposition(headers, disposition.out(), nullptr) != FALSE &&
                         disposition && g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
        }
    }
    if (attachment || webkit_response_policy_decision_is_mime_type_supported(decision) == FALSE) {
        // A download: the filter says whether it may start at all, the download handlers the rest.
        platform::NavigationAction asked;
        asked.url = url;
        asked.main_frame = main_frame;
        asked.download = true;
        if (navigation_filter_ && navigation_filter_(asked) == platform::NavigationDecision::cancel) {
            webkit_policy_decision_ignore(as<WebKitPolicyDecision>(decision));
        } else {
            // Only here is it known that a sub-frame's navigation became the download.
            if (!main_frame) note_sub_frame_download(url);
            webkit_policy_decision_download(as<WebKitPolicyDecision>(decision));
        }
        return true;
    }
    // Sub-frames were judged at the action stage; a main-frame document is judged here, once (a
    // history move the action stage admitted was judged there).
    const bool judged = main_frame && !judged_ahead_.empty() && url == judged_ahead_;
    if (main_frame) judged_ahead_.clear();
    if (main_frame && !judged && !main_frame_allowed(url)) {
        webkit_policy_decision_ignore(as<WebKitPolicyDecision>(decision));
    } else {
        webkit_policy_decision_use(as<WebKitPolicyDecision>(decision));
    }
    return true;
}

}  // namespace tarnwick::gtk
