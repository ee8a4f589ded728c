#include "updates/updates.hpp"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "bridge/guarded_actions.hpp"
#include "core/log.hpp"
#include "core/thread.hpp"
#include "core/uuid.hpp"
#include "foundation/app.hpp"
#include "foundation/config.hpp"
#include "foundation/dialogs.hpp"
#include "model/shell_state.hpp"
#include "platform/linux/archive_installer.hpp"
#include "platform/net/curl_http.hpp"
#include "platform/update_values.hpp"
#include "updates/model/gates.hpp"
#include "updates/updates_trust.hpp"

namespace tarnwick::updates {
namespace {

Facility* facility_of(App& app) { return app.registry().try_state<Facility>(); }

// 60 s after start. A dev build takes TARNWICK_UPDATE_FIRST_CHECK_SECONDS (1 to 3600) instead,
// so its end-to-end test need not wait a minute; release builds never read it.
std::chrono::seconds first_check_delay() {
    constexpr std::chrono::seconds standard{60};
    if constexpr (!config::kDevBuild) {
        return standard;
    } else {
        const char* text = std::getenv("TARNWICK_UPDATE_FIRST_CHECK_SECONDS");
        if (text == nullptr) return standard;
        int seconds = 0;
        const std::string_view view(text);
        const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), seconds);
        if (error != std::errc() || end != view.data() + view.size() || seconds < 1 || seconds > 3600) return standard;
        return std::chrono::seconds(seconds);
    }
}

// Root installs nothing. The end-to-end tests run as root, so a dev build lets
// TARNWICK_UPDATE_AS_ROOT=1 through to test the install itself; release builds never read it.
bool running_as_root() {
    if (geteuid() != 0) return false;
    if constexpr (config::kDevBuild) {
        const char* allowed = std::getenv("TARNWICK_UPDATE_AS_ROOT");
        if (allowed != nullptr && std::string_view(allowed) == "1") return false;
    }
    return true;
}

// Finishes what an interrupted install left and removes its leftovers, off the main thread:
// a leftover can be a whole unpacked release.
void tidy_installation() {
    const auto running = platform::linux_desktop::own_install_dir();
    if (!running) return;
    spawn_detached({"", 0, "The update clean-up thread could not be started."}, [running = *running] {
        platform::linux_desktop::tidy_beside(platform::linux_desktop::installed_tree(running), running);
    });
}

}  // namespace

void repair_before_start() {
    const auto running = platform::linux_desktop::own_install_dir();
    if (!running) return;
    const auto installed = platform::linux_desktop::installed_tree(*running);
    // Started from the install itself: the setup step's clean-up does the rest, off the main
    // thread.
    if (installed == *running) return;
    platform::linux_desktop::finish_interrupted(installed);
}

Facility linux_facility() {
    Facility facility;
    const std::string agent = "Tarnwick-Updater/" + std::string(config::kShellVersion);
    facility.http = std::make_shared<platform::net::CurlHttpClient>(
        agent, config::kDevBuild ? std::string(config::kPinnedCertPem) : std::string());
    if (auto dir = platform::linux_desktop::own_install_dir()) {
        facility.installer = std::make_shared<platform::linux_desktop::ArchiveInstaller>(
            platform::linux_desktop::installed_tree(*dir), "bin/tarnwick");
    }
    facility.as_root = running_as_root;
    return facility;
}

void message(App& app, std::string text) {
    // The shell's own texts (a version from the feed at most); the end-to-end tests read them here.
    log::line("update notice: " + text);
    dialogs::message(app, kMessageTitle, std::move(text), platform::Buttons::ok(), [](bool) {});
}

PortsPtr ports(App& app) {
    auto p = std::make_shared<Ports>();
    Facility* facility = facility_of(app);
    p->clock = &app.clock();
    p->session = &app.state<UpdateState>().session;
    p->http = facility != nullptr ? facility->http.get() : nullptr;
    p->platform_keys = platform::linux_update_values().platform_keys;
    p->running_version = std::string(config::kShellVersion);
    p->trust = [has_transport = p->http != nullptr]() -> Result<ValidatedTrust> {
        if (!has_transport) return fail(kTrustNotConfigured);
        return compiled_trust();
    };
    p->run_task = [](std::function<void()> task) {
        spawn_detached({"", 0, "An update task thread could not be started."}, std::move(task));
    };
    p->schedule = [&app](std::chrono::nanoseconds delay, std::function<void()> task) {
        return app.desktop().post_delayed(delay, std::move(task));
    };
    p->notice = [&app](const std::string& text) { message(app, text); };
    p->ask = [&app](const std::string& title, const std::string& text, std::function<void(bool)> answer) {
        dialogs::message(app, title, text, platform::Buttons::ok_cancel(), std::move(answer));
    };
    ShellState& shell = app.state<ShellState>();
    p->download_allowed = [&shell] { return updates_download_allowed(shell); };
    p->set_download_busy = [&app, &shell](bool busy) {
        return set_update_download_busy(shell, busy, [&app](const std::string& document, const std::string& id) {
            guarded::release(app, document, id);
        });
    };
    p->transfer_allowed = [&shell] { return updates_transfer_allowed(shell); };
    p->challenge_pending = [&shell] {
        auto activity = shell.activity.lock();
        // A lock nobody can trust is read as busy: the automatic download then waits.
        return activity.poisoned() || activity->pending.has_value();
    };
    p->confirm_install = [&app] { guarded::confirm_install(app); };
    p->install_ready = [facility]() -> Result<void> {
        if (facility == nullptr || !facility->installer) return fail(kNotInstalledNotice);
        if (facility->as_root && facility->as_root()) return fail(kRootNotice);
        return facility->installer->ready();
    };
    p->notice_once = [&app, told = facility != nullptr ? facility->refusal_told : nullptr](const std::string& text) {
        if (told && !told->exchange(true)) message(app, text);
    };
    p->install = [facility](std::span<const std::uint8_t> bytes) -> Result<void> {
        if (facility == nullptr || !facility->installer) return fail("No installer is available");
        return facility->installer->install(bytes);
    };
    p->restart = [&app, installer = facility != nullptr ? facility->installer : nullptr] {
        // The new program could not be started: the installation it replaced goes back, and the
        // program that then starts again says so.
        auto exec_failed = [installer] {
            if (installer && installer->revert()) ::setenv(kRestartFailedVariable, "1", 1);
        };
        if (app.on_main_thread()) {
            app.desktop().restart(exec_failed);
        } else {
            app.post([exec_failed](App& a) { a.desktop().restart(exec_failed); });
        }
    };
    p->new_id = [] { return uuid::v4(); };
    return p;
}

void start_automatic(App& app) {
    if (const char* failed = std::getenv(kRestartFailedVariable); failed != nullptr) {
        ::unsetenv(kRestartFailedVariable);
        message(app, kRestartFailedNotice);
    }
    tidy_installation();
    Facility* facility = facility_of(app);
    if (facility == nullptr) return;
    facility->checker = updates::start_automatic(ports(app), first_check_delay());
}

void stop_automatic(App& app) {
    Facility* facility = facility_of(app);
    if (facility != nullptr && facility->checker) facility->checker->stop();
}

void check(App& app) { updates::check(ports(app)); }

void download(App& app) { updates::download(ports(app)); }

Result<void> begin_install(App& app, std::function<void(App&, std::string)> failed) {
    app.require_main_thread("updates::begin_install");
    PortsPtr p = ports(app);
    auto taken = take_verified(*p);
    if (!taken) return fail(std::move(taken).error());
    spawn_detached({"", 0, "The update install thread could not be started."},
                   [&app, p, taken = std::move(*taken), failed = std::move(failed)]() mutable {
                       auto installed = install_taken(*p, std::move(taken));
                       if (installed) return;  // the restart is posted to the main thread
                       (void)app.post([failed = std::move(failed), error = std::move(installed).error()](App& a) {
                           failed(a, error);
                       });
                   });
    return {};
}

}  // namespace tarnwick::updates
