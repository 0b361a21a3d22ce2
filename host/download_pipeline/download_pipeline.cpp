/*
 * Fetches a media file into a staged file, checks it, and only then lets it take the destination's
 * name. Download::run hands two callbacks to fetch_media: accept judges the response head and
 * opens the staged file, and take checks, stores and hashes each chunk. Both leave their results
 * in members that the final checks read. An error at any step ends the run, and destroying the
 * Download then discards the staged file.
 */
#include "download_pipeline/download_pipeline.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <limits>
#include <vector>

#include "core/hex.h"
#include "core/utf8.h"
#include "download_pipeline/download_rules.h"

namespace velmo::download_pipeline {
namespace {

using Clock = std::chrono::steady_clock;

Timestamp nanoseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would become a huge number if
    // converted to the unsigned type, so it is reported as 0.
    return nanoseconds < 0 ? 0 : static_cast<Timestamp>(nanoseconds);
}

std::string with_detail(std::string_view prefix, const std::string& detail) {
    return std::string(prefix) + detail;
}

// The state of one download from the accepted response head to the verified, committed file.
class Download {
  public:
    // destination_name() reads m_job, which works because m_job is declared, and so initialised,
    // before m_destination_name. Job, services and messages are held by reference and must outlive
    // this object. The timestamp is taken once, so the temporary and backup names share it.
    Download(const DownloadJob& job, const DownloadServices& services)
        : m_job(job),
          m_services(services),
          m_messages(job.profile.messages),
          m_destination_name(destination_name()),
          m_timestamp(nanoseconds_since_epoch()) {
        crypto_hash_sha256_init(&m_digest);
    }

    Status run() {
        const MediaReceiver receiver{
            .head = [this](const MediaResponseHead& head) { return accept(head); },
            .chunk = [this](std::span<const std::uint8_t> chunk) { return take(chunk); },
        };
        const MediaRequest request{
            .url = m_job.url,
            .host = m_job.host,
            .user_agent = std::string(m_job.profile.user_agent),
            .connect_timeout = m_job.profile.connect_timeout,
            .total_timeout = m_job.profile.total_timeout,
        };
        // The code after this block uses m_file without testing it, so a fetch that succeeds must
        // have called the head callback.
        if (auto failed = fetch_media(request, m_services.network, receiver)) {
            return Error{failure_message(*failed)};
        }
        // Completeness and digest are checked before the sync and the commit, so a short or
        // altered download never replaces an existing file.
        VELMO_RETURN_IF_ERROR(validate_complete_download(m_job.profile, m_job.extension, m_written,
                                                         m_declared, m_first_bytes));
        VELMO_RETURN_IF_ERROR(check_digest());
        if (auto synced = m_file->sync_and_close(); !synced) {
            return Error{with_detail(m_messages.save, synced.error())};
        }
        return m_file->commit(m_messages, sibling(SiblingPurpose::Backup), m_services.rename_fault);
    }

  private:
    // The chosen file's name, as the video profile's sibling names use it.
    std::string destination_name() const {
        const std::string name = m_job.destination.filename().string();
        // The fallback affects only the sibling names; the finished file still gets the name the
        // user chose.
        return is_valid_utf8(name) ? name : "video";
    }

    std::string sibling(SiblingPurpose purpose) const {
        return sibling_name(m_job.profile, m_destination_name, purpose, ::getpid(), m_timestamp);
    }

    Status accept(const MediaResponseHead& head) {
        // Status, type and declared size are checked before the staged file is created, so a
        // refused response leaves nothing on disk.
        if (head.status < 200 || head.status > 299) {
            return Error{std::string(m_messages.server_error) + status_with_reason(head.status) +
                         std::string(m_messages.server_error_end)};
        }
        if (!accepted_content_type(m_job.profile, head.content_type)) {
            return Error{std::string(m_messages.refused_type)};
        }
        VELMO_RETURN_IF_ERROR(validated_declared_size(m_job.profile, head.content_length));
        m_declared = head.content_length;
        auto file = StagedFile::create(m_job.destination, sibling(SiblingPurpose::Part));
        if (!file) {
            return Error{with_detail(kTemporaryFileNotCreated, file.error())};
        }
        m_file.emplace(std::move(file).value());
        // Backdated by a second, so that the interval before the next report counts from then and
        // not from the opening report below.
        m_last_report = Clock::now() - std::chrono::seconds(1);
        const ProgressReport first{
            .downloaded_bytes = 0,
            .total_bytes = m_declared,
            .percentage = m_declared ? std::optional<double>(0.0) : std::nullopt,
        };
        // A failure to deliver this opening report stops the download, whereas later ones are
        // ignored.
        if (auto reported = m_services.report(first); !reported) {
            return Error{with_detail(kProgressNotReported, reported.error())};
        }
        return Status::success();
    }

    Status take(std::span<const std::uint8_t> chunk) {
        // The sum stops at the largest value instead of wrapping: with 5 bytes of room left, a
        // chunk of 10 would otherwise wrap to a total of 4 and pass the size check.
        const std::uint64_t total =
            chunk.size() > std::numeric_limits<std::uint64_t>::max() - m_written
                ? std::numeric_limits<std::uint64_t>::max()
                : m_written + chunk.size();
        // Tested before the write, so the staged file never grows beyond the cap, whatever length
        // the server declared.
        if (total > m_job.profile.size_cap) {
            return Error{std::string(m_messages.too_large)};
        }
        // The opening bytes may be spread over several small chunks, so each adds what is still
        // missing until kSignatureBytes are held. validate_complete_download reads them at the
        // end.
        if (m_first_bytes.size() < kSignatureBytes) {
            const std::size_t wanted = kSignatureBytes - m_first_bytes.size();
            const auto head = chunk.first(std::min(wanted, chunk.size()));
            m_first_bytes.insert(m_first_bytes.end(), head.begin(), head.end());
        }
        if (auto written = m_file->write(chunk); !written) {
            return Error{with_detail(m_messages.write, written.error())};
        }
        if (m_job.profile.verifies_digest) {
            crypto_hash_sha256_update(&m_digest, chunk.data(), chunk.size());
        }
        // Advanced only after the write has succeeded, so m_written counts bytes that are in the
        // file.
        m_written = total;
        report_if_due();
        return Status::success();
    }

    void report_if_due() {
        const auto now = Clock::now();
        // The chunk that reaches the declared size is reported even inside the interval: with 1000
        // bytes declared, the report at 1000 is not held back. Without a declared size nothing
        // counts as complete, and the last chunks may go unreported.
        const bool complete = m_declared && m_written >= *m_declared;
        if (now - m_last_report < kReportInterval && !complete) {
            return;
        }
        // A report that cannot be delivered now is dropped; the download goes on.
        (void)m_services.report({
            .downloaded_bytes = m_written,
            .total_bytes = m_declared,
            .percentage = progress_percentage(m_written, m_declared),
        });
        // Also moved on after a failed report, so the next attempt waits a full interval.
        m_last_report = now;
    }

    Status check_digest() {
        if (!m_job.profile.verifies_digest) {
            return Status::success();
        }
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
        // Finalising ends the hash state, so this may run once only, after the last chunk.
        crypto_hash_sha256_final(&m_digest, digest.data());
        // A missing expected digest counts as a mismatch. The comparison is exact, so the expected
        // text must be lowercase hex.
        if (!m_job.expected_sha256 || lowercase_hex(digest) != *m_job.expected_sha256) {
            return Error{std::string(m_messages.digest_mismatch)};
        }
        return Status::success();
    }

    std::string failure_message(const MediaFetchFailure& failed) const {
        switch (failed.stage) {
            case MediaFetchFailure::Stage::Setup:
                return with_detail(kClientNotBuilt, failed.message);
            case MediaFetchFailure::Stage::Connect:
                return with_detail(m_messages.connection, failed.message);
            case MediaFetchFailure::Stage::Body:
                return with_detail(m_messages.interrupted, failed.message);
            case MediaFetchFailure::Stage::Receiver:
                // Errors returned by accept and take already carry their full wording, so no
                // prefix is added.
                return failed.message;
        }
        return failed.message;
    }

    const DownloadJob& m_job;
    const DownloadServices& m_services;
    const DownloadMessages& m_messages;
    std::string m_destination_name;
    Timestamp m_timestamp;
    // Empty until accept has approved the response head.
    std::optional<StagedFile> m_file;
    // Empty when the response declares no length; percentages are then left out.
    std::optional<std::uint64_t> m_declared;
    std::uint64_t m_written = 0;
    std::vector<std::uint8_t> m_first_bytes;
    crypto_hash_sha256_state m_digest{};
    Clock::time_point m_last_report;
};

}  // namespace

Status run_download(const DownloadJob& job, const DownloadServices& services) {
    // Initialised once, even with several downloads starting on different threads. sodium_init
    // returns 1 when the library is already running, so only a negative result is a failure, and
    // that result is kept for later calls.
    static const int sodium_ready = sodium_init();
    if (sodium_ready < 0) {
        return Error{with_detail(kClientNotBuilt, "the crypto library did not start")};
    }
    return Download(job, services).run();
}

}  // namespace velmo::download_pipeline
