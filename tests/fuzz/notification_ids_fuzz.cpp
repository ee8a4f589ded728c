// Any sequence of what the notification service and the bus can report (numbers from any
// connection, owners coming and going, signals for any number) through the bookkeeping of
// notification numbers: a notification is only ever closed where it was numbered and at most
// once, and a connection that has lost the service's name is never taken to speak for one of
// ours.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "platform/linux/notification_ids.hpp"

using tarnwick::fuzz::broken;
using tarnwick::platform::linux_desktop::NotificationAddress;
using tarnwick::platform::linux_desktop::NotificationIds;

namespace {

const std::array<std::string, 4> kServices = {"", ":1.1", ":1.2", ":1.3"};
const std::array<std::string, 3> kIdentifiers = {"call-a", "call-b", "call-c"};

// The addresses given by the service and not yet handed back for closing.
using Outstanding = std::multiset<std::pair<std::string, std::pair<std::string, std::uint32_t>>>;

void handed_back(Outstanding& outstanding, const std::optional<std::string>& identifier,
                 const NotificationAddress& address) {
    for (auto it = outstanding.begin(); it != outstanding.end(); ++it) {
        if (it->second != std::make_pair(address.service, address.number)) continue;
        if (identifier && it->first != *identifier) continue;
        outstanding.erase(it);
        return;
    }
    broken("closes a notification that was never numbered there, or twice", address.service);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NotificationIds ids;
    Outstanding outstanding;
    std::string owner;
    std::set<std::string> former;  // lost the name and have not taken it back
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i] % 8;
        const std::uint8_t arg = data[i + 1];
        const std::string& identifier = kIdentifiers[arg % kIdentifiers.size()];
        const NotificationAddress address{kServices[(arg / 4) % kServices.size()],
                                          static_cast<std::uint32_t>((arg / 16) % 4)};
        switch (op) {
            case 0:
                ids.sent(identifier);
                break;
            case 1: {
                outstanding.insert({identifier, {address.service, address.number}});
                if (const auto close = ids.numbered(identifier, address)) {
                    if (!(*close == address)) broken("closes another address than the one that answered");
                    handed_back(outstanding, identifier, *close);
                }
                break;
            }
            case 2:
                ids.failed(identifier);
                break;
            case 3:
                if (const auto close = ids.withdraw(identifier)) handed_back(outstanding, identifier, *close);
                break;
            case 4:
                for (const auto& close : ids.withdraw_all()) handed_back(outstanding, std::nullopt, close);
                break;
            case 5:
                if (address.service != owner) {
                    if (!owner.empty()) former.insert(owner);
                    former.erase(address.service);
                    owner = address.service;
                }
                ids.owner_changed(address.service);
                break;
            case 6:
                if (ids.identifier_at(address) && former.count(address.service) != 0) {
                    broken("a connection that lost the name still speaks for a notification", address.service);
                }
                break;
            default:
                ids.closed(address);
                break;
        }
        if (ids.size() > kIdentifiers.size()) broken("keeps more notifications than were sent");
    }
    return 0;
}
