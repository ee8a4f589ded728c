#include "bridge/hooks.hpp"

#include <mutex>
#include <string>
#include <utility>

namespace tarnwick {

namespace {

std::mutex& table_mutex() {
    static std::mutex mutex;
    return mutex;
}

BridgeHooks& table() {
    // Never destroyed: detached threads may still call through at exit.
    static auto* hooks = new BridgeHooks();
    return *hooks;
}

// A copy, so no hook runs under the table's lock (a hook may take the lifecycle lock).
BridgeHooks current() {
    std::lock_guard<std::mutex> guard(table_mutex());
    return table();
}

}  // namespace

void set_bridge_hooks(BridgeHooks hooks) {
    std::lock_guard<std::mutex> guard(table_mutex());
    table() = std::move(hooks);
}

void save_geometry(App& app) {
    if (const auto hook = current().save_geometry) hook(app);
}

Result<void> install_update(App& app, InstallFailed failed) {
    if (const auto hook = current().install_update) return hook(app, std::move(failed));
    return fail(std::string(kInstallNotWired));
}

void end_overlay(App& app) {
    if (const auto hook = current().end_overlay) hook(app);
}

void cancel_download(App& app, lifecycle::Action resume) {
    if (const auto hook = current().cancel_download) hook(app, resume);
}

}  // namespace tarnwick
