// Web contexts: where a webview keeps its website data, which custom schemes it answers and
// which certificate a dev build trusts.
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/desktop.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

// The handlers of the custom URI schemes, by scheme. Touched on the main thread only (WebKit
// asks for scheme answers there). Every context holds a reference, as WebKit may ask it for an
// answer until the context itself is gone.
struct SchemeTable {
    std::map<std::string, std::function<platform::SchemeResponse(const std::string& uri)>, std::less<>> handlers;
};

// Lower-case hex of the store identifier: the folder name of that store's data and cache.
std::string store_folder(const std::array<std::uint8_t, 16>& store_id);

// Makes a context whose website data manager keeps data under
// <user data dir>/<app id>/webkit/<hex> and caches under <user cache dir>/<app id>/webkit/<hex>
// (folders made 0700), with persistent cookies, and the dev build's pinned certificate.
Result<Owned<WebKitWebContext>> make_web_context(const std::string& app_id,
                                                 const std::array<std::uint8_t, 16>& store_id);

// Makes the context answer the scheme from the table (once per context and scheme).
void answer_scheme(WebKitWebContext* context, const std::string& scheme, const std::shared_ptr<SchemeTable>& table);

}  // namespace tarnwick::gtk
