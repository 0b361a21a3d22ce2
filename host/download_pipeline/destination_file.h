#pragma once

// Writing a download beside its destination and moving it into place so that an existing file is
// never lost: the bytes go into an unnamed file of the destination's folder (a hidden name is
// used only where the file system has no unnamed files), which gets its hidden temporary name
// only once it is complete and synced, and is then renamed over the destination, with a backup of
// the existing file when a plain rename is refused. The folder is synced after every rename.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "download_pipeline/download_profile.h"

namespace velmo::download_pipeline {

// The renames of the commit, for the test-only host to refuse.
enum class RenameStep {
    Commit,     // the temporary file onto the destination (first try and after the move aside)
    MoveAside,  // the existing destination onto its backup name
    Restore,    // the backup back onto the destination
};
// An error text to fail that rename with, or none to run it. Empty in the shipped host.
using RenameFault = std::function<std::optional<std::string>(RenameStep)>;

// The file being written. Removes its temporary name, if it has one, unless committed.
class StagedFile {
  public:
    // Opens the destination's folder and creates the file there: unnamed where the file system
    // allows (and `unnamed_allowed`), else new under `part_name` (never through a link, never
    // over an existing file).
    static Result<StagedFile> create(const std::filesystem::path& destination,
                                     std::string part_name, bool unnamed_allowed = true);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    ~StagedFile();

    // Writes all of `bytes`; the error is the system's text.
    Status write(std::span<const std::uint8_t> bytes);
    // Syncs data and metadata to disk and closes a named file (an unnamed one stays open until
    // commit links it in); the error is the system's text.
    Status sync_and_close();
    // Step G: gives the file its temporary name and renames it over the destination (or beside
    // a backup of it). The error is the complete message for the user.
    Status commit(const DownloadMessages& messages, const std::string& backup_name,
                  const RenameFault& fault);

    // The hidden temporary name (only present on disk while committing, or where the file system
    // has no unnamed files).
    const std::string& part_name() const { return m_part_name; }
    bool unnamed() const { return m_unnamed; }

  private:
    StagedFile(int folder, int file, std::string part_name, std::string destination_name,
               bool unnamed);
    Status link_part_name();
    Status rename_in_folder(const std::string& from, const std::string& to, RenameStep step,
                            const RenameFault& fault);
    void note_sync_failure();

    int m_folder = -1;
    int m_file = -1;
    std::string m_part_name;
    std::string m_destination_name;
    bool m_unnamed = false;
    bool m_part_named = false;  // the temporary name exists on disk
    std::optional<std::string> m_folder_sync_error;
};

}  // namespace velmo::download_pipeline
