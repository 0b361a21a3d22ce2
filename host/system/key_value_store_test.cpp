/*
 * Checks the key-value store through its public calls and through the files it leaves on disk. The
 * fixture gives each of its tests a fresh temporary folder and helpers that read raw file
 * contents, modes and inodes, so what the store reports can be compared with what was written. To
 * prove that something was saved, tests open a second KeyValueStores on the same folder, because
 * the first would hand back its open store from memory. Crashes are played by write hooks that
 * return false at a chosen step, after which another KeyValueStores stands for the restarted
 * process.
 */
#include "system/key_value_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

namespace velmo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Owns a temporary folder for one test. The helpers look at files directly and never ask the
// store, so an error in the store's own reading cannot hide an error in its writing.
class KeyValueStoreTest : public ::testing::Test {
  protected:
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards. m_data is only named here, not created, which leaves creating the data folder to
    // the first save of a test that plants no files.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmo-store-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_data = m_root / "cn.velmo.showroom.desktop";
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Returns the bytes unchanged, in binary mode. A file that cannot be opened reads as an empty
    // string, so comparing with "" does not prove that the file exists.
    std::string read(const fs::path& path) const {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Plants a file behind the store's back, creating its parent folders first and replacing
    // earlier contents. The unnamed stream is destroyed at the end of the statement, so the text
    // is flushed before the store reads it.
    void write(const fs::path& path, std::string_view text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Temporary files left in the data folder and in any store's value folder.
    std::vector<std::string> temporary_files() const {
        std::vector<std::string> names;
        // The iterator throws when m_data does not exist, so something must have created the
        // folder before this helper is called.
        for (const auto& entry : fs::recursive_directory_iterator(m_data)) {
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    // Lists the value folder of one store in no particular order, so callers compare counts or
    // sets. It throws when the folder is missing; an empty result therefore means that the folder
    // exists and holds nothing.
    std::vector<fs::path> value_files(const std::string& store) const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_data / ("." + store + ".values"))) {
            files.push_back(entry.path());
        }
        return files;
    }
    // Finds a value file by its exact contents, since tests should not rely on which number a key
    // was given. The text must be serialized JSON: a string value is searched for with its quotes,
    // as json(record).dump() gives it.
    std::optional<fs::path> file_holding(const std::string& store, const std::string& text) const {
        for (const auto& file : value_files(store)) {
            if (read(file) == text) {
                return file;
            }
        }
        return std::nullopt;
    }
    // Keeps only the permission bits. A failed stat gives 0, which matches neither 0600 nor 0700,
    // so a missing file fails the comparison as well.
    static unsigned mode_of(const fs::path& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
    }
    // Tells an untouched file from a replaced one: renaming a temporary file over the target
    // brings in another inode even when the bytes are equal. A failed stat gives 0.
    static ino_t inode_of(const fs::path& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    fs::path m_root;
    fs::path m_data;
};

TEST(StorePath, StaysInsideTheDataFolder) {
    const fs::path folder = "/data/cn.velmo.showroom.desktop";
    const auto ok = resolve_store_path(folder, "velmo-desktop-cache.json");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value(), folder / "velmo-desktop-cache.json");
    EXPECT_TRUE(resolve_store_path(folder, "settings v2.json").ok());

    // The last name needs its explicit length of 15 (10 for "store.json", 1 for the NUL, 4 for
    // ".txt"); built from the literal alone, the view would end at the NUL and be the valid name
    // "store.json". The backslash name must be refused too, although a backslash is no separator
    // on POSIX systems.
    for (const std::string_view name :
         {std::string_view(""), std::string_view("."), std::string_view(".."),
          std::string_view("../velmo-desktop-cache.json"), std::string_view("/etc/passwd"),
          std::string_view("sub/store.json"), std::string_view("..\\store.json"),
          std::string_view(".hidden.json"), std::string_view("store.json\0.txt", 15)}) {
        const auto refused = resolve_store_path(folder, name);
        EXPECT_FALSE(refused.ok()) << name;
        if (!refused.ok()) {
            // rfind with position 0 can match only at the start, so this is a prefix test that
            // leaves the rest of the message free.
            EXPECT_EQ(refused.error().rfind("invalid store file name", 0), 0u) << refused.error();
        }
    }
}

TEST_F(KeyValueStoreTest, RoundTripsThroughAnIndexAndOneFilePerValue) {
    {
        KeyValueStores stores(m_data);
        auto store = stores.load("velmo-desktop-cache.json");
        ASSERT_TRUE(store.ok()) << store.error();
        EXPECT_EQ(store.value()->length(), 0u);
        // This value is a string that happens to contain JSON text. It must come back as a string
        // and not as an object, so its file holds the text quoted and escaped.
        store.value()->set("velmo.desktop:catalog", "{\"v\":1}");
        store.value()->set("count", 3);
        store.value()->set("nested", json{{"名称", "沙发"}, {"list", {1, 2}}});
        ASSERT_TRUE(store.value()->save().ok());
    }
    EXPECT_EQ(read(m_data / "velmo-desktop-cache.json").rfind("velmo-store 2\n", 0), 0u);
    const auto values = value_files("velmo-desktop-cache.json");
    ASSERT_EQ(values.size(), 3u);
    std::set<std::string> texts;
    for (const auto& file : values) {
        texts.insert(read(file));
        EXPECT_EQ(mode_of(file), 0600u) << file;
    }
    // A set is compared because the order of the files is not fixed. The nested value shows
    // compact output with object keys sorted by bytes: "list" comes before "名称" although it was
    // given second.
    EXPECT_EQ(texts, (std::set<std::string>{"3", "{\"list\":[1,2],\"名称\":\"沙发\"}",
                                            "\"{\\\"v\\\":1}\""}));
    EXPECT_EQ(mode_of(m_data / "velmo-desktop-cache.json"), 0600u);
    EXPECT_EQ(mode_of(m_data / ".velmo-desktop-cache.json.values"), 0700u);
    EXPECT_TRUE(temporary_files().empty());

    KeyValueStores reopened(m_data);
    auto store = reopened.load("velmo-desktop-cache.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value()->get("velmo.desktop:catalog"), json("{\"v\":1}"));
    EXPECT_EQ(store.value()->get("nested"), (json{{"名称", "沙发"}, {"list", {1, 2}}}));
    // Keys come back sorted, not in the order they were set: "count" was set second and is listed
    // first.
    EXPECT_EQ(store.value()->keys(),
              (std::vector<std::string>{"count", "nested", "velmo.desktop:catalog"}));
}

TEST_F(KeyValueStoreTest, ASaveWritesOnlyTheValuesThatChanged) {
    KeyValueStores stores(m_data);
    auto opened = stores.load("s.json");
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& store = *opened.value();
    // One mebibyte, standing for a large value that a small change elsewhere must not cause to be
    // written again.
    const std::string record(1 << 20, 'r');
    store.set("record", record);
    store.set("marker", 1);
    store.set("gone", true);
    ASSERT_TRUE(store.save().ok());
    const auto record_file = file_holding("s.json", json(record).dump());
    ASSERT_TRUE(record_file);
    const auto record_inode = inode_of(*record_file);

    // Three value files exist at this point. The save has to write a new one for marker and drop
    // both the old marker file and the file of the erased key, which leaves two: the record and
    // the new marker.
    store.set("marker", 2);
    store.erase("gone");
    ASSERT_TRUE(store.save().ok());
    // The record's file is the same file, untouched; the old marker and the erased value are gone.
    EXPECT_EQ(inode_of(*record_file), record_inode);
    EXPECT_EQ(value_files("s.json").size(), 2u);
    EXPECT_TRUE(file_holding("s.json", "2"));

    // Nothing changed: only the index is written again.
    ASSERT_TRUE(store.save().ok());
    EXPECT_EQ(value_files("s.json").size(), 2u);

    KeyValueStores reopened(m_data);
    auto again = reopened.load("s.json");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value()->entries(),
              (std::vector<std::pair<std::string, json>>{{"marker", 2}, {"record", record}}));
}

// The store is opened with a default, so the two calls differ: reset brings "theme" back to
// "light" and drops "a", while clear leaves nothing, not even the default.
TEST_F(KeyValueStoreTest, ClearAndResetAreSavedLikeOtherChanges) {
    KeyValueStores stores(m_data);
    auto opened = stores.load("s.json", json{{"theme", "light"}});
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto& store = *opened.value();
    store.set("theme", "dark");
    store.set("a", 1);
    ASSERT_TRUE(store.save().ok());
    store.reset();
    ASSERT_TRUE(store.save().ok());
    {
        KeyValueStores reopened(m_data);
        // Loaded without defaults on purpose, so "light" can come only from the saved files.
        EXPECT_EQ(reopened.load("s.json").value()->entries(),
                  (std::vector<std::pair<std::string, json>>{{"theme", "light"}}));
    }
    store.clear();
    ASSERT_TRUE(store.save().ok());
    KeyValueStores reopened(m_data);
    EXPECT_EQ(reopened.load("s.json").value()->length(), 0u);
    // The value files of removed entries must be gone too, not merely left out of the index.
    EXPECT_TRUE(value_files("s.json").empty());
}

TEST_F(KeyValueStoreTest, AStoreFileOfTheEarlierLayoutIsReadAndMigratedOnSave) {
    const std::string earlier =
        "{\n  \"count\": 3,\n  \"nested\": {\n    \"名称\": \"沙发\"\n  }\n}";
    write(m_data / "velmo-desktop-cache.json", earlier);
    KeyValueStores stores(m_data);
    auto store = stores.load("velmo-desktop-cache.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value()->get("nested"), (json{{"名称", "沙发"}}));
    // Loading alone must not migrate: the file still has its earlier text until a save is asked
    // for.
    EXPECT_EQ(read(m_data / "velmo-desktop-cache.json"), earlier);

    store.value()->set("count", 4);
    ASSERT_TRUE(store.value()->save().ok());
    EXPECT_EQ(read(m_data / "velmo-desktop-cache.json").rfind("velmo-store 2\n", 0), 0u);
    KeyValueStores reopened(m_data);
    // "nested" was never set after loading, yet it must survive. The earlier layout gives it no
    // value file, so the first save has to write it along with the changed "count".
    EXPECT_EQ(
        reopened.load("velmo-desktop-cache.json").value()->entries(),
        (std::vector<std::pair<std::string, json>>{{"count", 4}, {"nested", {{"名称", "沙发"}}}}));
}

// Each index has one kind of damage: a file name leading out of the value folder, a value file
// that does not exist, a negative next number, no next number, a file name that is not a string,
// an array in place of the object, and text cut short.
TEST_F(KeyValueStoreTest, RefusesADamagedIndex) {
    // Both planted files hold valid JSON. An index naming "1.json" is thus refused for its own
    // damage, and "../passwd" is refused for its name and not because the file it leads to is
    // missing or unreadable.
    write(m_data / ".s.json.values" / "1.json", "7");
    write(m_data / "passwd", "1");
    for (const std::string_view index :
         {R"({"next": 2, "values": {"a": "../passwd"}})",
          R"({"next": 2, "values": {"a": "2.json"}})", R"({"next": -1, "values": {}})",
          R"({"values": {"a": "1.json"}})", R"({"next": 2, "values": {"a": 1}})", R"([1])",
          R"({"next": 2, )"}) {
        write(m_data / "s.json", "velmo-store 2\n" + std::string(index));
        KeyValueStores stores(m_data);
        EXPECT_FALSE(stores.load("s.json").ok()) << index;
    }
    // The counterpart that must load: same value file, well-formed index. Without it, the refusals
    // above would also pass if the store rejected every index.
    write(m_data / "s.json", R"(velmo-store 2
{"next": 2, "values": {"a": "1.json"}})");
    KeyValueStores stores(m_data);
    auto store = stores.load("s.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value()->get("a"), json(7));
}

TEST_F(KeyValueStoreTest, OffersEveryOperation) {
    KeyValueStores stores(m_data);
    auto opened = stores.load("prefs.json", json{{"theme", "light"}});
    ASSERT_TRUE(opened.ok()) << opened.error();
    const auto& store = opened.value();
    // Shared pointers are compared, so this checks for the same store object and not for equal
    // contents. Callers naming one store therefore see each other's unsaved changes.
    EXPECT_EQ(stores.get("prefs.json"), store);
    EXPECT_EQ(stores.load("prefs.json").value(), store);
    EXPECT_EQ(stores.get("other.json"), nullptr);

    EXPECT_EQ(store->get("theme"), json("light"));
    store->set("a", 1);
    // A null value is a real entry: has finds it, it counts towards length, and get returns an
    // optional holding JSON null, which differs from the empty optional for a missing key.
    store->set("b", nullptr);
    EXPECT_TRUE(store->has("b"));
    EXPECT_EQ(store->get("b"), json(nullptr));
    EXPECT_EQ(store->get("missing"), std::nullopt);
    EXPECT_EQ(store->length(), 3u);
    // Values follow the sorted keys a, b, theme, which gives 1, null, "light".
    EXPECT_EQ(store->values(), (std::vector<json>{1, nullptr, "light"}));
    EXPECT_EQ(store->entries().front(), (std::pair<std::string, json>{"a", 1}));

    EXPECT_TRUE(store->erase("a"));
    EXPECT_FALSE(store->erase("a"));
    EXPECT_FALSE(store->has("a"));

    store->clear();
    EXPECT_EQ(store->length(), 0u);
    store->reset();
    EXPECT_EQ(store->keys(), std::vector<std::string>{"theme"});
}

TEST_F(KeyValueStoreTest, ReloadReadsTheFileAgain) {
    write(m_data / "s.json", R"({"kept": 1, "dropped": 2})");
    KeyValueStores stores(m_data);
    auto store = stores.load("s.json");
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(store.value()->length(), 2u);

    store.value()->set("unsaved", true);
    // Changes the file while the store is open. The reload must take the new "kept", lose
    // "dropped", which is no longer in the file, and discard "unsaved", which was never saved.
    write(m_data / "s.json", R"({"kept": 5})");
    ASSERT_TRUE(store.value()->reload().ok());
    EXPECT_EQ(store.value()->entries(), (std::vector<std::pair<std::string, json>>{{"kept", 5}}));
}

TEST_F(KeyValueStoreTest, RefusesAFileThatIsNotOneObjectAndLeavesItAlone) {
    // An array, an object cut short, an empty file, and a string with a byte that is not valid
    // UTF-8. The empty file matters because an absent file is no error and opens as an empty
    // store, while an existing file without an object must fail.
    for (const std::string_view text : {"[1, 2]", "{\"a\": ", "", "{\"a\": \"\xff\"}"}) {
        write(m_data / "bad.json", text);
        KeyValueStores stores(m_data);
        EXPECT_FALSE(stores.load("bad.json").ok()) << text;
        EXPECT_EQ(read(m_data / "bad.json"), text);
    }
}

// A file planted in the data folder must not exhaust the stack of the parser: 128 levels of
// nesting are read, 129 are refused, in every place the store reads JSON.
TEST_F(KeyValueStoreTest, RefusesNestingDeeperThan128LevelsInEveryFile) {
    // nested(3) gives "[[[0]]]": the arrays count as levels, the number inside them does not.
    const auto nested = [](int levels) {
        return std::string(static_cast<std::size_t>(levels), '[') + "0" +
               std::string(static_cast<std::size_t>(levels), ']');
    };
    // The enclosing object is itself a level, so one array fewer is put inside: in_object(128) is
    // one object around 127 arrays.
    const auto in_object = [&](int levels) { return "{\"a\": " + nested(levels - 1) + "}"; };
    const std::string index = "velmo-store 2\n{\"next\": 2, \"values\": {\"a\": \"1.json\"}}";
    struct Layout {
        const char* name;
        std::function<void(int)> plant;
    };
    const std::vector<Layout> layouts = {
        {"earlier layout", [&](int levels) { write(m_data / "deep.json", in_object(levels)); }},
        {"value file",
         [&](int levels) {
             write(m_data / "deep.json", index);
             write(m_data / ".deep.json.values" / "1.json", nested(levels));
         }},
    };
    for (const auto& layout : layouts) {
        layout.plant(128);
        EXPECT_TRUE(KeyValueStores(m_data).load("deep.json").ok()) << layout.name;
        // 129 is the first depth refused and pins the limit exactly; 50'000 is deep enough to
        // strain a parser that recurses without a limit.
        for (const int levels : {129, 50'000}) {
            layout.plant(levels);
            EXPECT_FALSE(KeyValueStores(m_data).load("deep.json").ok()) << layout.name << levels;
        }
        // Clears the index and value file so that one layout cannot influence the next.
        fs::remove_all(m_data);
    }
}

TEST_F(KeyValueStoreTest, ACrashBeforeTheRenameLeavesTheOldFileIntact) {
    for (const WriteStep crash_at : {WriteStep::kTemporaryWritten, WriteStep::kTemporarySynced}) {
        fs::remove_all(m_data);
        bool crash = false;
        // The lambda refers to the local flag, so the same open store can first save normally,
        // then be stopped, then save again, just by changing crash.
        AtomicWriteHooks hooks{[&](WriteStep step) { return !(crash && step == crash_at); }};
        KeyValueStores stores(m_data, hooks);
        auto store = stores.load("velmo-desktop-cache.json");
        ASSERT_TRUE(store.ok());
        store.value()->set("version", 1);
        ASSERT_TRUE(store.value()->save().ok());
        const std::string old_text = read(m_data / "velmo-desktop-cache.json");

        store.value()->set("version", 2);
        store.value()->set("large", std::string(1 << 20, 'x'));
        crash = true;
        EXPECT_FALSE(store.value()->save().ok());

        // What a restart would find: the old file whole, beside the abandoned temporary file.
        EXPECT_EQ(read(m_data / "velmo-desktop-cache.json"), old_text);
        // Exactly one, because the save ends at the first file it tries to write; the remaining
        // value file and the index are never started.
        EXPECT_EQ(temporary_files().size(), 1u);
        KeyValueStores after_restart(m_data);
        auto reopened = after_restart.load("velmo-desktop-cache.json");
        ASSERT_TRUE(reopened.ok()) << reopened.error();
        EXPECT_EQ(reopened.value()->get("version"), json(1));
        EXPECT_FALSE(reopened.value()->has("large"));

        // The next save goes through and clears what the crash left.
        crash = false;
        // The same store object is used again. A failed save must keep its changes pending, or
        // version 2 would be missing from the files this save writes.
        ASSERT_TRUE(store.value()->save().ok());
        EXPECT_TRUE(temporary_files().empty());
        KeyValueStores after_save(m_data);
        EXPECT_EQ(after_save.load("velmo-desktop-cache.json").value()->get("version"), json(2));
    }
}

TEST_F(KeyValueStoreTest, ACrashAfterTheRenameLeavesTheNewFile) {
    // The value file is renamed first, the index last: a crash once either is in place.
    for (const int crash_at_rename : {1, 2}) {
        fs::remove_all(m_data);
        int renames = 0;
        // Steps other than kRenamed pass through the short circuit without being counted. With one
        // value set, a save performs two renames: the first for the value file, the second for the
        // index.
        AtomicWriteHooks hooks{[&](WriteStep step) {
            return step != WriteStep::kRenamed || ++renames != crash_at_rename;
        }};
        KeyValueStores stores(m_data, hooks);
        auto store = stores.load("s.json");
        ASSERT_TRUE(store.ok());
        store.value()->set("version", 2);
        // A save stopped after the last rename still reports failure, although the new index is
        // already in place: the folder has not been synced yet.
        EXPECT_FALSE(store.value()->save().ok());
        EXPECT_TRUE(temporary_files().empty());
        KeyValueStores after_restart(m_data);
        auto reopened = after_restart.load("s.json");
        ASSERT_TRUE(reopened.ok()) << reopened.error();
        // After rename 1 the value file exists but no index names it, so the store opens without
        // the key. After rename 2 the index is in place and the new value is found.
        EXPECT_EQ(reopened.value()->get("version"),
                  crash_at_rename == 1 ? std::nullopt : std::optional<json>(2));
    }
}

TEST_F(KeyValueStoreTest, AFailedWriteRemovesItsTemporaryFile) {
    // A folder where the store file should be makes the rename fail.
    fs::create_directories(m_data / "s.json" / "inside");
    KeyValueStores stores(m_data);
    auto store = stores.load("other.json");
    ASSERT_TRUE(store.ok());
    // No hook is passed, so the rename fails for real. Unlike a simulated crash, which leaves its
    // temporary file behind, an ordinary failure has to clean up and leave the target folder with
    // its contents alone.
    const auto status = write_file_atomically(m_data / "s.json", "{}");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("cannot replace"), std::string::npos) << status.error();
    EXPECT_TRUE(temporary_files().empty());
    EXPECT_TRUE(fs::is_directory(m_data / "s.json" / "inside"));
}

}  // namespace
}  // namespace velmo
