/*
 * Turns one download command into a sequence on the calling thread: ask for a destination, run the
 * pipeline into it, and build the JSON answer. Dialogs and progress events are posted to the main
 * thread; the dialog is waited for, the events are not. The host is captured by reference in those
 * posted tasks, so it must outlive them.
 */
#include "download_pipeline/download_command.h"

#include <future>
#include <memory>

#include "core/utf8.h"

namespace velmo::download_pipeline {
namespace {

// Shows the dialog on the main thread and waits for the user's choice; none when cancelled.
Result<std::optional<std::filesystem::path>> choose_destination(const DownloadHost& host,
                                                                platform::SaveDialogSpec spec) {
    // The promise is shared because the posted task and the answer callback each hold it. The
    // caller blocks on the future, so it must not be the main thread, which has to run the task.
    auto answered = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
    auto chosen = answered->get_future();
    host.app.post_to_main_thread([&host, spec = std::move(spec), answered] {
        // May be called once only: a promise accepts a single value and throws on a second.
        platform::SaveDialogAnswer answer = [answered](std::optional<std::filesystem::path> path) {
            answered->set_value(std::move(path));
        };
        if (host.save_dialog) {
            host.save_dialog(spec, std::move(answer));
        } else {
            host.app.show_save_dialog(spec, std::move(answer));
        }
    });
    // A dialog that goes away unanswered (the event loop ended) breaks the promise.
    try {
        auto path = chosen.get();
        // A cancelled dialog passes through as an empty path. A relative path, or one ending in a
        // slash such as /home/, names no usable file and is refused.
        if (path && (!path->is_absolute() || !path->has_filename())) {
            return Error{std::string(kUnsupportedLocation)};
        }
        return path;
    } catch (const std::future_error& error) {
        return Error{std::string(kDialogFailed) + error.what()};
    }
}

ReportSink progress_events(const DownloadHost& host, const DownloadProfile& profile,
                           std::string download_id) {
    // The event name and id are copied into the sink, so it does not depend on the strings it was
    // built from. An unknown total or percentage is sent as JSON null.
    return [&host, event = std::string(profile.progress_event),
            id = std::move(download_id)](const ProgressReport& report) -> Status {
        const nlohmann::ordered_json payload = {
            {"downloadId", id},
            {"downloadedBytes", report.downloaded_bytes},
            {"totalBytes",
             report.total_bytes ? nlohmann::ordered_json(*report.total_bytes) : nullptr},
            {"percentage",
             report.percentage ? nlohmann::ordered_json(*report.percentage) : nullptr},
        };
        // The payload is turned into text before posting, so the task does not refer to the
        // report. Success therefore means queued, not delivered.
        host.app.post_to_main_thread([&host, event, text = payload.dump()] {
            host.app.emit_event(host.bridge_world, event, text);
        });
        return Status::success();
    };
}

nlohmann::json download_result(const std::optional<std::filesystem::path>& destination) {
    nlohmann::json result = nlohmann::json::object();
    result["cancelled"] = !destination.has_value();
    const std::string name = destination ? destination->filename().string() : std::string();
    // A name that is not valid UTF-8 becomes null, because the JSON library throws when it
    // serialises such a string. The download itself still counts as completed.
    result["fileName"] = destination && is_valid_utf8(name) ? nlohmann::json(name) : nullptr;
    return result;
}

}  // namespace

bridge::CommandResult choose_and_download(const DownloadHost& host, platform::SaveDialogSpec dialog,
                                          DownloadJob job, std::string download_id) {
    VELMO_ASSIGN_OR_RETURN(const auto destination, choose_destination(host, std::move(dialog)));
    // Cancelling is a normal answer with cancelled set to true, not an error, and nothing is
    // fetched.
    if (!destination) {
        return download_result(std::nullopt);
    }
    job.destination = *destination;
    const DownloadServices services{
        .network = host.network,
        .report = progress_events(host, job.profile, std::move(download_id)),
        .rename_fault = host.rename_fault,
    };
    if (auto done = run_download(job, services); !done) {
        return Error{done.error()};
    }
    return download_result(job.destination);
}

}  // namespace velmo::download_pipeline
