/*
 * Finds a newer release and puts it in place of the installed client. check_for_update fetches the
 * manifest and returns an offer only if it is newer; download_and_install checks the offer's
 * trusted comment, streams the package through a PackageVerifier into a private folder, and calls
 * install_package once the signature holds. Without permission to write there, it hands the files
 * to the privileged_install callback. copy_verified_package applies the version, comment and
 * signature checks to files on disk while copying. install_package does not check signatures, so
 * its callers must have done so.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/url.h"
#include "updater/install_swap.h"
#include "updater/package_archive.h"

namespace velmo::updater {
namespace {

// An upper bound only: request_for lowers it when the whole request has less time.
constexpr std::chrono::milliseconds kConnectTimeout{15000};
// Bounds the manifest because its body is collected in memory. It does not apply to packages,
// which go to disk chunk by chunk.
constexpr std::size_t kManifestLimit = 1024 * 1024;

// A file descriptor closed when it goes out of scope.
class OwnedFile {
  public:
    // Takes over the descriptor. The -1 of a failed open is accepted too, so callers must ask
    // valid() before using it.
    explicit OwnedFile(int descriptor) : m_descriptor(descriptor) {}
    ~OwnedFile() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    // A copy would close the same descriptor twice, and by then the number might belong to another
    // file.
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }

  private:
    int m_descriptor;
};

// A folder made with mkdtemp and removed with everything in it.
class ScratchFolder {
  public:
    // None when mkdtemp fails; errno then says why.
    static std::optional<ScratchFolder> create(const std::filesystem::path& parent,
                                               std::string_view stem) {
        // mkdtemp replaces the six X characters in place, so the pattern must be writable and
        // afterwards holds the folder's real name.
        std::string pattern = (parent / (std::string(stem) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return std::nullopt;
        }
        return ScratchFolder(pattern);
    }
    ScratchFolder(ScratchFolder&& other) noexcept : m_path(std::move(other.m_path)) {
        // A moved-from path may keep its old value. Without clearing it, the destructor of the
        // emptied object would delete the folder that the new owner still uses.
        other.m_path.clear();
    }
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        if (!m_path.empty()) {
            // The overload with an error code is used because a destructor must not throw; a
            // folder that cannot be removed is left behind.
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    const std::filesystem::path& path() const { return m_path; }

  private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// write() may take fewer bytes than asked: if 60 of 100 are taken, the loop goes on with the other
// 40. An empty span succeeds without a call.
Status write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return Error{std::string("the update package could not be stored: ") +
                         std::strerror(errno)};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return Status::success();
}

Result<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Error{"cannot read " + path.string()};
    }
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

// The connect timeout never exceeds the total: with 5 seconds in all it is 5 seconds, with 60 it
// is 15.
download_pipeline::MediaRequest request_for(const UpdaterSettings& settings, const Url& url,
                                            std::chrono::milliseconds timeout, std::string accept) {
    return {
        .url = url.href(),
        .host = url.hostname(),
        .user_agent = settings.user_agent,
        .connect_timeout = std::min(kConnectTimeout, timeout),
        .total_timeout = timeout,
        .accept = std::move(accept),
    };
}

// An address that does not parse and one with another scheme give the same error, which starts
// with `what`.
Result<Url> https_url(std::string_view text, std::string_view what) {
    auto url = parse_url(text);
    if (!url || url.value().scheme != "https") {
        return Error{std::string(what) + " must be an HTTPS address"};
    }
    return std::move(url).value();
}

// Success means that the package was received and stored, not that its signature holds: the caller
// must still call finish() on `verifier`. The descriptor stays open and remains the caller's.
Status store_package(const UpdaterSettings& settings, const Url& url,
                     std::chrono::milliseconds timeout, int descriptor, PackageVerifier& verifier,
                     const UpdateProgress& progress) {
    const download_pipeline::MediaReceiver receiver{
        .head = [&](const download_pipeline::MediaResponseHead& head) -> Status {
            if (head.status < 200 || head.status > 299) {
                return Error{"Download request failed with status: " + std::to_string(head.status)};
            }
            // Reported only after the status was accepted. The length is null when the response
            // gives none, so a listener cannot count on a total.
            progress("Started",
                     {{"contentLength", head.content_length ? nlohmann::json(*head.content_length)
                                                            : nlohmann::json(nullptr)}});
            return Status::success();
        },
        .chunk = [&](std::span<const std::uint8_t> bytes) -> Status {
            // The verifier gets the same bytes in the same order as the file, so that finish()
            // judges what was stored.
            verifier.update(bytes);
            VELMO_RETURN_IF_ERROR(write_all(descriptor, bytes));
            progress("Progress", {{"chunkLength", bytes.size()}});
            return Status::success();
        },
    };
    if (const auto failure = download_pipeline::fetch_media(
            request_for(settings, url, timeout, "application/octet-stream"), settings.network,
            receiver)) {
        return Error{failure->message};
    }
    // Errors that surface only when data reaches the disk show up here, before "Finished" is
    // reported.
    if (::fsync(descriptor) != 0) {
        return Error{std::string("the update package could not be stored: ") +
                     std::strerror(errno)};
    }
    progress("Finished", nlohmann::json(nullptr));
    return Status::success();
}

}  // namespace

std::string_view platform_target() {
    return "linux";
}

// The name is fixed at compile time, and an architecture not listed stops the build instead of
// asking for a package that cannot run.
std::string_view platform_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
#error "no release channel for this architecture"
#endif
}

// An empty optional means there is nothing to install: the server answered 204, or its version is
// not above the running one. Failures to fetch or parse come back as errors.
Result<std::optional<ReleaseOffer>> check_for_update(const UpdaterSettings& settings,
                                                     std::chrono::milliseconds timeout) {
    VELMO_ASSIGN_OR_RETURN(
        const auto endpoint,
        https_url(expand_endpoint(settings.endpoint, {.target = platform_target(),
                                                      .arch = platform_arch(),
                                                      .current_version = settings.current_version,
                                                      .bundle_type = ""}),
                  "the update endpoint"));
    // Kept outside the receiver because the 204 case is decided after the transfer has ended.
    int status = 0;
    std::string body;
    const download_pipeline::MediaReceiver receiver{
        .head = [&](const download_pipeline::MediaResponseHead& head) -> Status {
            status = head.status;
            if (status < 200 || status > 299) {
                return Error{"the update server answered with status " + std::to_string(status)};
            }
            return Status::success();
        },
        .chunk = [&](std::span<const std::uint8_t> bytes) -> Status {
            // Checked before appending, so the body never grows past the limit. A body of exactly
            // 1,048,576 bytes is still accepted.
            if (body.size() + bytes.size() > kManifestLimit) {
                return Error{"the updater response is too large"};
            }
            body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return Status::success();
        },
    };
    if (const auto failure = download_pipeline::fetch_media(
            request_for(settings, endpoint, timeout, "application/json"), settings.network,
            receiver)) {
        return Error{failure->message};
    }
    // 204 lies within 200 to 299 and passes the head handler. It must be handled before parsing,
    // since such a response has no body and would fail as JSON.
    if (status == 204) {
        return std::optional<ReleaseOffer>{};
    }
    std::string key = std::string(platform_target()) + "-" + std::string(platform_arch());
    VELMO_ASSIGN_OR_RETURN(auto offer, parse_release_manifest(body, key, ""));
    VELMO_ASSIGN_OR_RETURN(const auto running, parse_semantic_version(settings.current_version));
    // Equal versions are left out as well as older ones, so a manifest can neither repeat nor undo
    // an update.
    if (compare_versions(offer.parsed_version, running) <= 0) {
        return std::optional<ReleaseOffer>{};
    }
    return std::optional<ReleaseOffer>{std::move(offer)};
}

// Expects a package that was already verified. Staging in the install folder's parent normally
// keeps the new files on the same file system, where a folder can be moved by a rename instead of
// a copy. What is left in the staging folder is removed on every return.
InstallOutcome install_package(const std::filesystem::path& package,
                               const std::filesystem::path& install_folder) {
    auto staging = ScratchFolder::create(install_folder.parent_path(), ".velmo-update-");
    if (!staging) {
        // Saved at once, because later calls may change errno before the message is built.
        const int error = errno;
        return {
            is_permission_error(error) ? InstallFailure::NotPermitted : InstallFailure::Other,
            std::string("the update cannot be staged beside the client: ") + std::strerror(error)};
    }
    // mkdtemp creates its folder for the owner alone. The client gets its own subfolder with mode
    // 0755, less the umask, because this folder is the one moved into place.
    const auto client = staging->path() / "client";
    if (::mkdir(client.c_str(), 0755) != 0) {
        return {InstallFailure::Other, "the update cannot be staged beside the client"};
    }
    if (auto unpacked = extract_package(package, client); !unpacked) {
        return {InstallFailure::Other, unpacked.error()};
    }
    // Checked before the swap, so that a package without the host executable leaves the installed
    // client untouched.
    if (auto layout = check_package_layout(client); !layout) {
        return {InstallFailure::Other, layout.error()};
    }
    const auto swapped = swap_into_place(client, install_folder);
    if (!swapped) {
        // The permission case is kept apart because download_and_install tries the privileged way
        // for that failure only.
        return {swapped.failure == SwapFailure::NotPermitted ? InstallFailure::NotPermitted
                                                             : InstallFailure::Other,
                swapped.message};
    }
    touch_folder(install_folder);
    return {};
}

// Copies the package and verifies the copied bytes under `key`. `destination` must not exist yet.
// The signature is judged after the last byte, so on failure a partial or unverified copy may
// remain there, and it must not be used.
Status copy_verified_package(const std::filesystem::path& package,
                             const std::filesystem::path& signature_file,
                             const std::filesystem::path& destination, std::string_view version,
                             const MinisignPublicKey& key, std::string_view current_version) {
    VELMO_ASSIGN_OR_RETURN(const auto signature_text, read_small_file(signature_file));
    VELMO_ASSIGN_OR_RETURN(const auto signature, parse_minisign_signature(signature_text));
    VELMO_ASSIGN_OR_RETURN(const auto offered, parse_semantic_version(version));
    VELMO_ASSIGN_OR_RETURN(const auto running, parse_semantic_version(current_version));
    if (compare_versions(offered, running) <= 0) {
        return Error{"the package is not newer than the installed client"};
    }
    // The name compared is the package's own name on disk, so the file must still carry the name
    // its signature gives.
    VELMO_RETURN_IF_ERROR(
        check_trusted_comment(signature.trusted_comment, offered, package.filename().string()));
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_EXCL below refuses a
    // destination that already exists.
    const OwnedFile source(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const OwnedFile copy(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!source.valid() || !copy.valid()) {
        return Error{"the update package cannot be copied"};
    }
    PackageVerifier verifier;
    // The package passes through 256 KiB at a time, so its size does not decide how much memory is
    // needed.
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (true) {
        const ssize_t got = ::read(source.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Error{"the update package cannot be read"};
        }
        if (got == 0) {
            break;
        }
        const std::span bytes(buffer.data(), static_cast<std::size_t>(got));
        // Each block is read once, and the same buffer goes to the verifier and the copy. A later
        // change to the source therefore cannot make the copy differ from what was checked.
        verifier.update(bytes);
        VELMO_RETURN_IF_ERROR(write_all(copy.get(), bytes));
    }
    return verifier.finish(signature, key);
}

// Each step guards the next: the cheap checks of the offer run before the download, and the
// signature over the whole package must hold before anything is unpacked. The work folder and all
// files in it are removed on every return.
Status download_and_install(const UpdaterSettings& settings, const ReleaseOffer& offer,
                            std::chrono::milliseconds timeout, const UpdateProgress& progress) {
    if (settings.install_folder.empty()) {
        return Error{"this copy of the client was not installed, so it is not updated in place"};
    }
    VELMO_ASSIGN_OR_RETURN(const auto url, https_url(offer.url, "the package address"));
    VELMO_ASSIGN_OR_RETURN(const auto file_name, package_file_name(offer.url));
    VELMO_ASSIGN_OR_RETURN(const auto signature, decode_minisign_signature(offer.signature));
    // Before any byte is fetched: the signature must be for this file and this version.
    VELMO_RETURN_IF_ERROR(
        check_trusted_comment(signature.trusted_comment, offer.parsed_version, file_name));

    std::error_code made;
    // A failure here needs no check of its own, because mkdtemp then fails in the missing folder
    // and is reported below.
    std::filesystem::create_directories(settings.work_folder, made);
    auto work = ScratchFolder::create(settings.work_folder, "update-");
    if (!work) {
        return Error{"the update cannot be downloaded: no private folder"};
    }
    // Stored under its release name because copy_verified_package compares the file's name with
    // the trusted comment.
    const auto package = work->path() / file_name;
    {
        // The enclosing block closes the descriptor before the package is opened again for
        // unpacking.
        const OwnedFile file(
            ::open(package.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid()) {
            return Error{"the update package could not be stored"};
        }
        PackageVerifier verifier;
        VELMO_RETURN_IF_ERROR(
            store_package(settings, url, timeout, file.get(), verifier, progress));
        VELMO_RETURN_IF_ERROR(verifier.finish(signature, settings.public_key));
    }

    const auto installed = install_package(package, settings.install_folder);
    if (installed) {
        return Status::success();
    }
    // Higher rights help only against a permission failure; a package that cannot be unpacked
    // would fail again. The callback may also be unset, and then the first error is final.
    if (installed.failure != InstallFailure::NotPermitted || !settings.privileged_install) {
        return Error{installed.message};
    }
    // The helper checks the package again from these files, under its own key.
    VELMO_ASSIGN_OR_RETURN(const auto signature_text, minisign_file_text(offer.signature));
    // The offer carries the signature in Base64, while the file gets its text form, the one
    // copy_verified_package parses.
    const auto signature_file = work->path() / "package.minisig";
    {
        const OwnedFile file(::open(signature_file.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid() || !write_all(file.get(), std::span(reinterpret_cast<const std::uint8_t*>(
                                                                  signature_text.data()),
                                                              signature_text.size()))) {
            return Error{std::string(kMoveFailed)};
        }
    }
    // Both paths lie in the work folder, which is deleted when this function returns, so the
    // callback must have finished with the files before it returns.
    const auto elevated = settings.privileged_install(PrivilegedInstall{
        .package = package,
        .signature = signature_file,
        .version = offer.version,
        .install_folder = settings.install_folder,
    });
    if (!elevated) {
        return Error{std::string(kMoveFailed) + ": " + elevated.error()};
    }
    return Status::success();
}

}  // namespace velmo::updater
