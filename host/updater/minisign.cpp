/*
 * Reads minisign key and signature files and checks a package against them with libsodium. The
 * decode functions strip an outer Base64 layer and hand the text to the parse functions, which
 * split it into lines, decode the inner Base64 and copy the fields out by offset. PackageVerifier
 * keeps a running BLAKE2b state: construct it, pass the package through update() in order, then
 * call finish() once with the parsed signature and key.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmo::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// Ends in a space, unlike the untrusted prefix, because its length is cut off to get the exact
// text that was signed.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The header reserves plain bytes for the state without naming libsodium's type. The build stops
// here if that type outgrows the 512 bytes or needs a stricter alignment than 64.
static_assert(sizeof(crypto_generichash_blake2b_state) <= 512 &&
              alignof(crypto_generichash_blake2b_state) <= 64);

crypto_generichash_blake2b_state* blake2b(std::array<std::uint8_t, 512>& storage) {
    return reinterpret_cast<crypto_generichash_blake2b_state*>(storage.data());
}

// The lines of a minisign file; a CR before each LF is dropped, one final LF is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<std::vector<std::uint8_t>> base64(std::string_view text, std::string_view what) {
    std::vector<std::uint8_t> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // Without a list of characters to ignore, decoding stops at the first foreign one. Because an
    // end pointer is passed, libsodium leaves it to the caller to notice leftover text, hence the
    // comparison with the end of the input. The buffer is as long as the text, which is more than
    // the decoded bytes need.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return Error{std::string(what) + " is not valid Base64"};
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
        return Error{"the release public key is not a minisign public key file"};
    }
    VELMO_ASSIGN_OR_RETURN(const auto bytes, base64(lines[1], "the release public key"));
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the
    // offsets 2 and 10 below.
    if (bytes.size() != 42 || bytes[0] != 'E' || bytes[1] != 'd') {
        return Error{"the release public key is not an Ed25519 minisign key"};
    }
    MinisignPublicKey key;
    std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes.begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_file) {
    VELMO_ASSIGN_OR_RETURN(const auto bytes, base64(base64_file, "the release public key"));
    // The temporary string lives until the parser returns, and the result holds copies, not views.
    return parse_minisign_public_key(std::string(bytes.begin(), bytes.end()));
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
        !lines[2].starts_with(kTrustedPrefix)) {
        return Error{"the package signature is not a minisign signature file"};
    }
    VELMO_ASSIGN_OR_RETURN(const auto bytes, base64(lines[1], "the package signature"));
    VELMO_ASSIGN_OR_RETURN(const auto comment_bytes,
                           base64(lines[3], "the package signature's comment signature"));
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. A capital D
    // marks the prehashed form and a small d the legacy one; both parse, and finish() turns the
    // legacy form away.
    if (bytes.size() != 74 || comment_bytes.size() != 64 || bytes[0] != 'E' ||
        (bytes[1] != 'D' && bytes[1] != 'd')) {
        return Error{"the package signature is not an Ed25519 minisign signature"};
    }
    MinisignSignature signature;
    signature.algorithm = bytes[1] == 'D' ? MinisignSignature::Algorithm::Prehashed
                                          : MinisignSignature::Algorithm::Legacy;
    std::copy_n(bytes.begin() + 2, 8, signature.key_id.begin());
    std::copy_n(bytes.begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(comment_bytes.begin(), 64, signature.comment_signature.begin());
    return signature;
}

Result<std::string> minisign_file_text(std::string_view base64_file) {
    VELMO_ASSIGN_OR_RETURN(const auto bytes, base64(base64_file, "the package signature"));
    return std::string(bytes.begin(), bytes.end());
}

Result<MinisignSignature> decode_minisign_signature(std::string_view base64_file) {
    VELMO_ASSIGN_OR_RETURN(const auto text, minisign_file_text(base64_file));
    return parse_minisign_signature(text);
}

PackageVerifier::PackageVerifier() {
    crypto_generichash_blake2b_init(blake2b(m_state), nullptr, 0,
                                    crypto_generichash_blake2b_BYTES_MAX);
}

void PackageVerifier::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_blake2b_update(blake2b(m_state), bytes.data(), bytes.size());
}

Status PackageVerifier::finish(const MinisignSignature& signature, const MinisignPublicKey& key) {
    std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX> digest{};
    // Finalising uses up the state, which is why finish() may run only once per verifier.
    crypto_generichash_blake2b_final(blake2b(m_state), digest.data(), digest.size());
    if (signature.algorithm != MinisignSignature::Algorithm::Prehashed) {
        return Error{"the package is signed in the legacy form, which packages may not use"};
    }
    // Compared before the signature so that a different key gets its own message instead of
    // looking like a damaged package.
    if (signature.key_id != key.key_id) {
        return Error{"the package was signed with another key"};
    }
    // sodium_init returns 1 when it has already run, so only a negative value is a failure.
    if (sodium_init() < 0 || crypto_sign_verify_detached(signature.signature.data(), digest.data(),
                                                         digest.size(), key.key.data()) != 0) {
        return Error{"the package signature does not match the package"};
    }
    // The comment signature covers the 64 signature bytes followed by the comment without its
    // prefix. This ties the comment to this one package signature, so a comment taken from another
    // release does not pass.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(),
                                             signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.comment_signature.data(), signed_comment.data(),
                                    signed_comment.size(), key.key.data()) != 0) {
        return Error{"the package signature's trusted comment was altered"};
    }
    return Status::success();
}

}  // namespace velmo::updater
