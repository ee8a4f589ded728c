// Any text through the minisign signature reader; and any bytes signed with a fixed test key.
// A signature that reads must write back to a file that reads as the same signature, and a
// signature that verifies must keep verifying after that round trip, in either algorithm,
// while a change to the signed bytes must make it fail.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "fuzz/fuzz_target.hpp"
#include "updates/model/minisign.hpp"

using tarnwick::fuzz::broken;

namespace {

using namespace tarnwick;

struct TestKey {
    minisign::PublicKey key;
    std::array<std::uint8_t, 64> secret{};
    TestKey() {
        if (sodium_init() < 0) broken("libsodium cannot start");
        std::array<std::uint8_t, 32> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(key.key.data(), secret.data(), seed.data());
        key.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
        key.untrusted_comment = "fuzz key";
    }
};

const TestKey& test_key() {
    static const TestKey key;
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tarnwick::fuzz::as_text(data, size);
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto signature = minisign::read_signature(text)) {
        const std::string written = minisign::write_signature(*signature);
        const auto again = minisign::read_signature(written);
        if (!again) broken("the written signature does not read back");
        if (!(*again == *signature)) broken("the written signature reads back as another");
        (void)minisign::verify(test_key().key, *signature, bytes);
    }

    const auto& key = test_key();
    const std::string key_text = base64::encode(minisign::write_public_key(key.key));
    // One algorithm per input, chosen by its length, keeps each run to a handful of signatures.
    {
        const auto algorithm = size % 2 == 0 ? minisign::Algorithm::Prehashed : minisign::Algorithm::Legacy;
        const auto made = minisign::sign_for_testing(key.key.key_id, key.secret, algorithm, bytes, "version:1.0.0");
        if (!minisign::verify(key.key, made, bytes)) broken("a fresh signature does not verify");
        const std::string file = minisign::write_signature(made);
        const auto read = minisign::read_signature(file);
        if (!read || !minisign::verify(key.key, *read, bytes)) broken("a signature stops verifying after a round trip");
        if (!minisign::verify_release(key_text, base64::encode(file), bytes, "1.0.0")) {
            broken("a release signature naming its version does not verify");
        }
        if (size > 0) {
            std::string changed(text);
            changed[size / 2] = static_cast<char>(changed[size / 2] ^ 0x01);
            const std::span<const std::uint8_t> other(reinterpret_cast<const std::uint8_t*>(changed.data()), size);
            if (minisign::verify(key.key, made, other)) broken("a signature verifies changed bytes");
        }
    }
    return 0;
}
