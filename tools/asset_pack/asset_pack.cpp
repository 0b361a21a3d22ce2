// velmo_asset_pack: builds the host's embedded asset table.
//
//   velmo_asset_pack --blob OUT.bin --index OUT.cpp [--cache DIR] [--exclude FILE]...
//                    SOURCE=DEST...
//
// Each SOURCE is a file or a folder; DEST is its path in the table ("/" for a folder's root).
// The same table path from two sources is an error. Every entry goes into the blob as one
// Zstandard frame, or as it is when compression would save less than a twentieth (pictures,
// fonts); the index (a C++ source) names each entry's path, offset, sizes and storage, embeds the
// blob with .incbin and lists the CSP hashes of inline scripts and styles found in HTML entries.
//
// Zstandard rather than Brotli: a few percent larger, but it decodes several times faster, which
// is what the first request of a large asset waits for.
#include <sodium.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "inline_hashes.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path blob;
    fs::path index;
    std::optional<fs::path> cache;
    std::set<fs::path> excluded;
    std::vector<std::pair<fs::path, std::string>> sources;
};

struct Entry {
    std::string path;
    fs::path source;
    std::string stored;  // the blob's bytes for this entry
    bool compressed = false;
    std::uint64_t size = 0;
};

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, file);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error(argument + " needs a value");
            }
            return argv[++i];
        };
        if (argument == "--blob") {
            options.blob = value();
        } else if (argument == "--index") {
            options.index = value();
        } else if (argument == "--cache") {
            options.cache = value();
        } else if (argument == "--exclude") {
            options.excluded.insert(fs::weakly_canonical(value()));
        } else if (const auto split = argument.find('='); split != std::string::npos) {
            options.sources.emplace_back(argument.substr(0, split), argument.substr(split + 1));
        } else {
            throw std::runtime_error("unexpected argument " + argument);
        }
    }
    if (options.blob.empty() || options.index.empty() || options.sources.empty()) {
        throw std::runtime_error("usage: --blob OUT --index OUT [--cache DIR] SOURCE=DEST...");
    }
    return options;
}

std::string join_table_path(const std::string& destination, const fs::path& relative) {
    std::string path = destination;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + relative.generic_string();
}

std::vector<Entry> list_entries(const Options& options) {
    std::map<std::string, fs::path> by_path;
    const auto add = [&](const std::string& table_path, const fs::path& source) {
        if (options.excluded.contains(fs::weakly_canonical(source))) {
            return;
        }
        const auto [it, inserted] = by_path.emplace(table_path, source);
        if (!inserted) {
            throw std::runtime_error("two sources for " + table_path + ": " + it->second.string() +
                                     " and " + source.string());
        }
    };
    for (const auto& [source, destination] : options.sources) {
        if (fs::is_regular_file(source)) {
            add(destination, source);
            continue;
        }
        if (!fs::is_directory(source)) {
            throw std::runtime_error("missing asset source " + source.string());
        }
        for (const auto& item : fs::recursive_directory_iterator(source)) {
            if (item.is_regular_file()) {
                add(join_table_path(destination, fs::relative(item.path(), source)), item.path());
            }
        }
    }
    std::vector<Entry> entries;
    for (const auto& [path, source] : by_path) {
        entries.push_back(Entry{.path = path, .source = source});
    }
    return entries;
}

std::string hex_sha256(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

constexpr int kZstdLevel = 19;

std::string compress(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const std::size_t size =
        ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), kZstdLevel);
    if (ZSTD_isError(size) != 0) {
        throw std::runtime_error(std::string("zstd compression failed: ") +
                                 ZSTD_getErrorName(size));
    }
    out.resize(size);
    return out;
}

bool compression_pays(std::size_t size, std::size_t compressed_size) {
    return compressed_size < size - size / 20;
}

// Compression at a high level is slow; the cache keeps results by content digest so an
// incremental build only compresses what changed.
void compress_entry(Entry& entry, const std::optional<fs::path>& cache) {
    std::string bytes = read_file(entry.source);
    entry.size = bytes.size();
    std::string compressed;
    std::optional<fs::path> cached;
    if (cache) {
        cached = *cache / (hex_sha256(bytes) + ".zst" + std::to_string(kZstdLevel));
    }
    if (cached && fs::exists(*cached)) {
        compressed = read_file(*cached);
    } else {
        compressed = compress(bytes);
        if (cached) {
            write_file(*cached, compressed);
        }
    }
    entry.compressed = compression_pays(bytes.size(), compressed.size());
    entry.stored = entry.compressed ? std::move(compressed) : std::move(bytes);
}

void compress_all(std::vector<Entry>& entries, const std::optional<fs::path>& cache) {
    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    std::optional<std::string> error;
    const auto worker = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            try {
                compress_entry(entries[i], cache);
            } catch (const std::exception& failure) {
                const std::lock_guard lock(error_mutex);
                error = failure.what();
            }
        }
    };
    std::vector<std::jthread> workers;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
        workers.emplace_back(worker);
    }
    workers.clear();
    if (error) {
        throw std::runtime_error(*error);
    }
}

std::string cpp_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string hash_array(const char* name, const std::set<std::string>& hashes) {
    std::ostringstream out;
    out << "constexpr std::array<std::string_view, " << hashes.size() << "> " << name << "{";
    for (const auto& hash : hashes) {
        out << "\n    " << cpp_string(hash) << ",";
    }
    out << "};\n";
    return out.str();
}

std::string render_index(const std::vector<Entry>& entries, const fs::path& blob) {
    std::set<std::string> script_hashes;
    std::set<std::string> style_hashes;
    std::ostringstream out;
    out << "// Generated by velmo_asset_pack. Do not edit.\n"
        << "#include <array>\n#include <string_view>\n\n#include \"assets/asset_index.h\"\n\n"
        << "__asm__(\".section .rodata\\n.balign 64\\n.global velmo_asset_blob\\n.hidden "
           "velmo_asset_blob\\n"
        << "velmo_asset_blob:\\n.incbin \\\"" << fs::absolute(blob).string()
        << "\\\"\\n.byte 0\\n.previous\\n\");\n"
        << "extern \"C\" const unsigned char velmo_asset_blob[];\n\n"
        << "namespace velmo::assets {\nnamespace {\n\n"
        << "constexpr std::array<AssetIndexEntry, " << entries.size() << "> kEntries{{";
    std::uint64_t offset = 0;
    std::uint64_t blob_size = 0;
    for (const auto& entry : entries) {
        out << "\n    {" << cpp_string(entry.path) << ", " << offset << "u, " << entry.stored.size()
            << "u, " << entry.size << "u, AssetStorage::" << (entry.compressed ? "Zstd" : "Stored")
            << "},";
        offset += entry.stored.size();
        if (entry.path.ends_with(".html")) {
            const auto hashes = velmo::asset_pack::find_inline_hashes(read_file(entry.source));
            script_hashes.insert(hashes.scripts.begin(), hashes.scripts.end());
            style_hashes.insert(hashes.styles.begin(), hashes.styles.end());
        }
    }
    blob_size = offset;
    out << "}};\n\n"
        << hash_array("kScriptHashes", script_hashes) << hash_array("kStyleHashes", style_hashes)
        << "\n}  // namespace\n\n"
        << "std::span<const AssetIndexEntry> asset_index_entries() { return kEntries; }\n"
        << "std::span<const std::uint8_t> asset_blob() { return {velmo_asset_blob, " << blob_size
        << "u}; }\n"
        << "std::span<const std::string_view> inline_script_hashes() { return kScriptHashes; }\n"
        << "std::span<const std::string_view> inline_style_hashes() { return kStyleHashes; }\n\n"
        << "}  // namespace velmo::assets\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium failed to initialise");
        }
        const Options options = parse_options(argc, argv);
        std::vector<Entry> entries = list_entries(options);
        compress_all(entries, options.cache);
        std::string blob;
        for (const auto& entry : entries) {
            blob += entry.stored;
        }
        write_file(options.blob, blob);
        write_file(options.index, render_index(entries, options.blob));
        std::uint64_t total = 0;
        for (const auto& entry : entries) {
            total += entry.size;
        }
        std::cout << "asset table: " << entries.size() << " entries, " << total << " bytes, "
                  << blob.size() << " in the blob\n";
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "velmo_asset_pack: " << failure.what() << "\n";
        return 1;
    }
}
