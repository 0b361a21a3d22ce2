/*
 * Connects the updater to the command bridge and to the operating system. A check keeps the offer
 * it found as a resource of the calling window and answers its id; the install command takes that
 * id back, so the page names an offer but does not supply its contents. Settings are fetched anew
 * for each command, and progress goes to the main thread before it is emitted as events. The code
 * also finds the install folder from the executable's path and starts the privileged helper as a
 * child process.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "host_services/resources_service.h"
#include "updater/updater.h"

extern char** environ;

namespace velmo::updater {
namespace {

// Carries one offer from the check to the install command. The offer is const, so what gets
// installed is what the check answered, and the distinct type lets the install command reject ids
// of other resources.
struct PendingUpdate final : host_services::Resource {
    explicit PendingUpdate(ReleaseOffer pending) : offer(std::move(pending)) {}
    const ReleaseOffer offer;
};

Result<std::chrono::milliseconds> timeout_argument(const bridge::CommandCall& call) {
    // The value is an unsigned 32-bit count of milliseconds; a call without it gets 30000, half a
    // minute.
    VELMO_ASSIGN_OR_RETURN(const auto timeout, call.arguments.optional<std::uint32_t>("timeout"));
    return std::chrono::milliseconds(timeout.value_or(30000));
}

nlohmann::json offer_answer(host_services::ResourceTable::Id rid, const ReleaseOffer& offer,
                            const std::string& current_version) {
    nlohmann::json answer = {
        {"rid", rid}, {"currentVersion", current_version}, {"version", offer.version}};
    // A missing date or missing notes leave their key out of the answer instead of setting it to
    // null.
    if (offer.pub_date) {
        answer["date"] = *offer.pub_date;
    }
    if (offer.notes) {
        answer["body"] = *offer.notes;
    }
    return answer;
}

// The executable's path, read once as the process starts: after an update swapped the install
// folder, /proc/self/exe names the old copy.
const std::filesystem::path& executable_at_start() {
    static const std::filesystem::path path = [] {
        std::error_code error;
        // The error_code overload does not throw on a failed read; the path is then empty, which
        // running_install_folder treats as not installed.
        auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : resolved;
    }();
    return path;
}
// Forces the read during static initialisation. Without it the first call of
// running_install_folder would do the reading, possibly after a swap.
[[maybe_unused]] const auto& g_executable_read_at_start = executable_at_start();

}  // namespace

std::filesystem::path running_install_folder() {
    const auto folder = executable_at_start().parent_path();
    std::error_code error;
    // The empty test comes first because an empty folder joined with the marker would be looked up
    // in the working directory. A lookup that fails counts as a missing marker.
    if (folder.empty() || !std::filesystem::is_regular_file(folder / kInstallMarker, error)) {
        return {};
    }
    return folder;
}

PrivilegedInstaller system_privileged_installer() {
    return [](const PrivilegedInstall& install) -> Status {
        std::vector<std::string> arguments = {"/usr/bin/pkexec",
                                              (install.install_folder / kHelperName).string(),
                                              "install",
                                              install.package.string(),
                                              install.signature.string(),
                                              install.version,
                                              install.install_folder.string()};
        // The pointers borrow the buffers of the strings in arguments, so that vector must stay
        // unchanged until posix_spawn returns. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t child = 0;
        if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            return Error{"the privilege prompt could not be started"};
        }
        int status = 0;
        // Blocks the calling thread while the prompt and the helper run; a wait interrupted by a
        // signal is taken up again.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A helper killed by a signal and one with a nonzero exit code end in the same error, for
        // example 126, which pkexec returns when the user dismisses the prompt.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return Error{"the privileged helper did not install the update"};
        }
        return Status::success();
    };
}

void register_updater_service(bridge::CommandRegistry& registry, UpdaterHost host,
                              std::function<Result<UpdaterSettings>()> settings) {
    auto shared_settings =
        std::make_shared<std::function<Result<UpdaterSettings>()>>(std::move(settings));
    registry.add_asynchronous(
        "plugin:updater|check",
        [shared_settings](const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(const auto timeout, timeout_argument(call));
            VELMO_ASSIGN_OR_RETURN(const auto current, (*shared_settings)());
            VELMO_ASSIGN_OR_RETURN(const auto offer, check_for_update(current, timeout));
            // A null answer tells the page that there is nothing newer; no resource is created
            // then.
            if (!offer) {
                return nlohmann::json(nullptr);
            }
            const auto rid = host_services::resource_table().add(
                call.window_label, std::make_shared<PendingUpdate>(*offer));
            return offer_answer(rid, *offer, current.current_version);
        });
    // host is moved from here, so the thread for downloads is read through shared_host below.
    auto shared_host = std::make_shared<UpdaterHost>(std::move(host));
    registry.add_asynchronous(
        "plugin:updater|download_and_install",
        [shared_settings, shared_host](const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(const auto rid, call.arguments.required<std::uint32_t>("rid"));
            VELMO_ASSIGN_OR_RETURN(const auto timeout, timeout_argument(call));
            // The lookup uses the caller's window label, the same key the check stored the offer
            // under.
            VELMO_ASSIGN_OR_RETURN(const auto resource,
                                   host_services::resource_table().get(call.window_label, rid));
            // pending points into the object held by resource, which stays in scope until the
            // install has ended.
            const auto* pending = dynamic_cast<const PendingUpdate*>(resource.get());
            if (pending == nullptr) {
                return Error{"resource id " + std::to_string(rid) + " is not an update"};
            }
            VELMO_ASSIGN_OR_RETURN(const auto current, (*shared_settings)());
            const auto progress = [shared_host, rid](std::string_view event,
                                                     const nlohmann::json& data) {
                // A payload looks like {"rid":7,"event":"Progress","data":{"chunkLength":4096}};
                // an event with null data has no data key.
                nlohmann::json payload = {{"rid", rid}, {"event", event}};
                if (!data.is_null()) {
                    payload["data"] = data;
                }
                // The payload is serialised before posting and the task owns the text and a share
                // of the host, so it can still run after this command has returned.
                shared_host->app.post_to_main_thread([shared_host, text = payload.dump()] {
                    shared_host->app.emit_event(shared_host->bridge_world,
                                                std::string(kProgressEvent), text);
                });
            };
            VELMO_RETURN_IF_ERROR(download_and_install(current, pending->offer, timeout, progress));
            return nlohmann::json(nullptr);
        },
        shared_host->own_thread);
}

}  // namespace velmo::updater
