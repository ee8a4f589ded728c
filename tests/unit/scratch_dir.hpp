// A fresh directory under the system's temporary folder, removed with everything in it when the
// test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace tarnwick::testing {

// Owns one directory for its lifetime; files are addressed by name inside it.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the six X's inside pattern's buffer and creates that directory. On
        // failure path_ stays empty, and the destructor then removes nothing.
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // Copying is deleted so that exactly one object removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const {
        // trunc replaces any earlier content, and binary mode writes the bytes unchanged.
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    [[nodiscard]] std::string read(const std::string& name) const {
        // Reads the whole file byte for byte into one string.
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

}  // namespace tarnwick::testing
