// Serving an asset from the embedded table (lookup, decoding or the cache, MIME) against reading
// the same uncompressed file from disk (a warm page cache: the disk's best case), for the pdf
// viewer's worker and the table's largest entry; and the entry page with its fresh nonces.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "assets/asset_server.h"
#include "assets/asset_table.h"
#include "config/content_security_policy.h"
#include "system/entropy.h"

namespace {

using velmo::assets::AssetServer;
using velmo::assets::AssetTable;

constexpr const char* kPdfWorker = "/vendor/pdfjs-dist/6.1.200/build/pdf.worker.min.mjs";

const velmo::assets::AssetIndexEntry& pdf_worker_entry() {
    return *AssetTable::embedded().find(kPdfWorker);
}

const velmo::assets::AssetIndexEntry& largest_entry() {
    const auto entries = AssetTable::embedded().entries();
    const velmo::assets::AssetIndexEntry* largest = &entries.front();
    for (const auto& entry : entries) {
        if (entry.size > largest->size) {
            largest = &entry;
        }
    }
    return *largest;
}

// The same bytes as a plain file, written once into the system's temporary folder.
std::string disk_copy_of(const velmo::assets::AssetIndexEntry& entry) {
    const std::string path = "/tmp/velmo-bench-" + std::to_string(entry.size) + ".bin";
    const auto bytes = AssetTable::embedded().read(entry);
    std::ofstream(path, std::ios::binary) << bytes.value();
    return path;
}

const AssetServer& server() {
    static const AssetServer instance(AssetTable::embedded(),
                                      velmo::config::ContentSecurityPolicy{}, &velmo::random_nonce);
    return instance;
}

const velmo::assets::AssetIndexEntry& entry_for(const benchmark::State& state) {
    return state.range(0) == 0 ? pdf_worker_entry() : largest_entry();
}

void ServeAssetFromTable(benchmark::State& state) {
    const auto& entry = entry_for(state);
    state.SetLabel(std::string(entry.path));
    for (auto _ : state) {
        auto response = server().serve(entry.path);
        benchmark::DoNotOptimize(response.body_bytes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(entry.size));
}

// What a first request pays: the entry decoded afresh (nothing cached).
void DecodeAssetFromTable(benchmark::State& state) {
    const auto& entry = entry_for(state);
    state.SetLabel(std::string(entry.path));
    for (auto _ : state) {
        auto bytes = AssetTable::embedded().bytes(entry);
        benchmark::DoNotOptimize(bytes.value().bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(entry.size));
}

void ReadAssetFromDisk(benchmark::State& state) {
    const auto& entry = entry_for(state);
    const std::string path = disk_copy_of(entry);
    state.SetLabel(std::string(entry.path));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(entry.size));
}

void ServeIndexPageWithFreshNonces(benchmark::State& state) {
    for (auto _ : state) {
        auto response = server().serve("/");
        benchmark::DoNotOptimize(response.body_bytes().data());
    }
}

// Argument 0: the pdf viewer's worker; 1: the largest entry of the table.
BENCHMARK(ServeAssetFromTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeAssetFromTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAssetFromDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ServeIndexPageWithFreshNonces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
