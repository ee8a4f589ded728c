#include "platform/gtk/keyfile_defaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "core/file_store.hpp"
#include "core/keyfile.hpp"
#include "core/log.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

namespace {

// The folder made private to the user. chmod through a descriptor opened without following a
// link: a link put in the folder's place must not turn some other folder private. Such a link
// is left as it is.
Result<void> make_private_folder(const std::string& directory) {
    if (auto made = files::make_private_dirs(directory); !made) return made;
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return {};
        return fail("The preferences folder could not be made.");
    }
    const bool changed = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!changed) return fail("The preferences folder could not be made.");
    return {};
}

}  // namespace

KeyFileUserDefaults::KeyFileUserDefaults(std::string directory)
    : directory_(std::move(directory)), path_(directory_ + "/" + std::string(platform::kUserDefaultsFileName)) {}

bool KeyFileUserDefaults::get_bool(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const files::ReadOutcome read = files::read_regular(path_, keyfile::kMaxBytes);
    if (read.status != files::ReadStatus::ok) return false;
    return keyfile::read_bool(read.bytes, keyfile::kGroup, key);
}

Result<void> KeyFileUserDefaults::set_bool(const std::string& key, bool value) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (auto made = make_private_folder(directory_); !made) return made;
    keyfile::KeyFile file;
    const files::ReadOutcome read = files::read_regular(path_, keyfile::kMaxBytes);
    std::optional<Result<keyfile::KeyFile>> parsed;
    if (read.status == files::ReadStatus::ok) parsed.emplace(keyfile::read(read.bytes));
    if (parsed && *parsed) {
        file = std::move(**parsed);  // other entries stay as they were
    } else if (read.status != files::ReadStatus::missing) {
        // What cannot be read is kept beside the new file instead of being overwritten.
        const std::string aside = path_ + ".unreadable";
        if (::rename(path_.c_str(), aside.c_str()) != 0) return fail("The preferences file could not be replaced.");
        log::line("unreadable preferences file kept as " + aside);
    }
    file.set(keyfile::kGroup, key, value ? "true" : "false");
    const std::string out = keyfile::write(file);
    const std::string_view name = platform::kUserDefaultsFileName;
    if (auto written = files::replace_file(directory_, name, name, out); !written) {
        return fail("The preferences file could not be written: " + written.error());
    }
    return {};
}

std::string config_directory(const std::string& application_identifier) {
    OwnedText path =
        OwnedText::adopt(g_build_filename(g_get_user_config_dir(), application_identifier.c_str(), nullptr));
    return path.get();
}

}  // namespace tarnwick::gtk
