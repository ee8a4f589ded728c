/*
 * Reads and writes minisign key and signature files, and verifies Ed25519 signatures with
 * libsodium. Each reader splits the text into an exact number of lines with lines_of and checks
 * the comment lines with comment_of. It then Base64-decodes the payload line, checks its exact
 * size and algorithm tag, and copies out fixed-width fields. verify checks the key id first, then
 * the signature over the raw or hashed bytes, then the global signature over the signature and the
 * trusted comment. verify_release chains the outer Base64 unwrap, both readers, verify and the
 * version check, and stops at the first failure with that step's message.
 */
#include "updates/model/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "core/fatal.hpp"

namespace tarnwick::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Called before every libsodium use, both in verify and in sign_for_testing.
void ensure_sodium() {
    // sodium_init is idempotent and thread-safe; a failure means no usable random source,
    // which signature checks do not need, but libsodium refuses to run without it.
    if (sodium_init() < 0) fatal("The cryptography library could not be initialised.");
}

// Splits into lines; each needs its "\n" except the last. A "\r" before the "\n" is dropped,
// as files edited on another system carry it.
std::optional<std::vector<std::string_view>> lines_of(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    // The loop stops once at reaches the end, so a final "\n" adds no empty line: "a\nb\n" gives
    // two lines, "a\nb\n\n" gives three, and empty text gives none.
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Only one "\r" is stripped. "x\r\r\n" leaves "x\r", which comment_of then rejects.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    // The count must be exact, so a missing line and an extra trailing line both fail.
    if (lines.size() != count) return std::nullopt;
    return lines;
}

std::optional<std::string> comment_of(std::string_view line, std::string_view prefix) {
    // The prefix must match byte for byte, including case and the single space after the colon.
    if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
    const std::string_view comment = line.substr(prefix.size());
    // The limit applies to the text after the prefix, so a full line may be the prefix size plus
    // 1024 bytes.
    if (comment.size() > kMaxCommentBytes) return std::nullopt;
    // A control character would let one comment pose as another line once written out.
    if (std::any_of(comment.begin(), comment.end(), [](char c) { return c == '\r' || c == '\0'; })) {
        return std::nullopt;
    }
    return std::string(comment);
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::vector<std::uint8_t>& bytes, std::size_t from) {
    // Reads N bytes from offset from without a bounds check. Each caller first checks the exact
    // decoded size: 42 = 2 tag + 8 id + 32 key, and 74 = 2 tag + 8 id + 64 signature.
    std::memcpy(target.data(), bytes.data() + from, N);
}

// Rebuilds the payload line in the readers' layout (tag, key id, then key or signature bytes), so
// writing and reading a value round-trips.
std::string encode_parts(std::string_view algorithm, const KeyId& key_id, const std::uint8_t* tail,
                         std::size_t tail_size) {
    std::vector<std::uint8_t> bytes(algorithm.begin(), algorithm.end());
    bytes.insert(bytes.end(), key_id.begin(), key_id.end());
    bytes.insert(bytes.end(), tail, tail + tail_size);
    return base64::encode(bytes.data(), bytes.size());
}

// The global signature covers the 64 signature bytes followed directly by the trusted comment
// text, with no separator. Changing either one breaks it.
std::vector<std::uint8_t> global_message(const Signature& signature) {
    std::vector<std::uint8_t> message(signature.signature.begin(), signature.signature.end());
    message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return message;
}

// Each file arrives as the Base64 text of the whole file. This unwraps that outer layer, and what
// names the file in the error.
Result<std::string> decode_file(std::string_view base64_text, std::string_view what) {
    auto bytes = base64::decode(base64_text);
    if (!bytes) return fail(std::string(what) + " is not Base64");
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view text) {
    const auto lines = lines_of(text, 2);
    if (!lines) return fail("Minisign public key must be a comment line and a key line");
    auto comment = comment_of((*lines)[0], kUntrusted);
    if (!comment) return fail("Minisign public key has no valid untrusted comment");
    const auto bytes = base64::decode((*lines)[1]);
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return fail("Minisign public key line is not an Ed25519 key");
    }
    PublicKey key;
    key.untrusted_comment = std::move(*comment);
    // The key id sits at offset 2, right after the "Ed" tag, and the 32-byte key at offset 10.
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    return key;
}

std::string write_public_key(const PublicKey& key) {
    return std::string(kUntrusted) + key.untrusted_comment + "\n" +
           encode_parts("Ed", key.key_id, key.key.data(), key.key.size()) + "\n";
}

Result<Signature> read_signature(std::string_view text) {
    const auto lines = lines_of(text, 4);
    if (!lines) return fail("Minisign signature must be four lines");
    Signature signature;
    auto untrusted = comment_of((*lines)[0], kUntrusted);
    auto trusted = comment_of((*lines)[2], kTrusted);
    if (!untrusted || !trusted) return fail("Minisign signature comments are malformed");
    signature.untrusted_comment = std::move(*untrusted);
    signature.trusted_comment = std::move(*trusted);
    const auto main = base64::decode((*lines)[1]);
    if (!main || main->size() != 74 || (*main)[0] != 'E' || ((*main)[1] != 'd' && (*main)[1] != 'D')) {
        return fail("Minisign signature line is not an Ed25519 signature");
    }
    // Only the second tag byte differs: 'd' means Legacy and 'D' means Prehashed. write_signature
    // writes back the same tag.
    signature.algorithm = (*main)[1] == 'D' ? Algorithm::Prehashed : Algorithm::Legacy;
    copy_into(signature.key_id, *main, 2);
    copy_into(signature.signature, *main, 10);
    const auto global = base64::decode((*lines)[3]);
    // The global line holds 64 raw signature bytes with no tag or key id.
    if (!global || global->size() != 64) return fail("Minisign global signature is malformed");
    copy_into(signature.global_signature, *global, 0);
    return signature;
}

std::string write_signature(const Signature& signature) {
    const std::string_view algorithm = signature.algorithm == Algorithm::Prehashed ? "ED" : "Ed";
    return std::string(kUntrusted) + signature.untrusted_comment + "\n" +
           encode_parts(algorithm, signature.key_id, signature.signature.data(), signature.signature.size()) + "\n" +
           std::string(kTrusted) + signature.trusted_comment + "\n" +
           base64::encode(signature.global_signature.data(), signature.global_signature.size()) + "\n";
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> bytes) {
    ensure_sodium();
    // sodium_memcmp compares the 8-byte ids in constant time. A mismatch returns before any
    // Ed25519 work.
    if (sodium_memcmp(key.key_id.data(), signature.key_id.data(), key.key_id.size()) != 0) {
        return fail("The signature was made with a different key");
    }
    int checked = -1;
    if (signature.algorithm == Algorithm::Prehashed) {
        // Unkeyed BLAKE2b with the 64-byte maximum output; the Prehashed signature is made over
        // this digest.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        checked = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data());
    }
    if (checked != 0) return fail("The signature does not match the data");
    // The trusted comment is checked only after the data signature has passed.
    const auto message = global_message(signature);
    if (crypto_sign_verify_detached(signature.global_signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0) {
        return fail("The trusted comment is not signed by the key");
    }
    return {};
}

// Splits on tabs and counts fields starting with "version:". With version "1.2.3",
// "file:a\tversion:1.2.3" is true, "version:1.2.3\tversion:1.2.3" is false (two fields), and
// "versions:1.2.3" is not counted. An empty version is refused even when a field reads "version:".
bool names_version(std::string_view trusted_comment, std::string_view version) {
    constexpr std::string_view kVersion = "version:";
    std::size_t versions = 0;
    bool matches = false;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = trusted_comment.find('\t', at);
        const std::string_view field = trusted_comment.substr(at, end == std::string_view::npos ? end : end - at);
        if (field.starts_with(kVersion)) {
            ++versions;
            matches = field.substr(kVersion.size()) == version;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    // Two version fields would leave it to the reader which one counts.
    return versions == 1 && matches && !version.empty();
}

Result<void> verify_release(std::string_view public_key_base64, std::string_view signature_base64,
                            std::span<const std::uint8_t> bytes, std::string_view version) {
    // The key is decoded and read before the signature, so the first malformed input names itself
    // in the message.
    auto key_text = decode_file(public_key_base64, "The update key");
    if (!key_text) return fail(std::move(key_text).error());
    auto key = read_public_key(*key_text);
    if (!key) return fail(std::move(key).error());
    auto signature_text = decode_file(signature_base64, "The update signature");
    if (!signature_text) return fail(std::move(signature_text).error());
    auto signature = read_signature(*signature_text);
    if (!signature) return fail(std::move(signature).error());
    auto verified = verify(*key, *signature, bytes);
    // A failed verification is returned unchanged, keeping its specific message.
    if (!verified) return verified;
    // The version is checked only after verify, so the comment it reads is already covered by the
    // global signature.
    if (!names_version(signature->trusted_comment, version)) {
        return fail("The signature does not name the release version");
    }
    return {};
}

// Follows verify step for step: the same digest for Prehashed, then the global signature over the
// finished signature and the trusted comment. Its output therefore verifies with the matching
// public key. The secret key's size is taken as given.
Signature sign_for_testing(const KeyId& key_id, std::span<const std::uint8_t> secret_key, Algorithm algorithm,
                           std::span<const std::uint8_t> bytes, std::string trusted_comment) {
    ensure_sodium();
    Signature signature;
    signature.untrusted_comment = "signature from tarnwick test key";
    signature.algorithm = algorithm;
    signature.key_id = key_id;
    signature.trusted_comment = std::move(trusted_comment);
    if (algorithm == Algorithm::Prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        crypto_sign_detached(signature.signature.data(), nullptr, digest.data(), digest.size(), secret_key.data());
    } else {
        crypto_sign_detached(signature.signature.data(), nullptr, bytes.data(), bytes.size(), secret_key.data());
    }
    const auto message = global_message(signature);
    crypto_sign_detached(signature.global_signature.data(), nullptr, message.data(), message.size(), secret_key.data());
    return signature;
}

}  // namespace tarnwick::minisign
