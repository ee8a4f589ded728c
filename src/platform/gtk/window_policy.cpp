// Navigation on WebKitGTK.
//
// WebKitGTK says nothing about the frame a navigation targets when it asks about the action, and
// the main window must never show anything but the hosted application. The verdict is therefore
// taken in three places, each where the engine knows enough:
//
//  1. Action stage (every frame): the navigation filter is asked as for a sub-frame. Whatever it
//     refuses there (file and custom schemes, URLs with credentials, ...) may load in no frame, so
//     it is cancelled outright. "about:blank" never reaches a response, so it is judged here for
//     every frame by the window's navigation handler, whose answer for it has no side effects:
//     allowed before the first real document, refused after it (in an iframe too: such a frame
//     keeps the document it had).
//  2. Content rules, compiled once per desktop and attached with the navigation filter (loads
//     asked for while they compile wait for them): top-frame
//     documents are blocked unless their URL starts with the application origin, and sub-frame
//     documents of anything but http(s), about, data and blob, or with credentials, are blocked.
//     A blocked top-level navigation never sends its request; the engine reports it as a failed
//     main-frame load ("load-failed" is main-frame only), and that failure is the one time the
//     window's navigation handler sees the URL (it refuses, and may offer the browser).
//  3. Response stage: a main-frame main resource (the engine says so here) is put to the window's
//     navigation handler once, and ignored when refused. So the lifecycle check of an
//     application URL runs before the document replaces the page, but after its request reached
//     the server. Sub-frame responses were judged at the action stage and are not asked again, so
//     an application-origin iframe never consumes the navigation approval.
//
// A failed load never counts as a page start: the engine's error page commits under the failed
// URL and is not reported (window_loads.cpp). Cost: compiling the rules takes about 30 ms once; a
// top-level navigation showed no measurable difference with the rules attached (median 8-9 ms
// either way).
//
// New-window requests and camera or microphone requests are decided here too: both are the
// window's handlers' answers to what the page asked for (a document window is built in
// document_window.cpp).
#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

struct PolicyCallbacks {
    static gboolean ignore(WebKitPolicyDecision* decision) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive()) return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            self->decide_response(as<WebKitResponsePolicyDecision>(decision));
            return TRUE;
        }
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(as<WebKitNavigationPolicyDecision>(decision));
        std::optional<std::string> url;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
        }
        if (url && *url == "about:blank") {
            // It never reaches the response stage, so here is the only place to stop a blank page
            // replacing the application; the handler's answer for it has no side effects.
            const bool allowed = !self->handlers_.navigation || self->handlers_.navigation(*url);
            return allowed ? FALSE : ignore(decision);
        }
        if (!self->navigation_filter_) return FALSE;
        // Not knowing the frame, ask as for a sub-frame: what that refuses loads in no frame.
        platform::NavigationAction asked;
        asked.url = url;
        return self->navigation_filter_(asked) == platform::NavigationDecision::cancel ? ignore(decision) : FALSE;
    }

    static GtkWidget* create_view(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() || !self->handlers_.new_window) return nullptr;
        std::string url;
        if (WebKitURIRequest* request = webkit_navigation_action_get_request(action)) {
            if (const gchar* uri = webkit_uri_request_get_uri(request)) url = uri;
        }
        // Whatever the URL, the handler decides: a document window is built on the request.
        return self->answer_new_window(view, url);
    }

    static gboolean permission_request(WebKitWebView* /*view*/, WebKitPermissionRequest* request, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self || !self->alive() || !self->handlers_.permission || !WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
            webkit_permission_request_deny(request);
            return TRUE;
        }
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        std::vector<platform::MediaKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media) != FALSE) kinds.push_back(platform::MediaKind::camera);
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
    assert_main_thread("WebView::set_navigation_filter");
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

void GtkWebWindow::rules_ready(WebKitUserContentFilter* rules) {
    // Without rules (they failed to compile) the response stage still refuses every main-frame
    // document the handler refuses; only the request of a refused one goes out first.
    if (rules != nullptr && content_) webkit_user_content_manager_add_filter(content_.get(), rules);
    rules_pending_ = false;
    auto loads = std::move(deferred_);
    for (auto& load : loads) {
        if (alive()) load();
    }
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
    return !handlers_.navigation || handlers_.navigation(url);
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
            webkit_policy_decision_download(as<WebKitPolicyDecision>(decision));
        }
        return true;
    }
    // Sub-frames were judged at the action stage; a main-frame document is judged here, once.
    if (main_frame && !main_frame_allowed(url)) {
        webkit_policy_decision_ignore(as<WebKitPolicyDecision>(decision));
    } else {
        webkit_policy_decision_use(as<WebKitPolicyDecision>(decision));
    }
    return true;
}

}  // namespace tarnwick::gtk
