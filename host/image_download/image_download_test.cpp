/*
 * Tests the address rule and the lease directly, then the whole command against a fake platform.
 * In the command tests each asynchronous call runs on a thread of its own while the test thread
 * plays the main thread by running posted tasks. The save dialogs stay open until a test answers
 * them, which lets a test hold one download in progress while it starts another. Every dialog is
 * answered with a cancel, so no picture is fetched.
 */
#include "image_download/image_download.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "testing/fake_platform.h"

namespace velmo::image_download {
namespace {

// Has the accepted form of a digest, 64 lower-case hexadecimal digits; it need not match any
// picture.
const std::string kDigest(64, 'a');

TEST(ImageDownload, AcceptsUntransformedGalleryOriginalsOnly) {
    struct Case {
        std::string_view address;
        std::string_view error;  // "" when accepted
    };
    // Most refused rows change one thing in an acceptable address, so each points to one rule. The
    // upper-case WEBP row shows that the extension is compared without regard to case.
    const Case cases[] = {
        {"https://cdn.velmo.test/velmo/picture-gallery/originals/p1.jpg", ""},
        {"https://cdn.velmo.test/velmo/app-content/media/public/a.WEBP", ""},
        {"https://cdn.velmo.test/velmo/picture-gallery/originals/p1.jpg?x-oss-process=image/"
         "resize,w_960",
         kUntrustedSource},
        {"https://cdn.velmo.test/velmo/picture-gallery/originals/p1.jpg?", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/picture-gallery/originals/p1.jpg#", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/picture-gallery/%E5%B1%95.jpg", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/picture-gallery/展.jpg", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/picture-gallery/originals/p1.tiff", kUntrustedSource},
        {"https://cdn.velmo.test/velmo/videos/brand/p1.jpg", kUntrustedSource},
        {"https://cdn.velmo.test:444/velmo/picture-gallery/p1.jpg", kUntrustedSource},
        {"https://a:b@cdn.velmo.test/velmo/picture-gallery/p1.jpg", kUntrustedSource},
        {"not a url", kInvalidUrl},
    };
    for (const auto& row : cases) {
        const auto checked = checked_image_url(row.address, "cdn.velmo.test");
        // Success is mapped to the empty text, so one comparison covers both outcomes and a
        // failure prints the address.
        EXPECT_EQ(checked.ok() ? "" : checked.error(), row.error) << row.address;
    }
}

TEST(ImageDownload, TheLeaseIsExclusiveAndFreedWhenItGoes) {
    ImageDownloadState state;
    {
        // The inner block ends the first lease before the flag is read again. The refused second
        // attempt must not clear the flag either.
        auto first = ImageDownloadLease::acquire(state);
        ASSERT_TRUE(first.ok());
        const auto second = ImageDownloadLease::acquire(state);
        EXPECT_EQ(second.ok() ? "" : second.error(), kBusy);
    }
    EXPECT_FALSE(state.running);
    EXPECT_TRUE(ImageDownloadLease::acquire(state).ok());
}

class ImageCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        register_commands(m_registry, {
                                          .app = m_app,
                                          .cdn_host = "cdn.velmo.test",
                                          .network = {},
                                          .bridge_world = "velmo-bridge",
                                          .own_thread = {},
                                          .save_dialog = {},
                                          .rename_fault = {},
                                      });
    }
    // A std::thread destroyed while still joinable ends the program, and the workers use the
    // members below, so they are joined before those go. A test must therefore answer each dialog
    // it opens, or the join could wait forever.
    void TearDown() override {
        for (auto& thread : m_threads) {
            thread.join();
        }
    }

    // Calls "download_image" from `window`; the future holds its answer.
    std::future<bridge::CommandResult> call(std::string window = "main",
                                            std::string digest = kDigest) {
        // The promise can only be moved, while a std::function needs a copyable callable, so the
        // callback holds it through a shared pointer.
        auto answer = std::make_shared<std::promise<bridge::CommandResult>>();
        auto arguments = CommandArguments::from_json(
            "download_image", {{"url", "https://cdn.velmo.test/velmo/picture-gallery/p.jpg"},
                               {"suggestedFilename", "客厅"},
                               {"downloadId", "image_1_abc"},
                               {"expectedSha256", digest}});
        EXPECT_TRUE(arguments.ok());
        m_registry.dispatch(
            {std::move(window), std::move(arguments).value(), {}},
            [answer](bridge::CommandResult result) { answer->set_value(std::move(result)); });
        return answer->get_future();
    }

    // Serves the main thread until `answer` is ready.
    bridge::CommandResult wait(std::future<bridge::CommandResult>& answer) {
        // Blocking on the future alone would hang: the worker needs tasks run on the main thread,
        // and this thread is the one that runs them.
        while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            m_app.run_posted_tasks();
        }
        return answer.get();
    }

    // Counts all dialogs opened so far, answered ones included, so a later dialog in the same test
    // needs a higher count. There is no time limit.
    void wait_for_dialogs(std::size_t count) {
        while (m_app.save_dialogs.size() < count) {
            m_app.run_posted_tasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The registry's callback starts a new thread for each task it is given and keeps it in the
    // list for joining.
    testing::FakeApplication m_app;
    std::vector<std::thread> m_threads;
    bridge::CommandRegistry m_registry{
        [this](std::function<void()> task) { m_threads.emplace_back(std::move(task)); }};
};

TEST_F(ImageCommand, ASecondSaveWhileTheFirstDialogIsOpenIsRefusedUntilItEnds) {
    auto first = call();
    // The lease is taken before the dialog opens, so once the dialog is there the first call
    // surely holds the slot. Without this wait the second call could win the race.
    wait_for_dialogs(1);
    EXPECT_EQ(m_app.save_dialogs[0].spec.title, "保存智慧展厅原图");
    EXPECT_EQ(m_app.save_dialogs[0].spec.suggested_name, "客厅.jpg");

    auto second = call();
    // The refusal arrives without any dialog, while the first one is still open.
    const auto refused = wait(second);
    EXPECT_EQ(refused.ok() ? "" : refused.error(), kBusy);

    // No chosen path means that the user cancelled. The command reports this as a success with
    // cancelled set and a null file name, not as an error.
    m_app.save_dialogs[0].answer(std::nullopt);
    const auto cancelled = wait(first);
    ASSERT_TRUE(cancelled.ok()) << cancelled.error();
    EXPECT_EQ(cancelled.value(), (nlohmann::json{{"cancelled", true}, {"fileName", nullptr}}));

    // Getting as far as a dialog shows that the cancelled call released the slot. The new dialog
    // is at index 1, because the first stays in the list.
    auto third = call();
    wait_for_dialogs(2);
    m_app.save_dialogs[1].answer(std::nullopt);
    EXPECT_TRUE(wait(third).ok());
}

// The portal call has a valid digest and the second call comes from the main window, so each is
// refused for one reason only. The second digest has the right length but upper-case letters,
// which shows that case matters.
TEST_F(ImageCommand, RefusesOtherWindowsAndBadDigestsBeforeAnyDialog) {
    auto portal = call("ai-oru-design");
    const auto from_portal = wait(portal);
    EXPECT_EQ(from_portal.ok() ? "" : from_portal.error(), kWrongWindow);
    auto upper = call("main", std::string(64, 'A'));
    const auto upper_case = wait(upper);
    EXPECT_EQ(upper_case.ok() ? "" : upper_case.error(), "图片完整性信息无效");
    EXPECT_TRUE(m_app.save_dialogs.empty());
}

}  // namespace
}  // namespace velmo::image_download
