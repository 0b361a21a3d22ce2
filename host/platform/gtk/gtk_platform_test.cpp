// The GTK platform against a real display (run under xvfb-run; see module.cmake).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/gtk/gtk_window.h"
#include "platform/gtk/rendering_policy.h"
#include "platform/platform.h"

namespace velmo::platform {
namespace {

namespace fs = std::filesystem;

// Iterates the main loop until `done` or a generous limit.
template <typename Predicate>
bool iterate_until(Predicate done) {
    // The iteration below does not block, so the loop polls about once a millisecond and a
    // predicate that never holds fails after 20 seconds instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more, so that a condition met by the last iteration still counts.
    return done();
}

// For waits with no condition to watch, such as proving that nothing happens. It takes the full
// duration every time.
void iterate_for(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// All tests of the suite share one application, and their windows stay open between tests. Labels
// must therefore differ from test to test, because create_window refuses one that is in use.
class GtkPlatform : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        s_root = fs::temp_directory_path() / ("velmo-gtk-platform-" + std::to_string(getpid()));
        auto created = create_application({
            .data_directory = s_root / "data/webview",
            .cache_directory = s_root / "cache/webview",
            .identified_stores_data_directory = s_root / "data/stores",
            .identified_stores_cache_directory = s_root / "cache/stores",
        });
        ASSERT_TRUE(created.ok()) << created.error();
        s_app = std::move(created).value().release();
    }
    static void TearDownTestSuite() {
        // The application goes first, since its web contexts still use the folders removed on the
        // next line.
        delete s_app;
        fs::remove_all(s_root);
    }

    // Records a failure and returns null when the window cannot be created, so callers assert on
    // the result before using it.
    static Window* open(const std::string& label, WebDataStore store = DefaultDataStore{}) {
        WindowSpec spec{.label = label, .title = label, .url = "about:blank", .size = {320, 240}};
        spec.data_store = store;
        auto window = s_app->create_window(spec);
        EXPECT_TRUE(window.ok()) << window.error();
        return window.ok() ? window.value() : nullptr;
    }

    static inline Application* s_app = nullptr;
    static inline fs::path s_root;
};

TEST_F(GtkPlatform, PostedTasksNeverRunInsideThePosterAndKeepTheirOrder) {
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            s_app->post_to_main_thread([&ran, i] { ran.push_back(i); });
        }
    });
    worker.join();  // returns although the main loop has not turned once
    // Posted from the main thread itself, where running at once would be possible; the check below
    // shows that it is queued behind the worker's three tasks.
    s_app->post_to_main_thread([&] { ran.push_back(3); });
    EXPECT_TRUE(ran.empty()) << "a posted task ran inside post_to_main_thread";
    ASSERT_TRUE(iterate_until([&] { return ran.size() == 4; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(GtkPlatform, IdentifiedStoresGetPrivateFoldersOfTheirOwn) {
    IdentifiedDataStore first;
    first.identifier = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    IdentifiedDataStore second;
    second.identifier.fill(0x01);
    ASSERT_NE(open("store-a", first), nullptr);
    // The same identifier again must reuse the first store, and the in-memory window below must
    // leave nothing on disk, so four windows yield two folders.
    ASSERT_NE(open("store-a-again", first), nullptr);
    ASSERT_NE(open("store-b", second), nullptr);
    ASSERT_NE(open("in-memory", EphemeralDataStore{}), nullptr);

    for (const char* base : {"data/stores", "cache/stores"}) {
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(s_root / base)) {
            folders.push_back(entry.path().filename().string());
            struct stat info {};
            ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
            // The mask drops the file type bits from st_mode and leaves the permissions.
            EXPECT_EQ(info.st_mode & 0777, 0700u) << entry.path();
        }
        // Directory iteration has no fixed order, so the names are sorted before comparing.
        std::ranges::sort(folders);
        EXPECT_EQ(folders, (std::vector<std::string>{"00112233445566778899aabbccddeeff",
                                                     "01010101010101010101010101010101"}))
            << base;
    }
}

TEST_F(GtkPlatform, DestroyCannotBeRefusedAsCloseCan) {
    Window* window = open("refuses-close");
    ASSERT_NE(window, nullptr);
    GtkWindow* gtk_window = dynamic_cast<gtk::GtkWindowImpl*>(window)->gtk_window();
    // gtk_true returns TRUE for any call, which tells GTK that the delete event was handled and
    // keeps the window open.
    g_signal_connect(gtk_window, "delete-event", G_CALLBACK(gtk_true), nullptr);

    ASSERT_TRUE(window->close().ok());
    iterate_for(std::chrono::milliseconds(300));  // the window manager's round trip
    EXPECT_NE(s_app->find_window("refuses-close"), nullptr) << "the handler did not refuse";

    ASSERT_TRUE(window->destroy().ok());
    // Checked without turning the loop, so destroy must take effect before it returns.
    EXPECT_EQ(s_app->find_window("refuses-close"), nullptr);
}

struct RenderNodeCase {
    const char* name;
    std::vector<const char*> files;  // in the folder; nothing when the folder is missing
    bool folder_exists;
    bool expected;
};

TEST(RenderingPolicy, FindsAGpuOnlyByItsRenderNode) {
    const std::vector<RenderNodeCase> cases = {
        {"render node", {"card0", "renderD128"}, true, true},
        {"display only", {"card0"}, true, false},
        {"empty", {}, true, false},
        {"no folder", {}, false, false},
    };
    const fs::path root = fs::temp_directory_path() / ("velmo-dri-" + std::to_string(getpid()));
    for (const auto& c : cases) {
        const fs::path folder = root / c.name;
        if (c.folder_exists) {
            fs::create_directories(folder);
        }
        for (const char* file : c.files) {
            // Ordinary one-byte files stand in for devices, so the check must work by file name.
            // The temporary stream closes at the end of the statement.
            std::ofstream(folder / file).put('\0');
        }
        EXPECT_EQ(gtk::has_render_node(folder), c.expected) << c.name;
    }
    fs::remove_all(root);
}

TEST(RenderingPolicy, PaintsWithoutCompositingOnlyWithoutAGpuAndWithoutAChoice) {
    struct Case {
        bool gpu;
        const char* choice;
        bool expected;
    };
    // A null choice means the user set nothing. Any set value, "0" as much as "1", counts as a
    // choice and gives false even without a GPU.
    const std::vector<Case> cases = {
        {false, nullptr, true}, {false, "0", false}, {false, "1", false},
        {true, nullptr, false}, {true, "1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gtk::paints_without_compositing(c.gpu, c.choice), c.expected)
            << c.gpu << " " << (c.choice == nullptr ? "unset" : c.choice);
    }
}

// The platform interface does not expose its dialog, so the test searches GTK's toplevel windows.
// Hidden choosers are skipped, so one left from an earlier step is not mistaken for the new one.
GtkFileChooser* shown_file_chooser() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
            gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_FILE_CHOOSER(item->data);
        }
    }
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(windows);
    return found;
}

TEST_F(GtkPlatform, SaveDialogAsksBeforeReplacingAndAnswersByCallback) {
    ASSERT_NE(open("saver"), nullptr);
    const SaveDialogSpec spec{.parent_label = "saver",
                              .title = "保存视频",
                              .suggested_name = "展厅.mp4",
                              .filters = {{"视频", {"*.mp4"}}, {"全部文件", {"*"}}}};

    // Two layers tell two things apart: an empty outer value means no answer yet, an empty inner
    // one means the user cancelled.
    std::optional<std::optional<fs::path>> cancelled;
    s_app->show_save_dialog(spec, [&](std::optional<fs::path> path) { cancelled = path; });
    EXPECT_FALSE(cancelled.has_value()) << "the answer came before the user chose";
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(iterate_until([&] { return (chooser = shown_file_chooser()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "保存视频");
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "展厅.mp4");
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    EXPECT_EQ(g_slist_length(filters), 2u);
    g_slist_free(filters);
    // Sends the response that the button would send, so no real click is needed.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(iterate_until([&] { return cancelled.has_value(); }));
    EXPECT_EQ(*cancelled, std::nullopt);

    std::optional<std::optional<fs::path>> chosen;
    s_app->show_save_dialog(spec, [&](std::optional<fs::path> path) { chosen = path; });
    ASSERT_TRUE(iterate_until([&] { return (chooser = shown_file_chooser()) != nullptr; }));
    gtk_file_chooser_set_current_folder(chooser, s_root.c_str());
    iterate_for(std::chrono::milliseconds(500));  // the chooser loads the folder
    // No file of that name exists in the folder, so the overwrite question does not come between
    // this response and the answer.
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(iterate_until([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, s_root / "展厅.mp4");  // the suggested name in the folder chosen
}

}  // namespace
}  // namespace velmo::platform
