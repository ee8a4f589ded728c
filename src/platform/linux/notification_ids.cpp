/*
 * Tracks each sent notification by its identifier: its address is empty until the service answers,
 * and a withdrawn flag records a close asked for before the number arrived. gone_ holds up to
 * kGoneKept former owners of the service, so an answer that comes late from one of them is handed
 * back to be closed. owner_changed drops every numbered entry that belongs to another connection.
 */
#include "platform/linux/notification_ids.hpp"

#include <algorithm>

namespace tarnwick::platform::linux_desktop {

// Sending the identifier again resets its entry, discarding any earlier address and withdrawn
// flag.
void NotificationIds::sent(const std::string& identifier) { entries_[identifier] = Entry{}; }

bool NotificationIds::gone(const std::string& service) const {
    return std::find(gone_.begin(), gone_.end(), service) != gone_.end();
}

std::optional<NotificationAddress> NotificationIds::numbered(const std::string& identifier,
                                                             const NotificationAddress& address) {
    const auto it = entries_.find(identifier);
    // Forgotten in the meantime (withdrawn by remove_all, or an answer for a second sending of
    // the identifier): closing it is the safe side, on the connection that numbered it.
    if (it == entries_.end()) return address;
    if (it->second.withdrawn || gone(address.service)) {
        entries_.erase(it);
        return address;
    }
    it->second.address = address;
    return std::nullopt;
}

void NotificationIds::failed(const std::string& identifier) {
    const auto it = entries_.find(identifier);
    // Only an entry still waiting for its number is dropped; a numbered one stays until it is
    // withdrawn or closed.
    if (it != entries_.end() && !it->second.address) entries_.erase(it);
}

std::optional<NotificationAddress> NotificationIds::withdraw(const std::string& identifier) {
    const auto it = entries_.find(identifier);
    if (it == entries_.end()) return std::nullopt;
    // Its number is not known yet, so the close is left to numbered(), which returns the address
    // when the answer arrives.
    if (!it->second.address) {
        it->second.withdrawn = true;
        return std::nullopt;
    }
    auto address = std::move(*it->second.address);
    entries_.erase(it);
    return address;
}

std::vector<NotificationAddress> NotificationIds::withdraw_all() {
    std::vector<NotificationAddress> addresses;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.address) {
            addresses.push_back(std::move(*it->second.address));
            it = entries_.erase(it);
        } else {
            it->second.withdrawn = true;
            ++it;
        }
    }
    return addresses;
}

void NotificationIds::owner_changed(const std::string& owner) {
    if (owner == owner_) return;
    if (!owner_.empty() && !gone(owner_)) {
        gone_.push_back(owner_);
        // The oldest former owner is forgotten first once there are more than kGoneKept.
        if (gone_.size() > kGoneKept) gone_.pop_front();
    }
    owner_ = owner;
    // A connection that owns the name again (it gave it up and took it back) is the same process
    // with the same numbers.
    gone_.erase(std::remove(gone_.begin(), gone_.end(), owner), gone_.end());
    std::erase_if(entries_, [&owner](const auto& entry) {
        // Entries still waiting for a number are kept: numbered() checks their answering
        // connection when it comes.
        return entry.second.address && entry.second.address->service != owner;
    });
}

std::optional<std::string> NotificationIds::identifier_at(const NotificationAddress& address) const {
    for (const auto& [identifier, entry] : entries_) {
        if (entry.address && *entry.address == address) return identifier;
    }
    return std::nullopt;
}

void NotificationIds::closed(const NotificationAddress& address) {
    // An entry without an address never equals one, so pending entries are never removed here.
    std::erase_if(entries_, [&address](const auto& entry) { return entry.second.address == address; });
}

}  // namespace tarnwick::platform::linux_desktop
