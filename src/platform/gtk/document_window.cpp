// Generated-document windows: a page's window.open answered with a window of our own.
//
// WebKit asks for the new window through the opener's "create" signal and loads the requested
// URL into the view it gets back (an "about:blank" the opener then writes into, or a blob). The
// view must be related to the opener's for that, and a related view would share the opener's
// user content manager, whose "ipc" channel answers the opener: the document window gets a
// manager of its own, so its calls are judged under its own label and answered in its own view.
// WebKitGTK builds such a page from the opener's configuration, so it runs with the opener's
// user content controller whatever manager the view was given: the page scripts (the same for
// every window) run from the opener's; the window's own initialization script is added to the
// opener's too, so it runs at document start in every document of the page, the blank one the
// opener writes into included, before any script of the document can call print() or close().
// It acts only in a page that a script opened: the opener's own pages never have an opener. The
// name of its window is given to each of the page's documents once the engine has the page
// (window_relay.cpp).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/print_flow.hpp"
#include "platform/gtk/window_groups.hpp"

namespace tarnwick::gtk {

namespace {

class GtkNewWindowRequest final : public platform::NewWindowRequest {
public:
    GtkNewWindowRequest(WebKitWebView* opener, std::string url, platform::RequestSource source,
                        GtkWebWindow::DocumentFactory& factory)
        : opener_(opener), url_(std::move(url)), source_(std::move(source)), factory_(factory) {}

    [[nodiscard]] const std::string& url() const override { return url_; }
    [[nodiscard]] const platform::RequestSource& source() const override { return source_; }

    Result<std::shared_ptr<platform::Window>> create_document_window(
        const platform::DocumentWindowOptions& options) override {
        assert_main_thread();
        if (made_) return fail("The new-window request was answered already.");
        if (!factory_) return fail("This window cannot open document windows.");
        auto built = factory_(opener_, options);
        if (!built) return fail(built.error());
        made_ = *built;
        return std::shared_ptr<platform::Window>(*built);
    }

    // The window built for the request, when it was built.
    [[nodiscard]] const std::shared_ptr<GtkWebWindow>& made() const { return made_; }

private:
    WebKitWebView* opener_;
    std::string url_;
    platform::RequestSource source_;
    GtkWebWindow::DocumentFactory& factory_;
    std::shared_ptr<GtkWebWindow> made_;
};

}  // namespace

struct DocumentCallbacks {
    // The page's own window.close() of a window a script opened.
    static void page_close(WebKitWebView* /*view*/, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (self && self->alive() && self->page_close_) self->page_close_();
    }

    // The web process that held the document ended (killed, crashed, out of memory): the
    // document is gone with it, whatever the window still shows.
    static void process_lost(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason /*reason*/, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (self && self->alive() && self->document_process_lost_) self->document_process_lost_();
    }

    // The engine has the page now: its relay can be told which window it is in, and its first
    // document says who asked for the window.
    static void ready(WebKitWebView* /*view*/, gpointer data) {
        auto self = GtkWebWindow::held(data);
        if (!self) return;
        if (self->first_document_) {
            read_first_origin(*self);
        } else {
            self->name_relay();
        }
    }

    // The create signal says nothing about the frame that called window.open, but the blank
    // document WebKit makes for the new window has that frame's origin, which no later script
    // of any page can change. Read in the shell's own world, so no page script can answer for it.
    struct FirstRead {
        std::weak_ptr<GtkWebWindow> window;
        std::uint64_t commits = 0;  // the window's commits when the read was asked for
    };

    static void read_first_origin(GtkWebWindow& window) {
        static constexpr std::string_view kScript = "String(self.origin)";
        auto* read = new FirstRead{window.weak_from_this(), window.commits_};
        webkit_web_view_evaluate_javascript(window.native_view(), kScript.data(), static_cast<gssize>(kScript.size()),
                                            kChannelWorld, nullptr, nullptr, &DocumentCallbacks::origin_read, read);
    }

    // A window that waits for its requested document is judged without one after this long.
    static constexpr guint kFirstDocumentWaitSeconds = 10;

    static void give_up_later(GtkWebWindow& window) {
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, kFirstDocumentWaitSeconds,
            [](gpointer data) -> gboolean {
                const auto self = static_cast<std::weak_ptr<GtkWebWindow>*>(data)->lock();
                if (self && self->alive() && self->first_waits_commit_) {
                    self->first_waits_commit_ = false;
                    auto decide = std::exchange(self->first_document_, nullptr);
                    if (decide) decide("");
                }
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<GtkWebWindow>(window.weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<GtkWebWindow>*>(data); });
    }

    static void origin_read(GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<FirstRead> read(static_cast<FirstRead*>(data));
        const std::weak_ptr<GtkWebWindow>* weak = &read->window;
        OwnedError error;
        auto value = Owned<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(as<WebKitWebView>(source), result, error.out()));
        std::string origin;
        if (value && jsc_value_is_string(value.get()) != FALSE) {
            OwnedText text = OwnedText::adopt(jsc_value_to_string(value.get()));
            if (text) origin = text.get();
        }
        // The window may have gone while the engine answered; then there is nothing to decide.
        const auto self = weak->lock();
        if (!self || !self->alive()) return;
        // A window opened without an opener starts on an empty page of no origin until the
        // requested document (a blob) commits: that one says whose the window is. Read once more
        // when it commits, or at once if it already has.
        if (origin == "null" && self->first_document_ && !self->first_reread_) {
            self->first_reread_ = true;
            if (self->commits_ != read->commits) {
                read_first_origin(*self);
                return;
            }
            self->first_waits_commit_ = true;
            give_up_later(*self);
            return;
        }
        self->first_waits_commit_ = false;
        auto decide = std::exchange(self->first_document_, nullptr);
        if (decide) decide(origin);
        // Admitted, the window has its gate now: the page's held messages can go to it.
        self->name_relay();
    }

    static GtkWidget* answer(GtkWebWindow& opener, WebKitWebView* view, const std::string& url,
                             const platform::RequestSource& source) {
        GtkNewWindowRequest request(view, url, source, opener.document_factory_);
        const auto window = opener.handlers_.new_window(request);
        // Only a window built on this request is related to the opener; anything else is a no.
        if (!window || !request.made() || window.get() != request.made().get() || !request.made()->alive()) {
            return nullptr;
        }
        // Closed ones are forgotten here: a page that opens window after window must not grow
        // the list for as long as it runs.
        std::erase_if(opener.documents_, [](const std::weak_ptr<GtkWebWindow>& document) {
            const auto held = document.lock();
            return !held || !held->alive();
        });
        opener.documents_.push_back(request.made());
        return as<GtkWidget>(request.made()->native_view());
    }
};

void GtkWebWindow::carry_opened_script(const std::string& script) {
    if (script.empty() || !content_ || !opened_scripts_.insert(script).second) return;
    // A block, not a function: the script's own declarations stay what they would be alone.
    const std::string source = "if (window.opener !== null) {\n" + script + "\n}\n";
    auto user = Owned<WebKitUserScript>::adopt(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), user.get());
}

void GtkWebWindow::read_first_document() {
    first_waits_commit_ = false;
    DocumentCallbacks::read_first_origin(*this);
}

GtkWidget* GtkWebWindow::answer_new_window(WebKitWebView* view, const std::string& url,
                                           const platform::RequestSource& source) {
    return DocumentCallbacks::answer(*this, view, url, source);
}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create_document(GtkApplication* app, WebKitWebView* opener,
                                                                    const platform::DocumentWindowOptions& options,
                                                                    const std::vector<std::string>& page_scripts,
                                                                    GoneHook gone) {
    assert_main_thread();
    if (opener == nullptr) return fail("The opener's webview is gone.");
    Shape shape{options.label,  options.title,           options.width,
                options.height, options.min_width,       options.min_height,
                false,          !options.first_document, options.initialization_script};
    // A composited page gets a compositor of its own in the web process it shares with its
    // opener. Whatever that compositor allocates (megabytes of buffers when GL is done in
    // software) is freed when the window closes, but into the allocator's per-thread arenas,
    // which the process keeps: every window opened and closed left the web process about a
    // megabyte larger for good. A document to read and print has nothing to composite.
    shape.composited = false;
    platform::WebViewHandlers handlers = options.handlers;
    // Every main-frame navigation is the document filter's; no filter, nothing may load.
    const auto navigation = options.navigation;
    handlers.navigation = [navigation](const std::string& url, const platform::RequestSource& /*source*/) {
        return navigation && navigation(url);
    };
    // Camera and microphone are never offered to a generated document, nor a window of its own.
    handlers.permission = nullptr;
    handlers.new_window = nullptr;
    const auto destroyed = options.destroyed;
    auto made = build(app, nullptr, opener, shape, handlers, page_scripts, nullptr,
                      [gone = std::move(gone), destroyed](const std::string& label) {
                          if (destroyed) destroyed();
                          if (gone) gone(label);
                      });
    if (!made) return made;
    GtkWebWindow& window = **made;
    window.page_close_ = options.page_close;
    window.document_process_lost_ = options.process_lost;
    window.first_document_ = options.first_document;
    if (GtkWebWindow* host = of_view(opener)) host->carry_opened_script(options.initialization_script);
    connect(window.view_.get(), "ready-to-show", &DocumentCallbacks::ready, &window);
    connect(window.view_.get(), "close", &DocumentCallbacks::page_close, &window);
    connect(window.view_.get(), "web-process-terminated", &DocumentCallbacks::process_lost, &window);
    // The page's print goes through the print session (the guard script's print_document);
    // anything that still reaches WebKit's own print is swallowed.
    refuse_page_prints(window.native_view());
    // Its print dialog holds this window only: the main window keeps working meanwhile.
    keep_dialogs_to_window(window.native_window());
    return made;
}

}  // namespace tarnwick::gtk
