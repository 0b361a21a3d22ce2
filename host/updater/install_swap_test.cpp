// Swapping a new client in: the installed folder is either the new one or exactly the old one,
// whatever step fails.
#include "updater/install_swap.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/temporary_folder.h"

namespace velmo::updater {
namespace {

// Each test gets a fresh pair of folders on the real file system. The extension exists in the old
// client only, so its presence or absence shows whether the folder was replaced whole or merged.
class InstallSwap : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(installed() / "web-extensions");
        write(installed() / "velmo_desktop", "old host");
        write(installed() / "web-extensions/ext.so", "old extension");
        std::filesystem::create_directories(staged());
        write(staged() / "velmo_desktop", "new host");
    }

    std::filesystem::path installed() const { return m_folder.path("velmo"); }
    // One level down, so a successful swap takes away client but leaves its parent
    // .velmo-update-1.
    std::filesystem::path staged() const { return m_folder.path(".velmo-update-1/client"); }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void expect_old_install() const {
        EXPECT_EQ(read(installed() / "velmo_desktop"), "old host");
        EXPECT_EQ(read(installed() / "web-extensions/ext.so"), "old extension");
    }

    testing::TemporaryFolder m_folder;
};

TEST_F(InstallSwap, ExchangesBothFoldersAndRemovesTheOldOne) {
    ASSERT_TRUE(swap_into_place(staged(), installed()));
    EXPECT_EQ(read(installed() / "velmo_desktop"), "new host");
    // Gone because the folder was swapped as a unit; copying files over the old client would have
    // left it.
    EXPECT_FALSE(std::filesystem::exists(installed() / "web-extensions"));
    EXPECT_FALSE(std::filesystem::exists(staged()));
}

// Where the file system cannot exchange, the fallback moves aside and in.
SwapOperations without_exchange(
    std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename) {
    auto operations = system_swap_operations();
    // EINVAL is one of the three values that send swap_into_place to its separate renames.
    operations.exchange = [](const auto&, const auto&) { return EINVAL; };
    // A null argument converts to an empty function, which keeps the system's rename.
    if (rename) {
        operations.rename = std::move(rename);
    }
    return operations;
}

TEST_F(InstallSwap, FallsBackToMovingAsideWhereExchangeIsMissing) {
    ASSERT_TRUE(swap_into_place(staged(), installed(), without_exchange(nullptr)));
    EXPECT_EQ(read(installed() / "velmo_desktop"), "new host");
    // The set holds top-level names, so it also proves that velmo.previous was cleaned up.
    EXPECT_EQ(m_folder.names(), (std::set<std::string>{".velmo-update-1", "velmo"}));
}

TEST_F(InstallSwap, AFailedMoveInPutsTheOldClientBack) {
    const auto system = system_swap_operations();
    const auto outcome = swap_into_place(
        staged(), installed(), without_exchange([&](const auto& from, const auto& to) {
            // Fails the second of three renames: installed to aside works, staged to installed
            // gives EIO, and aside to installed works again.
            return from == staged() ? EIO : system.rename(from, to);
        }));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.failure, SwapFailure::Other);
    expect_old_install();
    EXPECT_FALSE(std::filesystem::exists(m_folder.path("velmo.previous")));
}

TEST_F(InstallSwap, AFolderTheUserMayNotChangeAsksForThePrivilegedPath) {
    auto operations = system_swap_operations();
    // EACCES is not a sign of a missing exchange, so the swap ends here without trying the
    // separate renames.
    operations.exchange = [](const auto&, const auto&) { return EACCES; };
    const auto outcome = swap_into_place(staged(), installed(), operations);
    EXPECT_EQ(outcome.failure, SwapFailure::NotPermitted);
    expect_old_install();
}

// Every rename gives EPERM, so the first one already ends the swap with the old client still in
// its place. EPERM counts as NotPermitted, just as EACCES does.
TEST_F(InstallSwap, AFailedMoveAsideChangesNothing) {
    const auto outcome = swap_into_place(
        staged(), installed(), without_exchange([](const auto&, const auto&) { return EPERM; }));
    EXPECT_EQ(outcome.failure, SwapFailure::NotPermitted);
    expect_old_install();
}

}  // namespace
}  // namespace velmo::updater
