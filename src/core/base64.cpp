#include "core/base64.hpp"

#include <sodium.h>

namespace tarnwick::base64 {

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::vector<std::uint8_t>{};  // libsodium takes no empty buffers
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    std::size_t written = 0;
    const char* end = nullptr;
    // libsodium refuses non-zero trailing bits and wrong padding itself; the end pointer and
    // the re-encoding below catch anything it would otherwise stop at silently.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &written, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    if (end != text.data() + text.size()) return std::nullopt;
    bytes.resize(written);
    if (encode(bytes.data(), bytes.size()) != text) return std::nullopt;
    return bytes;
}

std::string encode(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    const std::size_t length = sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL);
    std::string text(length, '\0');
    sodium_bin2base64(text.data(), length, data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(length - 1);  // the terminating NUL
    return text;
}

std::string encode(std::string_view bytes) {
    return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace tarnwick::base64
