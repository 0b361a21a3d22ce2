#pragma once

// Minisign public keys and signatures, and the check of a release package against them. Packages
// are signed in the prehashed form only (Ed25519 over the BLAKE2b-512 digest of the file), which
// lets the digest run over the bytes as they arrive; the legacy form, which signs the whole file
// at once, is recognised and refused.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velmo::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    enum class Algorithm { Legacy, Prehashed };
    Algorithm algorithm = Algorithm::Prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> comment_signature{};
};

// A public key file: an untrusted comment line, then the Base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// The form the build settings carry: the Base64 text of a whole public key file.
Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_file);

// A signature file: untrusted comment, signature line, trusted comment, comment signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// The form a release manifest carries: the Base64 text of a whole signature file.
Result<MinisignSignature> decode_minisign_signature(std::string_view base64_file);

// The signature file that Base64 text holds.
Result<std::string> minisign_file_text(std::string_view base64_file);

// Digests a package as its bytes arrive, then checks the signature and its trusted comment.
class PackageVerifier {
  public:
    PackageVerifier();
    void update(std::span<const std::uint8_t> bytes);

    // The key ids must match, the signature must hold over the digest and the comment signature
    // over the signature and the trusted comment. Call once.
    Status finish(const MinisignSignature& signature, const MinisignPublicKey& key);

  private:
    alignas(64) std::array<std::uint8_t, 512> m_state{};  // libsodium's BLAKE2b state
};

}  // namespace velmo::updater
