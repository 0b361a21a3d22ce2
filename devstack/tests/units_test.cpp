// Pure rules of the stack, without a running server: profile names, loopback addresses,
// request-path safety, the image-process grammar and asset ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cdn.h"
#include "content_service.h"
#include "demo_content.h"
#include "stack_config.h"

namespace velmo::devstack {
namespace {

TEST(ProfileNames, ServesExactNamesAndOneLabelBelowDomains) {
    auto names = load_profile_names(std::string(VELMO_SOURCE_DIR) + "/config/local.json");
    struct Case {
        const char* host;
        bool served;
    };
    for (const auto& item : std::vector<Case>{{"api.velmo.test", true},
                                              {"CDN.VELMO.TEST", true},
                                              {"editor.oru-design.test", true},
                                              {"anything.oru-design.test", true},
                                              {"oru-design.test", true},
                                              {"a.b.oru-design.test", false},
                                              {"velmo.test", false},
                                              {"evil-velmo.test", false},
                                              {"api.velmo.test.evil.com", false},
                                              {"example.com", false},
                                              {"", false}}) {
        EXPECT_EQ(names.serves(item.host), item.served) << item.host;
    }
    auto certificate = names.certificate_names();
    EXPECT_NE(std::find(certificate.begin(), certificate.end(), "*.ys7.test"), certificate.end());
    // Named exactly too: the desktop host trusts the stack's certificate name by name.
    EXPECT_EQ(names.live_stream_host(), "hls.ys7cloud.test");
    EXPECT_NE(std::find(certificate.begin(), certificate.end(), "hls.ys7cloud.test"),
              certificate.end());
    EXPECT_EQ(names.proxy.port, 18443);
}

TEST(ProfileNames, RefusesANonLoopbackProxyAndNonTestNames) {
    auto directory = std::filesystem::temp_directory_path() / "velmo-devstack-profile-test";
    std::filesystem::create_directories(directory);
    std::ifstream in(std::string(VELMO_SOURCE_DIR) + "/config/local.json");
    auto profile = nlohmann::json::parse(in);
    auto write = [&](const nlohmann::json& value) {
        auto path = directory / "profile.json";
        std::ofstream(path) << value.dump();
        return path;
    };
    auto remote_proxy = profile;
    remote_proxy["proxy"] = "http://10.0.0.5:18443";
    EXPECT_THROW(load_profile_names(write(remote_proxy)), std::runtime_error);
    auto real_name = profile;
    real_name["cdnHost"] = "cdn.example.com";
    EXPECT_THROW(load_profile_names(write(real_name)), std::runtime_error);
    auto missing = profile;
    missing.erase("appApiOrigin");
    EXPECT_THROW(load_profile_names(write(missing)), std::runtime_error);
    std::filesystem::remove_all(directory);
}

TEST(LoopbackAddress, OnlyLoopbackHostsWithValidPorts) {
    EXPECT_TRUE(parse_loopback_address("127.0.0.1:4096"));
    EXPECT_TRUE(parse_loopback_address("localhost:0"));
    EXPECT_TRUE(parse_loopback_address("[::1]:8080"));
    for (const char* text : {"0.0.0.0:4096", "192.168.1.2:80", "127.0.0.1:65536",
                             "127.0.0.1:", "127.0.0.1:x", "4096", "127.evil.test:80"}) {
        EXPECT_FALSE(parse_loopback_address(text)) << text;
    }
}

TEST(RequestPaths, SafetyTable) {
    struct Case {
        std::string decoded;
        std::string raw;
        bool safe;
    };
    for (const auto& item :
         std::vector<Case>{{"/velmo/a/b.json", "/velmo/a/b.json?x=1", true},
                           {"/velmo/a/b.json", "/velmo/a/b.json?next=%2e%2e", true},
                           {"/velmo/../b.json", "/velmo/../b.json", false},
                           {"/velmo/./b.json", "/velmo/./b.json", false},
                           {"/velmo/../b.json", "/velmo/%2e%2e/b.json", false},
                           {"/velmo/a/b.json", "/velmo/a%2Fb.json", false},
                           {"/velmo/a\\b.json", "/velmo/a%5cb.json", false},
                           {std::string("/velmo/a\0b", 10), "/velmo/a%00b", false},
                           {"/velmo//b.json", "/velmo//b.json", false},
                           {"velmo/b.json", "velmo/b.json", false},
                           {"/velmo/", "/velmo/", false}}) {
        EXPECT_EQ(is_safe_request_path(item.decoded, item.raw), item.safe) << item.raw;
    }
}

TEST(OssProcess, GrammarAndLimits) {
    auto full =
        parse_oss_process("image/auto-orient,1/resize,m_fill,w_960,h_540/quality,q_82/format,webp");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 960);
    EXPECT_EQ(full->height, 540);
    EXPECT_EQ(full->mode, "fill");
    EXPECT_EQ(full->quality, 82);
    EXPECT_EQ(full->format, "webp");
    for (const char* bad :
         {"", "image/", "image/resize", "image/resize,m_lfit", "image/resize,w_4097",
          "image/resize,w_-1", "image/resize,m_stretch,w_10", "image/quality,q_0",
          "image/format,bmp", "image/auto-orient,2", "style/thumb", "image/crop,w_10"}) {
        EXPECT_FALSE(parse_oss_process(bad)) << bad;
    }
}

TEST(OssProcess, ResizesKeepRatioAndNeverEnlarge) {
    Image image{400, 300, std::vector<uint8_t>(400 * 300 * 3, 128)};
    struct Case {
        const char* process;
        int width;
        int height;
    };
    for (const auto& item : std::vector<Case>{{"image/resize,w_200", 200, 150},
                                              {"image/resize,h_150", 200, 150},
                                              {"image/resize,m_lfit,w_100,h_100", 100, 75},
                                              {"image/resize,m_fill,w_100,h_100", 100, 100},
                                              {"image/resize,m_pad,w_100,h_100", 100, 100},
                                              {"image/resize,w_800", 400, 300},
                                              {"image/resize,m_fill,w_800,h_800", 300, 300}}) {
        auto resized = apply_oss_resize(image, *parse_oss_process(item.process));
        EXPECT_EQ(resized.width, item.width) << item.process;
        EXPECT_EQ(resized.height, item.height) << item.process;
    }
}

TEST(AssetIds, VersionFourLowerCaseOnly) {
    EXPECT_TRUE(is_asset_id(uuid_from_name("anything")));
    EXPECT_TRUE(is_asset_id("0f8fad5b-d9cb-469f-a165-70867728950e"));
    for (const char* bad :
         {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-369f-a165-70867728950e",
          "0f8fad5b-d9cb-469f-c165-70867728950e", "0f8fad5bd9cb469fa16570867728950e",
          "0f8fad5b-d9cb-469f-a165-70867728950", "../../etc/passwd"}) {
        EXPECT_FALSE(is_asset_id(bad)) << bad;
    }
}

TEST(Pictures, SameSpecificationSameBytes) {
    auto spec =
        gallery_original_spec("vp000123", "木门 · 浅色系 · 实景 001", "门墙柜 · 木门", 320, 240);
    auto first = encode_jpeg(render_gallery_original(spec), kGalleryJpegQuality);
    auto second = encode_jpeg(render_picture(spec), kGalleryJpegQuality);
    EXPECT_EQ(first, second);  // cached scene and fresh render agree
    spec.title = "木门 · 浅色系 · 实景 002";
    EXPECT_NE(encode_jpeg(render_gallery_original(spec), kGalleryJpegQuality), first);
}

}  // namespace
}  // namespace velmo::devstack
