#include "platform/gtk/web_context.hpp"

#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cerrno>
#include <exception>
#include <string>

#include "core/log.hpp"
#include "generated/build_settings.hpp"

namespace tarnwick::gtk {

namespace {

Result<std::string> private_folder(const gchar* base, const std::string& app_id, const std::string& leaf) {
    OwnedText path = OwnedText::adopt(g_build_filename(base, app_id.c_str(), "webkit", leaf.c_str(), nullptr));
    // Website data holds the user's session cookies: nobody else on the machine may read it.
    if (g_mkdir_with_parents(path.get(), 0700) != 0) {
        // Said with the folder and the reason: at start-up this is all the user gets to go on.
        const int error = errno;
        return fail(std::string("The folder for website data could not be created (") + path.get() + ": " +
                    g_strerror(error) + "). Free some disk space or make that folder writable, then start " +
                    "Tarnwick again.");
    }
    return std::string(path.get());
}

void delete_table_ref(gpointer data) { delete static_cast<std::shared_ptr<SchemeTable>*>(data); }

platform::SchemeResponse response_for(const SchemeTable& table, const char* scheme, const char* uri) {
    const auto found = table.handlers.find(std::string_view(scheme != nullptr ? scheme : ""));
    if (found == table.handlers.end() || !found->second) {
        return {404, "Not Found", "text/plain", {}, "Not found"};
    }
    // An exception must not cross WebKit's C frames; the page gets a plain server error.
    try {
        return found->second(uri != nullptr ? uri : "");
    } catch (const std::exception&) {
        return {500, "Internal Server Error", "text/plain", {}, ""};
    }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& table = **static_cast<std::shared_ptr<SchemeTable>*>(data);
    const platform::SchemeResponse answer =
        response_for(table, webkit_uri_scheme_request_get_scheme(request), webkit_uri_scheme_request_get_uri(request));

    auto bytes = g_bytes_new(answer.body.data(), answer.body.size());
    auto stream = Owned<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = Owned<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          answer.reason.empty() ? nullptr : answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string store_folder(const std::array<std::uint8_t, 16>& store_id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(store_id.size() * 2);
    for (const std::uint8_t byte : store_id) {
        hex.push_back(kDigits[byte >> 4U]);
        hex.push_back(kDigits[byte & 0x0FU]);
    }
    return hex;
}

Result<Owned<WebKitWebContext>> make_web_context(const std::string& app_id,
                                                 const std::array<std::uint8_t, 16>& store_id) {
    assert_main_thread();
    const std::string leaf = store_folder(store_id);
    auto data_dir = private_folder(g_get_user_data_dir(), app_id, leaf);
    if (!data_dir) return fail(data_dir.error());
    auto cache_dir = private_folder(g_get_user_cache_dir(), app_id, leaf);
    if (!cache_dir) return fail(cache_dir.error());

    auto manager = Owned<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir->c_str(), nullptr));
    if (!manager) return fail("The website data store could not be opened.");
    // Said, not assumed: a certificate error ends the load; only the pin below is an exception.
    webkit_website_data_manager_set_tls_errors_policy(manager.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    // Without a storage file WebKit keeps cookies in memory only, and the user would have to sign
    // in again after every start.
    OwnedText cookies = OwnedText::adopt(g_build_filename(data_dir->c_str(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    auto context = Owned<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context) return fail("The web context could not be created.");

    if constexpr (build::kDevBuild) {
        // The dev build talks to a local fixture server whose certificate was made at build time;
        // only that certificate, for that host name, is accepted. Every other TLS error still fails.
        const std::string pem = build::kPinnedCertPem;
        if (!pem.empty()) {
            OwnedError error;
            auto certificate =
                Owned<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(pem.c_str(), -1, error.out()));
            if (!certificate) return fail("The pinned fixture certificate could not be read.");
            webkit_web_context_allow_tls_certificate_for_host(context.get(), certificate.get(), build::kPinnedHost);
        }
    }
    log::mark("web context made");
    return context;
}

void answer_scheme(WebKitWebContext* context, const std::string& scheme, const std::shared_ptr<SchemeTable>& table) {
    assert_main_thread();
    const std::string mark = "tarnwick-scheme:" + scheme;
    static char registered = 0;  // its address marks a context that already answers the scheme
    if (g_object_get_data(as<GObject>(context), mark.c_str()) != nullptr) return;
    g_object_set_data(as<GObject>(context), mark.c_str(), &registered);
    // The scheme is registered neither as secure nor as CORS-enabled: no page needs to read from
    // it, and what the engine blocks before asking us is refused all the same.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_scheme_request,
                                           new std::shared_ptr<SchemeTable>(table), &delete_table_ref);
}

}  // namespace tarnwick::gtk
