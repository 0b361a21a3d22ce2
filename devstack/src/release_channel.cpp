/*
 * Builds signed update packages from the installed client and serves them, together with the
 * manifest that advertises them. A control request picks an offer; build_offer then stamps and
 * packs the client, signs the bytes and keeps the manifest in memory, while the package goes to
 * disk. Later CDN requests enter through handle, which passes them to serve_manifest or
 * serve_package. m_mutex guards the current offer (m_kind, m_current, m_manifest, m_chunked),
 * which both sides share. make_release_key has to run first on the same release folder, because
 * build_offer fails without the key it writes.
 */
#include "release_channel.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace velmo::devstack {
namespace {

constexpr std::string_view kSlotPrefix = "velmo-version=";
// A slot has a fixed width, so a version can be swapped without moving any other byte of the
// executable. The prefix takes 14 bytes and leaves 50 for the version and its NUL padding:
// "velmo-version=1.4.2" is 19 bytes followed by 45 NULs.
constexpr std::size_t kSlotSize = 64;

// The id is not secret. It is copied into signatures and the public key file so that a verifier
// can tell which key a signature claims to come from.
struct SigningKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

std::string to_base64(const unsigned char* data, std::size_t size) {
    // The length libsodium reports includes the NUL it writes, so the string is made one byte too
    // long and trimmed afterwards. For the 74-byte signature line that means 101 bytes, cut to 100
    // characters.
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

std::string to_base64(std::string_view text) {
    return to_base64(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A file that cannot be opened reads as an empty string, not as an error. Callers rely on this:
// load_key then finds too few bytes, and stamped_version finds no slot.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct KeyPair {
    SigningKey signing;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
};

// The id is random and independent of the key itself, so two calls give pairs that differ in both
// id and key.
KeyPair generate_key() {
    KeyPair pair;
    crypto_sign_keypair(pair.public_key.data(), pair.signing.secret.data());
    randombytes_buf(pair.signing.id.data(), pair.signing.id.size());
    return pair;
}

// Reads back what make_release_key wrote: base64 of the 8-byte id followed by the secret key. A
// missing, damaged or wrongly sized file gives nullopt.
std::optional<SigningKey> load_key(const std::filesystem::path& file) {
    std::string text = read_file(file);
    // The decoder is given no characters to ignore, so the newline that make_release_key appends
    // would make it fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    std::array<unsigned char, 8 + crypto_sign_SECRETKEYBYTES> bytes{};
    std::size_t length = 0;
    // Text that decodes to more than the buffer fails inside libsodium. Text that decodes to less
    // succeeds there, so the length has to be compared as well; an empty file, for example,
    // decodes to 0 bytes.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != bytes.size()) {
        return std::nullopt;
    }
    SigningKey key;
    std::copy_n(bytes.begin(), 8, key.id.begin());
    std::copy_n(bytes.begin() + 8, key.secret.size(), key.secret.begin());
    return key;
}

// A minisign signature file (prehashed) over `package`, with `comment` as its trusted comment.
std::string sign(const SigningKey& key, std::string_view package, const std::string& comment) {
    // Prehashed means that the key signs the 64-byte BLAKE2b digest, not the package itself. A
    // verifier has to hash the package in the same way first.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                       nullptr, 0);
    // The line is 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature, which
    // therefore starts at offset 10. "ED" marks a prehashed signature, whereas the public key file
    // carries "Ed".
    std::array<unsigned char, 74> line{'E', 'D'};
    std::copy(key.id.begin(), key.id.end(), line.begin() + 2);
    crypto_sign_detached(line.data() + 10, nullptr, digest.data(), digest.size(),
                         key.secret.data());
    // The second signature covers the first signature's 64 bytes plus the comment, which ties the
    // comment to this package. If the comment is edited, the package signature still verifies but
    // this one does not.
    std::string signed_comment(reinterpret_cast<const char*>(line.data() + 10), 64);
    signed_comment += comment;
    std::array<unsigned char, 64> comment_signature{};
    crypto_sign_detached(comment_signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), key.secret.data());
    return "untrusted comment: signature from the VELMO release key\n" +
           to_base64(line.data(), line.size()) + "\ntrusted comment: " + comment + "\n" +
           to_base64(comment_signature.data(), comment_signature.size()) + "\n";
}

// The version slot's text in an executable, or empty.
std::string stamped_version(const std::string& bytes) {
    // The executable also holds the bare prefix (what the host looks for); the slot has a version.
    for (auto at = bytes.find(kSlotPrefix); at != std::string::npos;
         at = bytes.find(kSlotPrefix, at + 1)) {
        // Only a prefix followed by a digit counts as a slot. With "velmo-version=1.4.2" at offset
        // 100, the version starts at 114, the NUL is found at 119, and the 5 characters between
        // are returned.
        const auto start = at + kSlotPrefix.size();
        if (start < bytes.size() && bytes[start] >= '0' && bytes[start] <= '9') {
            return bytes.substr(start, bytes.find('\0', start) - start);
        }
    }
    return {};
}

// Rewrites every "velmo-version=<from>" slot of `bytes` to `to`.
void stamp(std::string& bytes, const std::string& from, const std::string& to) {
    // The NUL at the end keeps a shorter version from matching a longer one: looking for "1.4.2"
    // must not hit a slot that holds "1.4.20".
    const std::string old_slot = std::string(kSlotPrefix) + from + '\0';
    std::string new_slot = std::string(kSlotPrefix) + to;
    // Padding to the full slot size makes the replacement exactly as long as what it replaces, so
    // the file's size and offsets stay the same.
    new_slot.resize(kSlotSize, '\0');
    for (auto at = bytes.find(old_slot); at != std::string::npos;
         at = bytes.find(old_slot, at + kSlotSize)) {
        // Only a whole slot: the text followed by NUL padding to the slot's size.
        if (at + kSlotSize <= bytes.size() &&
            bytes.find_first_not_of('\0', at + old_slot.size()) >= at + kSlotSize) {
            bytes.replace(at, kSlotSize, new_slot);
        }
    }
}

// Changes the last dotted number: "1.4.2" with by = 1 gives "1.4.3", and with -1 gives "1.4.1".
// Without a dot, rfind's npos plus one wraps to 0, so the whole text is taken as the number. A
// last part that does not start with a number makes std::stoi throw.
std::string bump_patch(const std::string& version, int by) {
    const auto last = version.rfind('.');
    return version.substr(0, last + 1) + std::to_string(std::stoi(version.substr(last + 1)) + by);
}

struct ArchiveDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};

// What goes after the client's own files in a package of the escape table.
enum class Extra { none, absolute, dot_dot, outside_link, device };

// Writes the package to `file` and returns the same bytes, so the caller can sign exactly what is
// on disk. Entry names are relative to `client`, and each regular file is stamped from `from` to
// `to` on the way in.
std::string build_archive(const std::filesystem::path& client, const std::string& from,
                          const std::string& to, Extra extra, const std::filesystem::path& file) {
    const std::unique_ptr<archive, ArchiveDeleter> writer(archive_write_new());
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_open_filename(writer.get(), file.c_str());
    auto add = [&](const std::string& name, mode_t type, mode_t mode, const std::string& data,
                   const std::string& link) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, type);
        archive_entry_set_perm(entry, mode);
        // The tar header records the size, so it has to be set before the header is written, and
        // the data has to match it.
        if (type == AE_IFREG) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        }
        if (type == AE_IFLNK) {
            archive_entry_set_symlink(entry, link.c_str());
        }
        if (type == AE_IFCHR) {
            archive_entry_set_rdev(entry, makedev(1, 3));
        }
        archive_write_header(writer.get(), entry);
        if (!data.empty()) {
            archive_write_data(writer.get(), data.data(), data.size());
        }
        archive_entry_free(entry);
    };
    for (const auto& item : std::filesystem::recursive_directory_iterator(client)) {
        const std::string name = item.path().lexically_relative(client).string();
        const auto mode = static_cast<mode_t>(item.symlink_status().permissions());
        // Links are tested first because is_directory and is_regular_file follow them. In another
        // order, a link to a file would be packed as a copy of its target.
        if (item.is_symlink()) {
            add(name, AE_IFLNK, 0777, "", std::filesystem::read_symlink(item.path()).string());
        } else if (item.is_directory()) {
            add(name, AE_IFDIR, mode, "", "");
        } else if (item.is_regular_file()) {
            std::string data = read_file(item.path());
            // Stamping applies to each regular file, not just the main executable. Files without a
            // matching slot pass through unchanged.
            stamp(data, from, to);
            add(name, AE_IFREG, mode, data, "");
        }
    }
    // The extra entry joins the archive before signing, so the package still carries a valid
    // signature. Only a check of the entries themselves can reject it.
    switch (extra) {
        case Extra::absolute:
            add("/tmp/velmo-update-escape", AE_IFREG, 0644, "escaped\n", "");
            break;
        case Extra::dot_dot:
            add("../velmo-update-escape", AE_IFREG, 0644, "escaped\n", "");
            break;
        case Extra::outside_link:
            add("escape", AE_IFLNK, 0777, "", "../../velmo-update-escape");
            break;
        case Extra::device:
            add("device", AE_IFCHR, 0644, "", "");
            break;
        case Extra::none:
            break;
    }
    // Closing writes the end of the archive and flushes the gzip stream. Reading the file back
    // before this would return a truncated package.
    archive_write_close(writer.get());
    return read_file(file);
}

// Offers whose package carries an extra entry. A kind not listed here is built with Extra::none.
const std::map<std::string, Extra, std::less<>> kEscapes = {{"escape-absolute", Extra::absolute},
                                                            {"escape-dot-dot", Extra::dot_dot},
                                                            {"escape-link", Extra::outside_link},
                                                            {"device", Extra::device}};

// The control route accepts just these names. The check matters because build_offer has no branch
// for unknown kinds: it would build them like "newer", which is its default path.
const std::vector<std::string> kOffers = {"none",
                                          "newer",
                                          "platforms",
                                          "equal",
                                          "v-equal",
                                          "lower",
                                          "missing-url",
                                          "missing-signature",
                                          "tampered",
                                          "other-key",
                                          "altered-comment",
                                          "replayed-older",
                                          "escape-absolute",
                                          "escape-dot-dot",
                                          "escape-link",
                                          "device",
                                          "no-length"};

}  // namespace

// Replaces any key pair already in `folder`, so packages signed with the old key no longer verify
// against the new release.pub.
bool make_release_key(const std::filesystem::path& folder, std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium did not start";
        return false;
    }
    std::filesystem::create_directories(folder);
    const auto [key, public_key] = generate_key();
    // The id comes first and the secret key after it; load_key splits the decoded bytes at the
    // same offset of 8.
    std::array<unsigned char, 8 + crypto_sign_SECRETKEYBYTES> secret{};
    std::copy(key.id.begin(), key.id.end(), secret.begin());
    std::copy(key.secret.begin(), key.secret.end(), secret.begin() + 8);
    const auto secret_file = folder / "release.key";
    {
        std::ofstream out(secret_file, std::ios::binary | std::ios::trunc);
        out << to_base64(secret.data(), secret.size()) << '\n';
    }
    std::filesystem::permissions(
        secret_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The public key line is 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key.
    std::array<unsigned char, 42> line{'E', 'd'};
    std::copy(key.id.begin(), key.id.end(), line.begin() + 2);
    std::copy(public_key.begin(), public_key.end(), line.begin() + 10);
    // 8 id bytes become 16 hex digits plus the terminating NUL.
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, key.id.data(), key.id.size());
    std::ofstream(folder / "release.pub", std::ios::binary | std::ios::trunc)
        << "untrusted comment: minisign public key " << hex << '\n'
        << to_base64(line.data(), line.size()) << '\n';
    return true;
}

ReleaseChannel::ReleaseChannel(std::filesystem::path release_dir, std::filesystem::path data_dir,
                               std::string cdn_host, LogLine log)
    : m_release_dir(std::move(release_dir)),
      m_package_dir(std::move(data_dir) / "releases"),
      m_cdn_host(std::move(cdn_host)),
      m_log(std::move(log)) {}

// Clearing m_kind is what withdraws the offer; m_current may keep its old value because
// serve_manifest tests m_kind first. Packages already built stay on disk and can still be
// downloaded.
void ReleaseChannel::reset() {
    const std::lock_guard lock(m_mutex);
    m_kind.clear();
    m_manifest = nullptr;
    m_chunked = false;
}

// The caller must hold m_mutex. The offer's fields are assigned at the very end, so a failure
// leaves the previous manifest in force.
bool ReleaseChannel::build_offer(const std::string& kind, const std::string& current,
                                 std::string& error) {
    // Withdrawing an offer needs neither a key nor a client, so this comes before those checks.
    if (kind == "none") {
        m_kind.clear();
        return true;
    }
    const auto client = m_release_dir / "client";
    const auto key = load_key(m_release_dir / "release.key");
    if (!key || !std::filesystem::is_directory(client)) {
        error = "the build made no release key or installed client under " + m_release_dir.string();
        return false;
    }
    const bool lower = kind == "lower";
    // With a current version of 1.4.2, "equal" and "v-equal" give 1.4.2, "lower" gives 1.4.1 and
    // the other kinds give 1.4.3.
    const std::string version = kind == "equal" || kind == "v-equal" ? current
                                : lower                              ? bump_patch(current, -1)
                                                                     : bump_patch(current, 1);
    // A replayed package: validly signed for an older version, offered as a newer one.
    const std::string signed_version = kind == "replayed-older" ? bump_patch(current, -1) : version;
    const auto escape = kEscapes.find(kind);
    // The name follows the signed version, so offers with the same signed version share one file
    // and the latest one built overwrites it. For "replayed-older" on 1.4.2 the manifest says
    // 1.4.3, while the file name, the stamped slot and the trusted comment say 1.4.1.
    const std::string file_name = "velmo-desktop-" + signed_version + "-linux-x86_64.tar.gz";
    std::filesystem::create_directories(m_package_dir);
    std::string bytes = build_archive(client, current, signed_version,
                                      escape == kEscapes.end() ? Extra::none : escape->second,
                                      m_package_dir / file_name);
    const auto timestamp = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    std::string comment = "timestamp:" + std::to_string(timestamp) + "\tfile:" + file_name +
                          "\tversion:" + signed_version;
    // "other-key" signs with a throwaway pair, so the signature is well formed but does not match
    // release.pub.
    std::string signature =
        sign(kind == "other-key" ? generate_key().signing : *key, bytes, comment);
    // The comment is changed after signing, so the package signature holds and just the comment's
    // own signature fails.
    if (kind == "altered-comment") {
        const auto at = signature.find("\tversion:");
        signature.insert(at, "\tchannel:beta");
    }
    // One byte in the middle is flipped after signing. XOR with a nonzero value is sure to change
    // it, and the size stays the same, so a length check would not notice.
    if (kind == "tampered") {
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        std::ofstream(m_package_dir / file_name, std::ios::binary | std::ios::trunc) << bytes;
    }

    const std::string url = "https://" + m_cdn_host + "/velmo/desktop/releases/" + file_name;
    // The whole four-line signature file is encoded again, so a client decodes the manifest field
    // once to get the file and then decodes the lines inside it.
    const std::string encoded = to_base64(signature);
    nlohmann::json manifest = {{"version", kind == "v-equal" ? "v" + version : version},
                               {"notes", "界面与稳定性改进。\n修复若干问题。"},
                               {"pub_date", "2026-12-14T08:00:00Z"}};
    // This kind places the address and signature under a platform key instead of at the top level.
    // In the two "missing" kinds the member is absent, not empty.
    if (kind == "platforms") {
        manifest["platforms"] = {{"linux-x86_64", {{"url", url}, {"signature", encoded}}}};
    } else {
        if (kind != "missing-url") {
            manifest["url"] = url;
        }
        if (kind != "missing-signature") {
            manifest["signature"] = encoded;
        }
    }
    m_kind = kind;
    m_current = current;
    m_manifest = std::move(manifest);
    m_chunked = kind == "no-length";
    return true;
}

void ReleaseChannel::register_routes(Router& control) {
    control.add("POST", "/__devstack/v1/update/offer",
                [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                    auto body = read_json_object(req, res);
                    if (!body) {
                        return;
                    }
                    // A missing "offer" becomes an empty string and is refused as unknown. One
                    // that is not a string throws a JSON type error, which the server's handler in
                    // Stack::configure answers with 400.
                    const auto kind = body->value("offer", std::string());
                    if (std::find(kOffers.begin(), kOffers.end(), kind) == kOffers.end()) {
                        send_error(res, 400, "invalid_request", "未知的更新报价：" + kind);
                        return;
                    }
                    // Held until the reply is written, so the manifest sent back belongs to this
                    // offer. Manifest requests wait while the package is being built.
                    const std::lock_guard lock(m_mutex);
                    // The version is read from the executable for each offer, so a client
                    // installed since the last one is picked up without a restart.
                    std::string client_version =
                        stamped_version(read_file(m_release_dir / "client" / "velmo_desktop"));
                    std::string error;
                    if (kind != "none" && client_version.empty()) {
                        error = "no installed client under " + m_release_dir.string();
                    }
                    if (!error.empty() || !build_offer(kind, client_version, error)) {
                        send_error(res, 409, "release_unavailable", error);
                        return;
                    }
                    m_log("control: update offer " + kind);
                    send_json(res, 200, {{"offer", kind}, {"manifest", m_manifest}});
                });
}

// True means the request has been answered, even if with a 404. On false the caller passes the
// request on to the CDN.
bool ReleaseChannel::handle(const httplib::Request& req, httplib::Response& res) {
    constexpr std::string_view manifests = "/velmo/desktop/update/";
    constexpr std::string_view packages = "/velmo/desktop/releases/";
    if (req.path.starts_with(manifests)) {
        const auto parts = split_path(req.path);
        // Exactly six segments are expected, the last being the version the client runs now.
        if (parts.size() != 6) {
            send_error(res, 404, "not_found", "更新地址不存在");
            return true;
        }
        serve_manifest(std::string(parts[5]), res);
        return true;
    }
    if (req.path.starts_with(packages)) {
        serve_package(req.path.substr(packages.size()), res);
        return true;
    }
    return false;
}

void ReleaseChannel::serve_manifest(const std::string& current, httplib::Response& res) {
    const std::lock_guard lock(m_mutex);
    // An offer is shown only to the version it was built from. A client that has updated from
    // 1.4.2 to 1.4.3 then asks with 1.4.3 and gets 204.
    if (m_kind.empty() || current != m_current) {
        res.status = 204;
        return;
    }
    res.status = 200;
    // The answer for the same address changes with each offer, so a cached copy would outlive the
    // offer it describes.
    res.set_header("Cache-Control", "no-store");
    res.set_content(m_manifest.dump(), "application/json");
}

void ReleaseChannel::serve_package(const std::string& name, httplib::Response& res) {
    const auto path = m_package_dir / name;
    // The name has to be a single file directly in the package folder. Refusing slashes and a
    // leading dot rules out "..", and the disk is consulted only after those tests pass.
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with('.') ||
        !std::filesystem::is_regular_file(path)) {
        send_error(res, 404, "not_found", "更新包不存在");
        return;
    }
    // Shared ownership, because the chunked provider below runs after this function has returned
    // and still needs the bytes.
    auto bytes = std::make_shared<std::string>(read_file(path));
    res.status = 200;
    bool chunked = false;
    {
        // The lock covers just the copy of the flag, so a download does not hold up control or
        // manifest requests.
        const std::lock_guard lock(m_mutex);
        chunked = m_chunked;
    }
    if (!chunked) {
        res.set_content(*bytes, "application/gzip");
        return;
    }
    // Chunked sending leaves out Content-Length, so the client cannot know the size beforehand. A
    // package of 150000 bytes goes out as 65536, 65536 and 18928 bytes, and done() follows the
    // last piece.
    res.set_chunked_content_provider(
        "application/gzip", [bytes](size_t offset, httplib::DataSink& sink) {
            const size_t length = std::min<size_t>(64 * 1024, bytes->size() - offset);
            sink.write(bytes->data() + offset, length);
            if (offset + length >= bytes->size()) {
                sink.done();
            }
            return true;
        });
}

}  // namespace velmo::devstack
