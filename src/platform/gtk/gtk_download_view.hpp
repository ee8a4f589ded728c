// The running download's window on GTK: the file's name, a progress bar with how much has
// arrived, and a Cancel button.
//
// A plain top-level window, not one of the application's: it must neither keep the application
// running nor count as its last window. Its close button is the same answer as Cancel: the
// window never just goes while the download runs, since a download the user can no longer see
// would be one they cannot stop; it goes when the download ends.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/download_view.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

class GtkDownloadView final : public platform::DownloadView {
public:
    GtkDownloadView() = default;
    ~GtkDownloadView() override;
    GtkDownloadView(const GtkDownloadView&) = delete;
    GtkDownloadView& operator=(const GtkDownloadView&) = delete;

    void show(const platform::DownloadShown& shown, std::function<void()> cancel) override;
    void close() override;
    bool cancel(platform::DownloadId id) override;

private:
    friend struct DownloadViewCallbacks;
    void build();
    void cancel_pressed();

    Owned<GtkWidget> window_;
    // Children of the window, which owns them; valid while window_ is set.
    GtkWidget* name_ = nullptr;
    GtkWidget* bar_ = nullptr;
    std::function<void()> cancel_;
};

// Cancels the running download with the id (window_downloads.cpp); false when none runs.
bool cancel_download(platform::DownloadId id);

}  // namespace tarnwick::gtk
