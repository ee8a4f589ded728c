#include "platform/gtk/keyfile_defaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "core/keyfile.hpp"
#include "core/log.hpp"
#include "platform/gtk/glib_util.hpp"

namespace tarnwick::gtk {

namespace {

enum class Read { missing, ok, unreadable };

// At most one byte more than the reader takes, so an oversized file is refused without being
// read whole.
Read read_bounded(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? Read::missing : Read::unreadable;
    text.clear();
    char buffer[4096];
    Read result = Read::ok;
    while (text.size() <= keyfile::kMaxBytes) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            result = Read::unreadable;
            break;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return result;
}

}  // namespace

KeyFileUserDefaults::KeyFileUserDefaults(std::string directory)
    : directory_(std::move(directory)), path_(directory_ + "/user-defaults.ini") {}

bool KeyFileUserDefaults::get_bool(const std::string& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string text;
    if (read_bounded(path_, text) != Read::ok) return false;
    return keyfile::read_bool(text, keyfile::kGroup, key);
}

Result<void> KeyFileUserDefaults::set_bool(const std::string& key, bool value) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (g_mkdir_with_parents(directory_.c_str(), 0700) != 0 || ::chmod(directory_.c_str(), 0700) != 0) {
        return fail("The preferences folder could not be made.");
    }
    std::string text;
    keyfile::KeyFile file;
    const Read read = read_bounded(path_, text);
    std::optional<Result<keyfile::KeyFile>> parsed;
    if (read == Read::ok) parsed.emplace(keyfile::read(text));
    if (parsed && *parsed) {
        file = std::move(**parsed);  // other entries stay as they were
    } else if (read != Read::missing) {
        // What cannot be read is kept beside the new file instead of being overwritten.
        const std::string aside = path_ + ".unreadable";
        if (::rename(path_.c_str(), aside.c_str()) != 0) return fail("The preferences file could not be replaced.");
        log::line("unreadable preferences file kept as " + aside);
    }
    file.set(keyfile::kGroup, key, value ? "true" : "false");
    const std::string out = keyfile::write(file);
    OwnedError error;
    const gboolean written = g_file_set_contents_full(path_.c_str(), out.data(), static_cast<gssize>(out.size()),
                                                      G_FILE_SET_CONTENTS_CONSISTENT, 0600, error.out());
    if (!written) return fail("The preferences file could not be written: " + message_of(error, "unknown error"));
    return {};
}

std::string config_directory(const std::string& application_identifier) {
    OwnedText path =
        OwnedText::adopt(g_build_filename(g_get_user_config_dir(), application_identifier.c_str(), nullptr));
    return path.get();
}

}  // namespace tarnwick::gtk
