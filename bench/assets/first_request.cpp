// One cold first request in a fresh process: either the host's asset server answering the
// table's largest entry (lookup, decoding, MIME; nothing cached yet) and one pass over the
// answer's bytes, or a plain read of the same uncompressed bytes from a file into a buffer. Prints
// the time of that one request in microseconds; bench/assets/first-request.mjs runs it in new
// processes, alternating the two.
//
//   velmo_bench_first_asset prepare FILE   writes the largest entry's bytes to FILE
//   velmo_bench_first_asset table          serves the largest entry once
//   velmo_bench_first_asset file FILE      reads FILE once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "assets/asset_server.h"
#include "assets/asset_table.h"
#include "config/content_security_policy.h"
#include "system/entropy.h"

namespace {

using velmo::assets::AssetIndexEntry;
using velmo::assets::AssetTable;

const AssetIndexEntry& largest_entry() {
    const auto entries = AssetTable::embedded().entries();
    const AssetIndexEntry* largest = &entries.front();
    for (const auto& entry : entries) {
        if (entry.size > largest->size) {
            largest = &entry;
        }
    }
    return *largest;
}

// Keeps the table side's pass over the answer from being optimised away.
volatile std::size_t g_sink = 0;

template <typename Request>
int time_once(Request request) {
    const auto started = std::chrono::steady_clock::now();
    const size_t bytes = request();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    std::printf("%.1f %zu\n", std::chrono::duration<double, std::micro>(elapsed).count(), bytes);
    return bytes == largest_entry().size ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "prepare" && argc == 3) {
        const auto bytes = AssetTable::embedded().read(largest_entry());
        std::ofstream(argv[2], std::ios::binary) << bytes.value();
        std::printf("%s %zu\n", std::string(largest_entry().path).c_str(), bytes.value().size());
        return 0;
    }
    if (mode == "table" && argc == 2) {
        const velmo::assets::AssetServer server(
            AssetTable::embedded(), velmo::config::ContentSecurityPolicy{}, &velmo::random_nonce);
        const std::string path(largest_entry().path);
        return time_once([&] {
            // The engine reads an answer once after it is handed over; so does this side (the
            // file side's read already has).
            const auto answer = server.serve(path);
            const auto bytes = answer.body_bytes();
            std::size_t checksum = 0;
            for (std::size_t at = 0; at < bytes.size(); at += sizeof checksum) {
                std::size_t word = 0;
                std::memcpy(&word, bytes.data() + at, std::min(sizeof word, bytes.size() - at));
                checksum ^= word;
            }
            g_sink = checksum;
            return bytes.size();
        });
    }
    if (mode == "file" && argc == 3) {
        return time_once([&] {
            // A plain read: one buffer of the file's size, filled by read(2).
            const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
            struct stat info {};
            ::fstat(fd, &info);
            const auto size = static_cast<size_t>(info.st_size);
            const auto bytes = std::make_unique_for_overwrite<char[]>(size);
            size_t done = 0;
            while (done < size) {
                const ssize_t got = ::read(fd, bytes.get() + done, size - done);
                if (got <= 0) {
                    break;
                }
                done += static_cast<size_t>(got);
            }
            ::close(fd);
            return done;
        });
    }
    std::fprintf(stderr, "usage: %s prepare FILE | table | file FILE\n", argv[0]);
    return 2;
}
