// The user defaults in a small key file in the application's configuration directory. The
// directory is private to the user (0700) and every write replaces the file atomically, so a
// crash leaves either the old or the new file, never half of one.
#pragma once

#include <mutex>
#include <string>

#include "platform/user_defaults.hpp"

namespace tarnwick::gtk {

class KeyFileUserDefaults final : public platform::UserDefaults {
public:
    // The file "user-defaults.ini" in the directory; the directory is made on the first write.
    explicit KeyFileUserDefaults(std::string directory);

    [[nodiscard]] bool get_bool(const std::string& key) const override;
    Result<void> set_bool(const std::string& key, bool value) override;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
    mutable std::mutex mutex_;  // one read-modify-write at a time
};

// The application's own directory below the user's XDG configuration directory.
std::string config_directory(const std::string& application_identifier);

}  // namespace tarnwick::gtk
