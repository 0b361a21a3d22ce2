// velmo-content-generator: writes the demo content of the brand, deterministically, from
// the source files in devstack/generator/sources.
//
//   velmo-content-generator --sources DIR --repository ROOT
//       [--public-content DIR]   the interface's built-in files (public/content)
//       [--hestral-module FILE]  src/content/velmoHestralProductCatalog.generated.ts
//       [--stack-data DIR]       the data folder velmo-devstack serves
//       [--cdn-host HOST] [--threads N]
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "demo_content.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces any file already at the path. A failed open leaves
// the stream in a failed state as well, so the single test after the output covers both opening
// and writing.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

// Arguments are read as name and value pairs. The exit status is 2 for a usage error, 1 when
// loading, generating or writing throws, and 0 otherwise.
int main(int argc, char** argv) {
    fs::path sources;
    fs::path repository = ".";
    fs::path public_content;
    fs::path module_file;
    fs::path stack_data;
    std::string cdn_host = "cdn.velmo.test";
    // hardware_concurrency may return 0 when the count is unknown, so the default is held at one
    // thread or more.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i + 1 < args.size() + 1; ++i) {
        if (i >= args.size()) {
            break;
        }
        const auto& arg = args[i];
        // Each option takes a value, so a name in last place is refused here, before it is even
        // compared with the known options.
        if (i + 1 >= args.size()) {
            std::cerr << "velmo-content-generator: " << arg << " needs a value\n";
            return 2;
        }
        // Steps onto the value, so that the loop's own increment lands on the next name: for
        // "--threads 4 --cdn-host h" the index goes 0, 1, then 2.
        const auto& value = args[++i];
        if (arg == "--sources") {
            sources = value;
        } else if (arg == "--repository") {
            repository = value;
        } else if (arg == "--public-content") {
            public_content = value;
        } else if (arg == "--hestral-module") {
            module_file = value;
        } else if (arg == "--stack-data") {
            stack_data = value;
        } else if (arg == "--cdn-host") {
            cdn_host = value;
        } else if (arg == "--threads") {
            // Zero and negative counts are raised to 1.
            threads = static_cast<unsigned>(std::max(1, std::stoi(value)));
        } else {
            std::cerr << "velmo-content-generator: unknown argument " << arg << '\n';
            return 2;
        }
    }
    if (sources.empty()) {
        std::cerr << "velmo-content-generator: --sources is required\n";
        return 2;
    }
    try {
        velmo::devstack::DemoContent content(velmo::devstack::load_sources(sources, repository),
                                             cdn_host, threads);
        // Both outputs come from one public_content() result, which is built only when at least
        // one of them was asked for.
        if (!public_content.empty() || !module_file.empty()) {
            auto files = content.public_content();
            if (!public_content.empty()) {
                for (const auto& file : files.files) {
                    write_file(public_content / file.path, file.bytes);
                }
            }
            if (!module_file.empty()) {
                write_file(module_file, files.hestral_module);
            }
        }
        // Independent of the outputs above: a run may ask for the stack data alone, or for
        // nothing, which still loads the sources.
        if (!stack_data.empty()) {
            content.write_stack_data(stack_data);
        }
    } catch (const std::exception& error) {
        std::cerr << "velmo-content-generator: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
