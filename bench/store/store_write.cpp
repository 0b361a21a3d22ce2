// A module write of a large record through the key-value store, the way the interface stores a
// public content module: set the record (its JSON text, as a string), save, set its marker, save.
// Measured in the same run, alternated: bytes handed to the kernel (write calls) and time of that
// write, against a plain durable write of the record's bytes (write, fsync) and against the earlier
// layout, which rewrote the whole store as one pretty-printed file on every save.
//
//   velmo_bench_store_write [rounds] [folder]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "system/key_value_store.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Bytes this process has passed to write calls so far.
long long written_bytes() {
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = 0;
    while (io >> name >> value) {
        if (name == "wchar:") {
            return value;
        }
    }
    return -1;
}

// A gallery-like record of about 14 MB: pictures with Chinese titles, tags and addresses.
json make_record(int revision) {
    json items = json::array();
    for (int i = 0; i < 67'000; ++i) {
        items.push_back({{"id", "pic-" + std::to_string(i)},
                         {"title", "客厅沙发 第" + std::to_string(i) + "号 维尔墨"},
                         {"category", "cat-" + std::to_string(i % 2000)},
                         {"url", "https://cdn.velmo.test/gallery/" + std::to_string(i) + ".jpg"},
                         {"width", 1920},
                         {"height", 1080},
                         {"tags", {"沙发", "客厅", "现代"}},
                         {"revision", revision}});
    }
    return {{"revision", revision}, {"items", std::move(items)}};
}

struct Sample {
    double ms;
    long long bytes;
};

Sample measure(const std::function<void()>& write) {
    const long long before = written_bytes();
    const auto started = std::chrono::steady_clock::now();
    write();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    return {std::chrono::duration<double, std::milli>(elapsed).count(), written_bytes() - before};
}

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void plain_write(const fs::path& file, const std::string& bytes) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0 || close(fd) != 0) {
        fail("plain write failed");
    }
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void report(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> ms;
    std::vector<double> mb;
    for (const auto& sample : samples) {
        ms.push_back(sample.ms);
        mb.push_back(static_cast<double>(sample.bytes) / 1e6);
    }
    std::printf("  %-44s %8.1f ms (%.1f-%.1f)  %7.2f MB written\n", name, median(ms),
                *std::ranges::min_element(ms), *std::ranges::max_element(ms), median(mb));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "velmo-store-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (written_bytes() < 0) {
        fail("/proc/self/io is not readable");
    }

    // Records and their text are made before the timed spans.
    std::vector<std::string> records;
    for (int i = 0; i < rounds + 1; ++i) {
        records.push_back(make_record(i).dump());
    }
    std::printf("record: %.2f MB of JSON text\n",
                static_cast<double>(records.front().size()) / 1e6);

    velmo::KeyValueStores stores(folder);
    auto opened = stores.load("velmo-desktop-cache.json");
    if (!opened.ok()) {
        fail(opened.error());
    }
    auto& store = *opened.value();
    store.set("velmo.content:other-module", make_record(99).dump());
    store.set("velmo.content:gallery", records.front());
    if (!store.save().ok()) {
        fail("first save failed");
    }
    json earlier_store{{"velmo.content:other-module", make_record(99).dump()},
                       {"velmo.content:gallery", records.front()}};

    std::vector<Sample> through_store;
    std::vector<Sample> earlier_layout;
    std::vector<Sample> plain;
    for (int round = 0; round < rounds; ++round) {
        const std::string& record = records[static_cast<std::size_t>(round) + 1];
        const auto store_write = [&] {
            through_store.push_back(measure([&] {
                store.set("velmo.content:gallery", record);
                const bool saved = store.save().ok();
                store.set("velmo.content:gallery:marker", round);
                if (!saved || !store.save().ok()) {
                    fail("store save failed");
                }
            }));
        };
        const auto earlier_write = [&] {
            earlier_layout.push_back(measure([&] {
                earlier_store["velmo.content:gallery"] = record;
                for (int save = 0; save < 2; ++save) {
                    if (save == 1) {
                        earlier_store["velmo.content:gallery:marker"] = round;
                    }
                    const auto text =
                        earlier_store.dump(2, ' ', false, json::error_handler_t::replace);
                    if (!velmo::write_file_atomically(folder / "earlier.json", text).ok()) {
                        fail("earlier-layout write failed");
                    }
                }
            }));
        };
        const auto plain_record_write = [&] {
            plain.push_back(measure([&] { plain_write(folder / "plain.json", record); }));
        };
        if (round % 2 == 0) {
            store_write();
            earlier_write();
            plain_record_write();
        } else {
            plain_record_write();
            earlier_write();
            store_write();
        }
    }
    std::printf("one module write (record, then its marker, each saved), %d alternated rounds:\n",
                rounds);
    report("key-value store", through_store);
    report("earlier layout (whole store, twice)", earlier_layout);
    report("plain write of the record's text (write, fsync)", plain);
    fs::remove_all(folder);
    return 0;
}
