// A private directory under the system's temporary folder, removed with everything in it when
// the test ends, and whole-file reads and writes, for tests that work on real files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::testing_files {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tarnwick-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Empty when the directory could not be made.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // A path inside, as text: `name` may hold further folders.
    [[nodiscard]] std::string file(std::string_view name) const { return (path_ / name).string(); }

    void write(std::string_view name, const std::string& bytes) const { write_file(path_ / name, bytes); }
    [[nodiscard]] std::string read(std::string_view name) const { return read_file(path_ / name); }

private:
    std::filesystem::path path_;
};

}  // namespace tarnwick::testing_files
