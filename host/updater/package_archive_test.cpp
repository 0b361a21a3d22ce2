// Unpacking update packages: a client folder comes out as it went in, and every member that could
// reach outside the staging folder fails the whole package.
#include "updater/package_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>

#include "testing/temporary_folder.h"

namespace velmo::updater {
namespace {

// One archive entry to write, where `type` and `link` together decide what it becomes. A regular
// type with a non-empty `link` turns into a hard link, while AE_IFLNK uses `link` as the symbolic
// target. The defaults let a case spell out only the fields it is about.
struct Member {
    std::string path;
    mode_t type = AE_IFREG;
    std::string data;
    std::string link;  // symbolic or hard link target
    mode_t mode = 0644;
};

// Returns void because ASSERT_EQ can only be used in such a function. Members are written in the
// order given, which lets a test place a refused member after accepted ones.
void write_archive(const std::filesystem::path& file, const std::vector<Member>& members) {
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    ASSERT_EQ(archive_write_open_filename(writer, file.c_str()), ARCHIVE_OK);
    for (const auto& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, member.mode);
        // A hard link has no file type of its own in libarchive, so a regular entry that names a
        // link stands for one.
        if (member.type == AE_IFREG && !member.link.empty()) {
            archive_entry_set_hardlink(entry, member.link.c_str());
        } else if (member.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, member.link.c_str());
        } else if (member.type == AE_IFCHR || member.type == AE_IFBLK) {
            archive_entry_set_rdev(entry, makedev(1, 3));
        }
        // The size has to be set before the header is written, because the tar header carries it.
        // Links, folders and devices have empty data here and so get 0.
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, member.data.data(), member.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// The accepted package, and also the base for every escape case, so that a refusal there comes
// from the one added member. It covers a "./" prefix, a link within its own folder, a link that
// climbs from web-extensions to the top yet stays inside, and a set-id mode.
const std::vector<Member> kClient = {
    {.path = "velmo_desktop", .data = "host", .mode = 0755},
    {.path = "web-extensions", .type = AE_IFDIR, .mode = 0755},
    {.path = "./web-extensions/libvelmo_web_extension.so", .data = "extension", .mode = 0755},
    {.path = "web-extensions/current", .type = AE_IFLNK, .link = "libvelmo_web_extension.so"},
    {.path = "web-extensions/up", .type = AE_IFLNK, .link = "../velmo_desktop"},
    {.path = "setuid-tool", .data = "tool", .mode = 04755},
};

TEST(PackageArchive, UnpacksAClientFolderWithoutSetIdBits) {
    testing::TemporaryFolder folder;
    write_archive(folder.path("package.tar.gz"), kClient);
    const auto out = folder.path("out");
    std::filesystem::create_directory(out);
    const auto unpacked = extract_package(folder.path("package.tar.gz"), out);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_TRUE(check_package_layout(out));
    EXPECT_EQ(std::filesystem::read_symlink(out / "web-extensions/current"),
              "libvelmo_web_extension.so");
    struct stat status {};
    ASSERT_EQ(::stat((out / "setuid-tool").c_str(), &status), 0);
    // The member went in as 04755: the leading 4 must be gone, while the owner's execute bit must
    // survive.
    EXPECT_EQ(status.st_mode & (S_ISUID | S_ISGID | S_ISVTX), 0u);
    EXPECT_NE(status.st_mode & S_IXUSR, 0u);
}

// `name` becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct Escape {
    const char* name;
    Member member;
};

class PackageEscapes : public ::testing::TestWithParam<Escape> {};

// The refused member is appended last, so valid members before it must not make the package pass.
// Unpacking into stage/out makes "../escaped" point at stage/escaped, which is still in the
// temporary folder and can be checked.
TEST_P(PackageEscapes, FailTheWholePackageAndWriteNothingOutside) {
    testing::TemporaryFolder folder;
    auto members = kClient;
    members.push_back(GetParam().member);
    write_archive(folder.path("package.tar.gz"), members);
    const auto out = folder.path("stage/out");
    std::filesystem::create_directories(out);
    EXPECT_FALSE(extract_package(folder.path("package.tar.gz"), out));
    EXPECT_EQ(folder.names(), (std::set<std::string>{"package.tar.gz", "stage"}));
    EXPECT_FALSE(std::filesystem::exists(folder.path("stage/escaped")));
    EXPECT_FALSE(std::filesystem::exists("/tmp/velmo-escape-test"));
}

// In "web-extensions/../../escaped" one step down is followed by two up, which ends one level
// above the destination although the path starts inside it.
INSTANTIATE_TEST_SUITE_P(
    Members, PackageEscapes,
    ::testing::Values(
        Escape{"absolute_path", {.path = "/tmp/velmo-escape-test", .data = "x"}},
        Escape{"dot_dot", {.path = "../escaped", .data = "x"}},
        Escape{"dot_dot_inside", {.path = "web-extensions/../../escaped", .data = "x"}},
        Escape{"link_leaving", {.path = "out-link", .type = AE_IFLNK, .link = "../escaped"}},
        Escape{"link_absolute", {.path = "etc", .type = AE_IFLNK, .link = "/etc"}},
        Escape{"hard_link", {.path = "passwd", .type = AE_IFREG, .link = "/etc/passwd"}},
        Escape{"character_device", {.path = "null", .type = AE_IFCHR}},
        Escape{"block_device", {.path = "disk", .type = AE_IFBLK}},
        Escape{"pipe", {.path = "pipe", .type = AE_IFIFO}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PackageArchive, ADamagedOrEmptyPackageIsRefused) {
    testing::TemporaryFolder folder;
    // The data starts with the gzip magic bytes, but no valid stream follows.
    folder.write("broken.tar.gz", "\x1f\x8b not really gzip");
    std::filesystem::create_directory(folder.path("out"));
    EXPECT_FALSE(extract_package(folder.path("broken.tar.gz"), folder.path("out")));

    // A well-formed archive without the host executable unpacks successfully; it is the separate
    // layout check that refuses it.
    write_archive(folder.path("empty.tar.gz"), {{.path = "readme", .data = "no client"}});
    std::filesystem::create_directory(folder.path("empty"));
    ASSERT_TRUE(extract_package(folder.path("empty.tar.gz"), folder.path("empty")));
    EXPECT_EQ(check_package_layout(folder.path("empty")).error(),
              "the update package holds no client executable");
}

// A target is resolved from the folder holding the link: "../c" at a/b/link gives a/c, but at a
// top-level link it leaves the folder. "b/../../../c" from a/link goes down to a/b and then three
// levels up, one too many.
TEST(PackageArchive, LinkTargetsAreJudgedFromTheLinksFolder) {
    EXPECT_TRUE(is_safe_link_target("a/b/link", "../c"));
    EXPECT_TRUE(is_safe_link_target("a/link", "./b/../c"));
    EXPECT_FALSE(is_safe_link_target("link", "../c"));
    EXPECT_FALSE(is_safe_link_target("a/link", "../../c"));
    EXPECT_FALSE(is_safe_link_target("a/link", "b/../../../c"));
    EXPECT_FALSE(is_safe_link_target("a/link", "/a"));
    EXPECT_FALSE(is_safe_link_target("a/link", ""));
}

}  // namespace
}  // namespace velmo::updater
