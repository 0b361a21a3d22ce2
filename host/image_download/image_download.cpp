/*
 * Checks a request to save a gallery picture and hands it to the shared download pipeline. The
 * calling window, the arguments, the address, the download id and the digest are checked in that
 * order, and only then is the single download slot taken. A lease object holds that slot while the
 * pipeline runs and frees it on every way out. The slot lives in the command object made at
 * registration, which all calls of the handler share.
 */
#include "image_download/image_download.h"

#include <memory>
#include <utility>

#include "config/windows.h"
#include "download_pipeline/download_rules.h"

namespace velmo::image_download {
namespace {

namespace pipeline = download_pipeline;

// The closing slash matters for the prefix test: a sibling folder such as
// "/velmo/picture-gallery-old/" does not match.
constexpr std::string_view kGalleryFolder = "/velmo/picture-gallery/";
constexpr std::string_view kPublicMediaFolder = "/velmo/app-content/media/public/";

struct ImageDownloadCommand {
    pipeline::DownloadHost host;
    ImageDownloadState state;
};

bridge::CommandResult download_image(ImageDownloadCommand& command,
                                     const bridge::CommandCall& call) {
    const auto& profile = pipeline::picture_profile();
    const pipeline::DownloadHost& host = command.host;
    if (call.window_label != config::kMainWindowLabel) {
        return Error{std::string(kWrongWindow)};
    }
    VELMO_ASSIGN_OR_RETURN(const auto text, call.arguments.required<std::string>("url"));
    VELMO_ASSIGN_OR_RETURN(const auto suggested,
                           call.arguments.required<std::string>("suggestedFilename"));
    VELMO_ASSIGN_OR_RETURN(const auto download_id,
                           call.arguments.required<std::string>("downloadId"));
    VELMO_ASSIGN_OR_RETURN(const auto digest,
                           call.arguments.required<std::string>("expectedSha256"));
    // The checks stand before the lease, so a bad request gets its own error even while another
    // picture is being saved, and never occupies the slot.
    VELMO_ASSIGN_OR_RETURN(const Url url, checked_image_url(text, host.cdn_host));
    VELMO_RETURN_IF_ERROR(pipeline::validated_download_id(download_id));
    VELMO_RETURN_IF_ERROR(pipeline::validated_sha256(digest));
    std::string extension = pipeline::url_extension(profile, url).value_or("");
    // Uses the extension before it is moved into the request below. For example, the suggestion
    // "客厅" with an address ending in p.jpg gives "客厅.jpg".
    std::string preset = pipeline::safe_file_name(profile, suggested, extension);
    // Held until the command returns, whatever the outcome.
    VELMO_ASSIGN_OR_RETURN(const auto lease, ImageDownloadLease::acquire(command.state));

    return pipeline::choose_and_download(
        host,
        {
            .parent_label = call.window_label,
            .title = "保存智慧展厅原图",
            .suggested_name = std::move(preset),
            .filters = {{"图片文件", {"*.jpg", "*.jpeg", "*.png", "*.gif", "*.webp"}}},
        },
        {
            .profile = profile,
            .url = url.href(),
            .host = url.hostname(),
            .extension = std::move(extension),
            .destination = {},
            .expected_sha256 = digest,
        },
        download_id);
}

}  // namespace

Result<ImageDownloadLease> ImageDownloadLease::acquire(ImageDownloadState& state) {
    // The exchange sets the flag only if it is still false, in one atomic step, so of two threads
    // arriving together just one gets the lease.
    bool idle = false;
    if (!state.running.compare_exchange_strong(idle, true)) {
        return Error{std::string(kBusy)};
    }
    return ImageDownloadLease(state);
}

// The source is left with a null pointer, so its destructor does not free the slot while the new
// lease still holds it.
ImageDownloadLease::ImageDownloadLease(ImageDownloadLease&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)) {}

ImageDownloadLease::~ImageDownloadLease() {
    if (m_state != nullptr) {
        m_state->running = false;
    }
}

Result<Url> checked_image_url(std::string_view text, std::string_view cdn_host) {
    const pipeline::AddressRule rule{
        .admits =
            [](const Url& url) {
                const std::string path = url.pathname();
                // The query and fragment are tested for presence, not content, so an address
                // ending in a bare "?" is refused too. The percent test also refuses a raw
                // "展.jpg", because parsing percent-encodes it.
                return !url.query && !url.fragment &&
                       (path.starts_with(kGalleryFolder) || path.starts_with(kPublicMediaFolder)) &&
                       path.find('%') == std::string::npos;
            },
        .invalid_message = kInvalidUrl,
        .untrusted_message = kUntrustedSource,
    };
    return pipeline::checked_download_url(pipeline::picture_profile(), text, cdn_host, rule);
}

void register_commands(bridge::CommandRegistry& registry, const pipeline::DownloadHost& host) {
    // The command holds an atomic and so cannot be copied; sharing it by pointer keeps the handler
    // copyable and gives all copies the same flag.
    auto command = std::make_shared<ImageDownloadCommand>(host);
    registry.add_asynchronous(
        "download_image",
        [command](const bridge::CommandCall& call) { return download_image(*command, call); },
        host.own_thread);
}

}  // namespace velmo::image_download
