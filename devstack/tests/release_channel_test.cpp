// The host's updater against the stack's release channel, offer by offer: a newer signed package
// is installed; every other offer installs nothing and leaves the install folder byte for byte as
// it was, with no staging folder left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>

#include "stack_harness.h"
#include "updater/updater.h"

namespace velmo::devstack::testing {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, perms);
}

std::string version_slot(const std::string& version) {
    std::string slot = "velmo-version=" + version;
    slot.resize(64, '\0');
    return slot;
}

// A small client folder: the host executable carries its version slot as the real one does.
void make_client(const fs::path& folder) {
    fs::create_directories(folder / "web-extensions");
    write(folder / "velmo_desktop", "#!host\n" + version_slot("2.11.2") + "\nend\n",
          fs::perms(0755));
    write(folder / "web-extensions/libvelmo_web_extension.so", "extension", fs::perms(0755));
    write(folder / ".velmo-install", "velmo_desktop 2.11.2\n");
    fs::create_symlink("web-extensions/libvelmo_web_extension.so", folder / "extension");
}

// Every entry of a folder: type, permissions and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto name = item.path().lexically_relative(folder).string();
        const auto status = item.symlink_status();
        std::string value = std::to_string(static_cast<int>(status.type())) + ":" +
                            std::to_string(static_cast<int>(status.permissions())) + ":";
        if (item.is_symlink()) {
            value += fs::read_symlink(item.path()).string();
        } else if (item.is_regular_file()) {
            value += read(item.path());
        }
        entries[name] = value;
    }
    return entries;
}

class ReleaseChannel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_root =
            new fs::path(fs::temp_directory_path() / ("velmo-release-" + std::to_string(getpid())));
        fs::create_directories(*s_root / "release");
        fs::copy_file(fs::path(VELMO_DEVSTACK_RELEASE) / "release.key",
                      *s_root / "release/release.key");
        make_client(*s_root / "release/client");
        s_stack =
            new StackProcess(VELMO_DEVSTACK_DATA, {"--release", (*s_root / "release").string()});
    }
    static void TearDownTestSuite() {
        delete s_stack;
        std::error_code ignored;
        fs::remove_all(*s_root, ignored);
        delete s_root;
    }

    void SetUp() override {
        fs::remove_all(installed().parent_path());
        make_client(installed());
        m_before = snapshot(installed());
    }

    static fs::path installed() { return *s_root / "opt/velmo"; }

    static updater::UpdaterSettings settings() {
        auto key = updater::parse_minisign_public_key(
            read(fs::path(VELMO_DEVSTACK_RELEASE) / "release.pub"));
        EXPECT_TRUE(key) << key.error();
        return {
            .endpoint =
                "https://cdn.velmo.test/velmo/desktop/update/{{target}}/{{arch}}/"
                "{{current_version}}",
            .public_key = key.value(),
            .current_version = "2.11.2",
            .user_agent = "VELMO-Desktop-Updater/2.11.2",
            .network = {.proxy = s_stack->proxy(),
                        .test_authority_pem = read(fs::path(VELMO_DEVSTACK_TLS) / "ca.pem")},
            .install_folder = installed(),
            .work_folder = *s_root / "work",
            .privileged_install = nullptr,
        };
    }

    static void offer(const std::string& kind) {
        const auto answer = s_stack->control("update/offer", {{"offer", kind}});
        ASSERT_EQ(answer.status, 200) << answer.body;
    }

    // Nothing beside the install folder and nothing in it changed; no download left behind.
    void expect_untouched() const {
        EXPECT_EQ(snapshot(installed()), m_before);
        std::set<std::string> beside;
        for (const auto& item : fs::directory_iterator(installed().parent_path())) {
            beside.insert(item.path().filename().string());
        }
        EXPECT_EQ(beside, std::set<std::string>{"velmo"});
        EXPECT_TRUE(!fs::exists(*s_root / "work") || fs::is_empty(*s_root / "work"));
    }

    static fs::path* s_root;
    static StackProcess* s_stack;
    std::map<std::string, std::string> m_before;
};

fs::path* ReleaseChannel::s_root = nullptr;
StackProcess* ReleaseChannel::s_stack = nullptr;

constexpr std::chrono::milliseconds kTimeout{20000};

TEST_F(ReleaseChannel, NoOfferOrAnOfferNotNewerIsNoUpdate) {
    for (const char* kind : {"none", "equal", "v-equal", "lower"}) {
        offer(kind);
        const auto checked = updater::check_for_update(settings(), kTimeout);
        ASSERT_TRUE(checked) << kind << ": " << checked.error();
        EXPECT_FALSE(checked.value().has_value()) << kind;
    }
}

TEST_F(ReleaseChannel, AManifestWithoutAddressOrSignatureFailsTheCheck) {
    offer("missing-url");
    EXPECT_EQ(updater::check_for_update(settings(), kTimeout).error(),
              "the `url` field was not set on the updater response");
    offer("missing-signature");
    EXPECT_EQ(updater::check_for_update(settings(), kTimeout).error(),
              "the `signature` field was not set on the updater response");
}

struct Installable {
    const char* offer;
    bool declares_length;
};

class ReleaseChannelInstalls : public ReleaseChannel,
                               public ::testing::WithParamInterface<Installable> {};

TEST_P(ReleaseChannelInstalls, PutsTheNewerClientInPlace) {
    offer(GetParam().offer);
    const auto checked = updater::check_for_update(settings(), kTimeout);
    ASSERT_TRUE(checked && checked.value()) << (checked ? "no offer" : checked.error());
    EXPECT_EQ(checked.value()->version, "2.11.3");
    std::vector<std::string> events;
    std::optional<nlohmann::json> declared;
    std::uint64_t received = 0;
    const auto installed_update = updater::download_and_install(
        settings(), *checked.value(), kTimeout,
        [&](std::string_view event, const nlohmann::json& data) {
            if (events.empty() || events.back() != event) {
                events.emplace_back(event);
            }
            if (event == "Started") {
                declared = data.at("contentLength");
            } else if (event == "Progress") {
                received += data.at("chunkLength").get<std::uint64_t>();
            }
        });
    ASSERT_TRUE(installed_update) << installed_update.error();
    EXPECT_EQ(events, (std::vector<std::string>{"Started", "Progress", "Finished"}));
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->is_null(), !GetParam().declares_length);
    if (GetParam().declares_length) {
        EXPECT_EQ(declared->get<std::uint64_t>(), received);
    }
    const std::string host = read(installed() / "velmo_desktop");
    EXPECT_NE(host.find(version_slot("2.11.3")), std::string::npos);
    EXPECT_EQ(fs::read_symlink(installed() / "extension"),
              "web-extensions/libvelmo_web_extension.so");
    std::set<std::string> beside;
    for (const auto& item : fs::directory_iterator(installed().parent_path())) {
        beside.insert(item.path().filename().string());
    }
    EXPECT_EQ(beside, std::set<std::string>{"velmo"});
}

INSTANTIATE_TEST_SUITE_P(Offers, ReleaseChannelInstalls,
                         ::testing::Values(Installable{"newer", true},
                                           Installable{"platforms", true},
                                           Installable{"no-length", false}),
                         [](const auto& param_info) {
                             std::string name = param_info.param.offer;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

struct Refused {
    const char* offer;
    const char* error;  // the start of the error text
};

class ReleaseChannelRefuses : public ReleaseChannel,
                              public ::testing::WithParamInterface<Refused> {};

TEST_P(ReleaseChannelRefuses, InstallsNothingAndLeavesTheFolderAsItWas) {
    offer(GetParam().offer);
    const auto checked = updater::check_for_update(settings(), kTimeout);
    ASSERT_TRUE(checked && checked.value()) << (checked ? "no offer" : checked.error());
    const auto installed_update =
        updater::download_and_install(settings(), *checked.value(), kTimeout, [](auto, auto&) {});
    ASSERT_FALSE(installed_update);
    EXPECT_TRUE(installed_update.error().starts_with(GetParam().error)) << installed_update.error();
    expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Offers, ReleaseChannelRefuses,
    ::testing::Values(
        Refused{"tampered", "the package signature does not match the package"},
        Refused{"other-key", "the package was signed with another key"},
        Refused{"altered-comment", "the package signature's trusted comment was altered"},
        Refused{"replayed-older", "the package signature names another"},
        Refused{"escape-absolute", "the update package holds a path outside its folder"},
        Refused{"escape-dot-dot", "the update package holds a path outside its folder"},
        Refused{"escape-link", "the update package holds a link leading outside its folder"},
        Refused{"device", "the update package holds a device, pipe or socket"}),
    [](const auto& param_info) {
        std::string name = param_info.param.offer;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST_F(ReleaseChannel, ACopyThatWasNotInstalledIsNotUpdatedInPlace) {
    offer("newer");
    auto build_folder = settings();
    build_folder.install_folder.clear();
    const auto checked = updater::check_for_update(build_folder, kTimeout);
    ASSERT_TRUE(checked && checked.value());
    EXPECT_FALSE(updater::download_and_install(build_folder, *checked.value(), kTimeout,
                                               [](auto, auto&) {}));
    expect_untouched();
}

}  // namespace
}  // namespace velmo::devstack::testing
