// velmo-update-helper: installs a downloaded update into the folder this helper belongs to, for a
// client whose user may not change that folder. The client starts it through the system's
// privilege prompt with an argument list:
//
//   velmo-update-helper install PACKAGE SIGNATURE VERSION INSTALL_FOLDER
//
// It trusts nothing the client checked: it copies the package into a folder of its own while
// checking the signature against the release key built into it, refuses a version that is not
// newer than its own, and only then unpacks and swaps.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/version_stamp.h"
#include "updater/updater.h"

namespace {

int fail(std::string_view message) {
    std::fprintf(stderr, "velmo-update-helper: %.*s\n", static_cast<int>(message.size()),
                 message.data());
    return 1;
}

std::filesystem::path own_folder() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmo;
    if (argc != 6 || std::string_view(argv[1]) != "install") {
        return fail("usage: velmo-update-helper install PACKAGE SIGNATURE VERSION INSTALL_FOLDER");
    }
    const std::filesystem::path package = argv[2];
    const std::filesystem::path signature = argv[3];
    const std::string_view version = argv[4];
    const std::filesystem::path install_folder = argv[5];
    std::error_code error;
    const auto folder = std::filesystem::canonical(install_folder, error);
    if (error || folder != own_folder() ||
        !std::filesystem::is_regular_file(folder / updater::kInstallMarker, error)) {
        return fail("the install folder is not this helper's own client");
    }
    const auto key = updater::built_in_release_key();
    if (!key) {
        return fail(key.error());
    }
    std::string pattern = (folder.parent_path() / ".velmo-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail("no folder for the package beside the client");
    }
    const std::filesystem::path copy_folder = pattern;
    const auto copy = copy_folder / package.filename();
    int status = 0;
    if (auto copied = updater::copy_verified_package(package, signature, copy, version, key.value(),
                                                     config::running_version());
        !copied) {
        status = fail(copied.error());
    } else if (auto installed = updater::install_package(copy, folder); !installed) {
        status = fail(installed.message);
    }
    std::filesystem::remove_all(copy_folder, error);
    return status;
}
