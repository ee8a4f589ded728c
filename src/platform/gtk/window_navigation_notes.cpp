// Who asked for each navigation. The engine says it (referrer, the user's click or key) only
// when it asks about a navigation, not when that navigation turns into a download or when the
// navigation rules judge a top-level document later: the answer is noted here and read back by
// URL.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "platform/gtk/gtk_window.hpp"

namespace tarnwick::gtk {

namespace {

// Enough for every navigation a page can start between a download's request and its start.
constexpr std::size_t kNavigationNotes = 32;

}  // namespace

void GtkWebWindow::note_navigation(const std::string& url, const platform::RequestSource& source) {
    // An old note falls out first: a navigation whose note is gone is judged as asked by nobody.
    if (navigations_.size() == kNavigationNotes) navigations_.pop_front();
    navigations_.emplace_back(url, source);
}

platform::RequestSource GtkWebWindow::noted_source(const std::string& url) const {
    for (auto note = navigations_.rbegin(); note != navigations_.rend(); ++note) {
        if (note->first == url) return note->second;
    }
    return {};
}

bool GtkWebWindow::take_user_gesture(const std::string& url) {
    // The newest note of the URL: the navigation that became this download. Taken, so a later
    // download of the same URL without a navigation of its own has no gesture to borrow.
    for (auto note = navigations_.rbegin(); note != navigations_.rend(); ++note) {
        if (note->first != url) continue;
        const bool gesture = note->second.user_gesture;
        navigations_.erase(std::next(note).base());
        return gesture;
    }
    return false;
}

void GtkWebWindow::note_sub_frame_download(const std::string& url) {
    if (sub_frame_downloads_.size() == kNavigationNotes) sub_frame_downloads_.pop_front();
    sub_frame_downloads_.push_back(url);
}

bool GtkWebWindow::take_sub_frame_download(const std::string& url) {
    const auto found = std::find(sub_frame_downloads_.rbegin(), sub_frame_downloads_.rend(), url);
    if (found == sub_frame_downloads_.rend()) return false;
    sub_frame_downloads_.erase(std::next(found).base());
    return true;
}

}  // namespace tarnwick::gtk
