/*
 * Runs StagedFile against a real temporary folder and judges it by the names and contents left
 * there. The fixture prepares a written and synced file, so most tests start just before commit or
 * destruction. Refused renames are simulated through the RenameFault callback, which reaches the
 * backup and restore branches without changing permissions. Inner scopes matter: they run the
 * destructor before the folder is inspected.
 */
#include "download_pipeline/destination_file.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/temporary_folder.h"

namespace velmo::download_pipeline {
namespace {

namespace fs = std::filesystem;

class DestinationFolder : public ::testing::Test {
  protected:
    fs::path path(std::string_view name) const { return m_folder.path(name); }
    std::set<std::string> names() const { return m_folder.names(); }
    // Only the last component of the path is used, so the file must lie directly in the fixture's
    // folder.
    std::string read_text(const fs::path& file) const {
        return m_folder.read(file.filename().string());
    }
    void write_text(const fs::path& file, std::string_view text) const {
        m_folder.write(file.filename().string(), text);
    }

    // A staged file holding `text`, synced and ready to commit.
    StagedFile staged(std::string_view text, bool unnamed_allowed = true) {
        // The checks here are EXPECT, since the ASSERT macros cannot be used in a function that
        // returns a value.
        auto file = StagedFile::create(path("film.mp4"), ".film.mp4.1.2.part", unnamed_allowed);
        EXPECT_TRUE(file.ok()) << file.error();
        auto staged = std::move(file).value();
        EXPECT_TRUE(staged.write(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
        EXPECT_TRUE(staged.sync_and_close());
        return staged;
    }

    velmo::testing::TemporaryFolder m_folder;
};

// A listed step is refused each time it comes up, so listing Commit blocks both the first try and
// the one after the move aside.
RenameFault refusing(std::set<RenameStep> steps) {
    return [steps](RenameStep step) -> std::optional<std::string> {
        if (steps.contains(step)) {
            return std::string("Permission denied");
        }
        return std::nullopt;
    };
}

// The expected texts in the table below are those of the video profile.
const DownloadMessages& messages() {
    return video_profile().messages;
}

TEST_F(DestinationFolder, AnUnnamedFileLeavesNoNameUntilItIsCommitted) {
    {
        auto file = staged("abandoned");
        // Holds only where the temporary folder's file system supports unnamed files; elsewhere
        // create would fall back to a named one.
        EXPECT_TRUE(file.unnamed());
        EXPECT_TRUE(names().empty()) << "an unfinished download is visible in the folder";
    }
    EXPECT_TRUE(names().empty());
    auto file = staged("new film");
    ASSERT_TRUE(file.commit(messages(), ".film.mp4.1.2.backup", {}));
    EXPECT_EQ(names(), std::set<std::string>{"film.mp4"});
    EXPECT_EQ(read_text(path("film.mp4")), "new film");
}

// Passing false forces the named path. The temporary name is occupied first by a link and then by
// a regular file; create must fail both times and leave the link's target and the file's content
// unchanged.
TEST_F(DestinationFolder, TheNamedFallbackNeverFollowsAPlantedLinkNorTruncatesAFile) {
    write_text(path("victim"), "someone's data");
    fs::create_symlink(path("victim"), path(".film.mp4.1.2.part"));
    const auto through_link = StagedFile::create(path("film.mp4"), ".film.mp4.1.2.part", false);
    EXPECT_FALSE(through_link.ok());
    fs::remove(path(".film.mp4.1.2.part"));
    write_text(path(".film.mp4.1.2.part"), "an existing file");
    const auto over_file = StagedFile::create(path("film.mp4"), ".film.mp4.1.2.part", false);
    EXPECT_FALSE(over_file.ok());
    EXPECT_EQ(read_text(path("victim")), "someone's data");
    EXPECT_EQ(read_text(path(".film.mp4.1.2.part")), "an existing file");
}

// Unlike an unnamed file, this one is visible while it is being written, so its removal depends on
// the destructor's unlink.
TEST_F(DestinationFolder, TheNamedFallbackRemovesItsFileWhenNotCommitted) {
    {
        auto file = staged("abandoned", false);
        EXPECT_FALSE(file.unnamed());
        EXPECT_EQ(names(), std::set<std::string>{".film.mp4.1.2.part"});
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(DestinationFolder, ALinkPlantedAtTheTemporaryNameIsNotFollowedAtCommit) {
    write_text(path("victim"), "someone's data");
    auto file = staged("new film");
    // The link is planted after staging, so it is the linking step inside commit that meets it.
    // That step fails on the occupied name before any rename, which is why no film.mp4 appears.
    fs::create_symlink(path("victim"), path(file.part_name()));
    const Status committed = file.commit(messages(), ".film.mp4.1.2.backup", {});
    EXPECT_FALSE(committed.ok());
    EXPECT_TRUE(committed.error().starts_with("无法保存到所选位置：")) << committed.error();
    EXPECT_EQ(read_text(path("victim")), "someone's data");
    EXPECT_FALSE(fs::exists(path("film.mp4")));
}

// Step G with an existing destination or none, and renames refused on the way.
TEST_F(DestinationFolder, CommitKeepsOrRestoresAnExistingFile) {
    struct Case {
        std::string_view what;
        bool existing;
        std::set<RenameStep> refused;
        std::string_view error;              // "" for success
        std::string_view destination_after;  // "" for none
        std::set<std::string> names_after;
    };
    // Take the row where only Commit is refused and a file exists: the first rename fails, the old
    // file moves to the backup name, the second try fails, and the restore brings "old" back. If
    // MoveAside is refused too, the old file never moves, and the error is the one from that step.
    const Case cases[] = {
        {"new name", false, {}, "", "new", {"film.mp4"}},
        {"replaces", true, {}, "", "new", {"film.mp4"}},
        {"no destination, rename refused",
         false,
         {RenameStep::Commit},
         "无法保存到所选位置：Permission denied",
         "",
         {}},
        {"existing, replace refused twice",
         true,
         {RenameStep::Commit, RenameStep::MoveAside},
         "无法安全替换已有文件：Permission denied",
         "old",
         {"film.mp4"}},
        {"existing, new file refused",
         true,
         {RenameStep::Commit},
         "新视频落盘失败，原文件已恢复：Permission denied",
         "old",
         {"film.mp4"}},
        {"existing, new file and restore refused",
         true,
         {RenameStep::Commit, RenameStep::Restore},
         "新视频落盘失败，原文件仍保留在同目录备份中：Permission denied；Permission denied",
         "",
         {".film.mp4.1.2.backup"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Each row starts from an empty folder. Nothing is cleared after the loop, so the last
        // row's backup can still be read below.
        m_folder.clear();
        if (row.existing) {
            write_text(path("film.mp4"), "old");
        }
        {
            // The staged file must be destroyed before the names are compared, because a failed
            // commit leaves its temporary name to the destructor.
            auto file = staged("new");
            const Status committed =
                file.commit(messages(), ".film.mp4.1.2.backup", refusing(row.refused));
            EXPECT_EQ(committed.ok() ? "" : committed.error(), row.error);
        }
        EXPECT_EQ(names(), row.names_after);
        if (!row.destination_after.empty()) {
            EXPECT_EQ(read_text(path("film.mp4")), row.destination_after);
        }
    }
    EXPECT_EQ(read_text(path(".film.mp4.1.2.backup")), "old");  // the last row keeps its backup
}

}  // namespace
}  // namespace velmo::download_pipeline
