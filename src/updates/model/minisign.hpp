// Minisign public keys and signatures: reading their files and verifying bytes with them.
//
// A release is trusted only through these checks, so the readers accept exactly the files the
// minisign tool writes (an untrusted comment line, then one Base64 line; signatures add the
// trusted comment and its global signature) and nothing looser. Ed25519 itself is libsodium's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tarnwick::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    std::string untrusted_comment;  // the text after "untrusted comment: "
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
    friend bool operator==(const PublicKey&, const PublicKey&) = default;
};

enum class Algorithm : std::uint8_t {
    Legacy,     // "Ed": Ed25519 over the bytes themselves
    Prehashed,  // "ED": Ed25519 over the BLAKE2b-512 hash of the bytes
};

struct Signature {
    std::string untrusted_comment;
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
    friend bool operator==(const Signature&, const Signature&) = default;
};

// Files are lines ending in "\n" (a "\r" before it is tolerated, the last line's ending is
// optional); comments may not be longer than this many bytes.
inline constexpr std::size_t kMaxCommentBytes = 1024;

// The text of a ".pub" file.
Result<PublicKey> read_public_key(std::string_view text);
std::string write_public_key(const PublicKey& key);

// The text of a ".minisig" file.
Result<Signature> read_signature(std::string_view text);
std::string write_signature(const Signature& signature);

// Whether the signature was made over these bytes by this key, and its trusted comment by the
// same key. A signature of another key fails on its key id before any cryptography.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> bytes);

// Whether the trusted comment binds the release version: its tab-separated "key:value" fields
// hold exactly one "version:" field, and that field is "version:" followed by the version.
bool names_version(std::string_view trusted_comment, std::string_view version);

// The release check as a whole: the key and the signature are the Base64 texts of their files
// (as the trust document and the release document carry them), the bytes must verify, and the
// trusted comment must name the version.
Result<void> verify_release(std::string_view public_key_base64, std::string_view signature_base64,
                            std::span<const std::uint8_t> bytes, std::string_view version);

// Signs with a 64-byte libsodium secret key. Fuzz targets and tests make their own signatures
// with it; releases are signed with the minisign tool.
Signature sign_for_testing(const KeyId& key_id, std::span<const std::uint8_t> secret_key, Algorithm algorithm,
                           std::span<const std::uint8_t> bytes, std::string trusted_comment);

}  // namespace tarnwick::minisign
