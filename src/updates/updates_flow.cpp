#include "updates/updates_flow.hpp"

#include "core/saturating.hpp"
#include "updates/model/minisign.hpp"

namespace tarnwick::updates {
namespace {

Instant now_of(const Ports& ports) { return ports.clock->now(); }

// Who asked for a transfer, which decides what is said along the way: the automatic check says
// a refusal once and a failure never, and offers the install; the user's download says each;
// a check after a refusal, which goes on with the refused download, says each and offers the
// install, as the automatic download would have.
enum class Asked { Automatic, User, AfterRefusal };

void start_transfer(const PortsPtr& ports, const std::string& id, Asked asked);

// Whether the installation can take the candidate, judged before the update-transfer mark is
// reserved: judging walks the install directory and reads its manifest, and nothing found there
// may keep Quit and Reload refused. A refusal is said and kept on the session, so the next check
// judges again instead of waiting for the candidate to expire.
bool installable(const Ports& ports, const std::string& id, Asked asked) {
    auto ready = ports.install_ready();
    if (ready) return true;
    {
        auto session = ports.session->lock();
        if (!session.poisoned()) download_refused(*session, id);
    }
    if (asked == Asked::Automatic) {
        ports.notice_once(ready.error());
    } else {
        ports.notice(ready.error());
    }
    return false;
}

// The release check: one GET of the feed within 30 seconds, read as the updater reads it.
CheckAnswer ask_feed(const Ports& ports, const ValidatedTrust& trust) {
    platform::HttpRequest request;
    request.url = trust.feed.href();
    request.headers = {{"Accept", "application/json"}};
    request.total_timeout = kRequestTimeout;
    request.connect_timeout = kRequestTimeout;
    std::size_t received = 0;
    auto response = ports.http->get(request, [&](std::size_t length, std::optional<std::uint64_t> declared) {
        received += length;
        return received <= kMaxReleaseDocumentTransfer && (!declared || *declared <= kMaxReleaseDocumentTransfer);
    });
    if (!response) return {};
    const std::string_view body(reinterpret_cast<const char*>(response->body.data()), response->body.size());
    return check_answer(response->status, body, ports.platform_keys, ports.running_version, trust.public_key);
}

void check_task(const PortsPtr& ports, const ValidatedTrust& trust, bool manual) {
    CheckAnswer answer = ask_feed(*ports, trust);
    std::string id = ports->new_id();
    CheckOutcome outcome;
    {
        auto session = ports->session->lock();
        // Poisoned: the answer is dropped and the phase stays checking, so every later check
        // ends busy instead of acting on a record nobody can trust.
        if (session.poisoned()) return;
        outcome = finish_check(*session, std::move(answer), trust, id, now_of(*ports));
    }
    if (manual) {
        ports->notice(outcome.notice);
        return;
    }
    if (outcome.result != CheckResult::Accepted) return;
    // Reserving the transfer mark withdraws a pending challenge, which would silently cancel a
    // reload, quit or install the user just asked for; the next automatic check picks the
    // candidate up instead.
    if (ports->challenge_pending()) return;
    if (!installable(*ports, id, Asked::Automatic)) return;
    if (ports->download_allowed() && ports->set_download_busy(true)) start_transfer(ports, id, Asked::Automatic);
}

// The facility's download: the archive within its limits, kept only when its signature
// verifies with the trust key and names the candidate's version.
Result<std::vector<std::uint8_t>> fetch_archive(const Ports& ports, const Update& record, TransferGuard& guard) {
    platform::HttpRequest request;
    request.url = record.download_url;
    request.headers = {{"Accept", "application/octet-stream"}};
    // A total limit, from connecting to the last byte: a running transfer refuses Quit and
    // Reload, so a host that trickles a byte now and then must not hold them for longer than
    // this. Silence for as long also ends it.
    request.total_timeout = record.timeout;
    request.connect_timeout = record.timeout;
    request.stall_timeout = record.timeout;
    auto response = ports.http->get(request, [&](std::size_t length, std::optional<std::uint64_t> declared) {
        return guard.on_chunk(length, declared);
    });
    if (!response) return fail(std::move(response).error());
    if (response->status < 200 || response->status > 299) return fail("The update host refused the download");
    std::vector<std::uint8_t> bytes = std::move(response->body);
    auto verified = minisign::verify_release(record.public_key, record.signature, bytes, record.version);
    if (!verified) return fail(std::move(verified).error());
    return bytes;
}

void transfer_task(const PortsPtr& ports, const Update& record, const std::string& id, Asked asked) {
    DownloadBusy busy(ports->set_download_busy);
    TransferGuard guard(ports->transfer_allowed);
    auto fetched = fetch_archive(*ports, record, guard);
    busy.release();
    std::optional<std::vector<std::uint8_t>> accepted;
    if (fetched && !guard.aborted() && fetched->size() <= kMaxArchiveBytes) accepted = std::move(*fetched);
    TransferEnd end = TransferEnd::Ignored;
    {
        auto session = ports->session->lock();
        if (session.poisoned()) return;
        end = finish_transfer(*session, id, std::move(accepted), now_of(*ports));
    }
    if (end == TransferEnd::Ignored) return;
    if (end == TransferEnd::Failed) {
        if (asked != Asked::Automatic) ports->notice(kTransferFailedNotice);
    } else if (asked == Asked::User) {
        ports->notice(kTransferDoneNotice);
    } else {
        ports->confirm_install();
    }
}

void start_transfer(const PortsPtr& ports, const std::string& id, Asked asked) {
    std::optional<Update> record;
    {
        auto session = ports->session->lock();
        if (!session.poisoned()) record = updates::begin_transfer(*session, id, now_of(*ports));
    }
    if (!record) {
        ports->set_download_busy(false);
        ports->notice(kNoLongerReadyNotice);
        return;
    }
    ports->run_task([ports, record = std::move(*record), id, asked] { transfer_task(ports, record, id, asked); });
}

// A check after a refusal of the installation: the user may have fixed what was refused (moved
// the foreign file away, started the shell as the right user), so the installation is judged
// again. Still refused: the reason as it stands now. Fixed: the refused download goes on (the
// install is offered once it is verified), or, after a refused install, the check runs at once.
void check_after_refusal(const PortsPtr& ports, const ValidatedTrust& trust, const RefusalWait& wait, bool manual) {
    const Asked asked = manual ? Asked::AfterRefusal : Asked::Automatic;
    if (wait.offer) {
        if (!installable(*ports, wait.offer->id, asked)) return;
        // The page's activity still rules the download; the candidate then waits for the user's.
        if (ports->challenge_pending() || !ports->download_allowed() || !ports->set_download_busy(true)) {
            if (manual) ports->notice(available_notice(wait.offer->version));
            return;
        }
        start_transfer(ports, wait.offer->id, asked);
        return;
    }
    if (auto ready = ports->install_ready(); !ready) {
        if (manual) ports->notice(ready.error());
        return;
    }
    bool start = false;
    {
        auto session = ports->session->lock();
        start = !session.poisoned() && begin_check_after_refusal(*session, now_of(*ports));
    }
    if (!start) {
        if (manual) ports->notice(kBusyNotice);
        return;
    }
    check_task(ports, trust, manual);
}

}  // namespace

bool TransferGuard::on_chunk(std::size_t length, std::optional<std::uint64_t> declared_length) {
    const std::uint64_t before = received_.fetch_add(length);
    const std::uint64_t total = saturating_add(before, length);
    const bool allowed = transfer_allowed_();
    if (!allowed || total > kMaxArchiveBytes || (declared_length && *declared_length > kMaxArchiveBytes)) {
        aborted_.store(true);
    }
    return !aborted_.load();
}

void DownloadBusy::release() {
    if (released_) return;
    released_ = true;
    set_(false);
}

void check(const PortsPtr& ports) {
    bool verified = false;
    {
        auto session = ports->session->lock();
        verified = !session.poisoned() && session->phase == Phase::Verified;
    }
    if (verified) {
        ports->confirm_install();
    } else {
        run_check(ports, true);
    }
}

void run_check(const PortsPtr& ports, bool manual) {
    auto trust = ports->trust();
    if (!trust) {
        if (manual) ports->notice(trust.error() + kTrustSuffix);
        return;
    }
    bool start = false;
    std::optional<RefusalWait> refused;
    {
        auto session = ports->session->lock();
        if (!session.poisoned()) {
            refused = refusal_wait(*session, now_of(*ports));
            if (!refused) start = begin_check(*session, now_of(*ports));
        }
    }
    if (refused) {
        // On a task thread, as the check itself: judging walks the whole install directory.
        ports->run_task([ports, trusted = std::move(*trust), wait = std::move(*refused), manual] {
            check_after_refusal(ports, trusted, wait, manual);
        });
        return;
    }
    if (!start) {
        if (manual) ports->notice(kBusyNotice);
        return;
    }
    ports->run_task([ports, trusted = std::move(*trust), manual] { check_task(ports, trusted, manual); });
}

void download(const PortsPtr& ports) {
    if (!ports->download_allowed()) {
        ports->notice(kDownloadBlockedNotice);
        return;
    }
    std::optional<DownloadOffer> offer;
    {
        auto session = ports->session->lock();
        if (!session.poisoned()) offer = download_offer(*session, now_of(*ports));
    }
    if (!offer) {
        ports->notice(kNothingToDownloadNotice);
        return;
    }
    // Nothing is reserved while the box is open: the answer asks the gates again.
    ports->ask(kDownloadTitle, download_question(offer->version), [ports, id = offer->id](bool ok) {
        if (!ok) return;
        if (!installable(*ports, id, Asked::User)) return;
        if (ports->set_download_busy(true)) {
            start_transfer(ports, id, Asked::User);
        } else {
            ports->notice(kActivityChangedNotice);
        }
    });
}

void begin_transfer(const PortsPtr& ports, const std::string& id, bool manual) {
    start_transfer(ports, id, manual ? Asked::User : Asked::Automatic);
}

Result<Candidate> take_verified(const Ports& ports) {
    auto session = ports.session->lock();
    if (session.poisoned()) return fail(kStateUnavailable);
    return take_for_install(*session, now_of(ports));
}

Result<void> install_taken(const Ports& ports, Candidate taken) {
    const Update& record = taken.update;
    const std::vector<std::uint8_t>& bytes = *taken.bytes;
    auto verified = minisign::verify_release(record.public_key, record.signature, bytes, record.version);
    // Asked again: the directory may have changed since the download.
    auto ready = ports.install_ready();
    Result<void> installed = !verified ? Result<void>(fail(verified.error())) : !ready ? ready : ports.install(bytes);
    if (installed) {
        ports.restart();
        return {};
    }
    const bool refused = verified && !ready;
    {
        auto session = ports.session->lock();
        if (!session.poisoned()) {
            if (refused) {
                install_refused(*session, now_of(ports));
            } else {
                install_failed(*session, now_of(ports));
            }
        }
    }
    // A refusal the user can act on says why; any other failure is the one install failure.
    return fail(refused ? ready.error() : std::string(kInstallFailed));
}

std::shared_ptr<Checker> Checker::start(PortsPtr ports, std::chrono::nanoseconds first_delay,
                                        std::chrono::nanoseconds period) {
    auto checker = std::shared_ptr<Checker>(new Checker());
    after(checker, ports, first_delay, period);
    return checker;
}

void Checker::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void Checker::after(const std::shared_ptr<Checker>& self, const PortsPtr& ports, std::chrono::nanoseconds delay,
                    std::chrono::nanoseconds period) {
    if (!ports->schedule) return;
    // A timer the loop drops at its end never runs: nothing is left to check for then.
    (void)ports->schedule(delay, [self, ports, period] {
        {
            // Checked and started under the checker's own lock, so once stop() has returned
            // no check starts.
            std::lock_guard lock(self->mutex_);
            if (self->stopped_) return;
            run_check(ports, false);
        }
        after(self, ports, period, period);
    });
}

std::shared_ptr<Checker> start_automatic(PortsPtr ports, std::chrono::nanoseconds first_delay) {
    if (!ports->trust()) return nullptr;
    return Checker::start(std::move(ports), first_delay);
}

}  // namespace tarnwick::updates
