// The content CDN: release catalogs with conditional requests, generated pictures (gallery
// originals whose digests the catalog lists, display and thumbnail variants, and
// "x-oss-process" resize/quality/format variants rendered on request), documents, videos and
// a streamed benchmark file. Only GET and HEAD; never anything outside the data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "http_util.h"
#include "pictures.h"

namespace velmo::devstack {

// One parsed "x-oss-process" value.
struct OssProcess {
    std::optional<int> width;
    std::optional<int> height;
    std::string mode = "lfit";
    std::optional<int> quality;
    std::string format;  // "", "jpg", "webp", "png"
};
// Parses "image/auto-orient,1/resize,m_lfit,w_960/quality,q_82/format,webp"; nullopt when
// the value breaks the grammar or its limits.
std::optional<OssProcess> parse_oss_process(std::string_view value);
Image apply_oss_resize(const Image& image, const OssProcess& process);

// A path is served only if it is a clean absolute path: no empty, "." or ".." segments, no
// NUL or backslash, and no encoded slash, backslash, dot or NUL in the raw request target.
bool is_safe_request_path(std::string_view decoded_path, std::string_view raw_target);

// A generated gallery catalog of 100,000 pictures for decoding benchmarks.
inline constexpr const char* kBenchGalleryCatalogPath =
    "/velmo/app-content/2026-08-04-v1/catalogs/bench/VelmoCaseGalleryCatalog-100000.json";
inline constexpr int kBenchGalleryItems = 100000;
// A public PDF address whose body is an HTML page (labelled application/pdf).
inline constexpr const char* kHtmlPdfPath =
    "/velmo/app-content/media/public/documents/network-sign-in.pdf";

class Cdn {
  public:
    using LogLine = std::function<void(const std::string&)>;
    Cdn(std::filesystem::path data_dir, LogLine log);

    void handle(const httplib::Request& req, httplib::Response& res);
    // Tests only: "cdn/replace {path, content, contentType?}" serves that body for the path
    // (a JSON value other than a string is serialised) until "cdn/restore {path?}" or a reset.
    void register_controls(Router& control);
    void reset();

  private:
    struct GalleryItem {
        std::string title;
        std::string caption;
        int width = 0;
        int height = 0;
    };
    struct Rendered {
        std::string bytes;
        std::string content_type;
    };

    struct Replacement {
        std::string body;
        std::string content_type;
    };

    bool serve_replacement(const httplib::Request& req, httplib::Response& res);
    bool serve_gallery(const httplib::Request& req, httplib::Response& res);
    bool serve_registered_picture(const httplib::Request& req, httplib::Response& res);
    bool serve_static(const httplib::Request& req, httplib::Response& res);
    bool serve_video(const httplib::Request& req, httplib::Response& res);
    bool serve_benchmark(const httplib::Request& req, httplib::Response& res);
    bool serve_generated_media(const httplib::Request& req, httplib::Response& res);
    bool serve_bench_catalog(const httplib::Request& req, httplib::Response& res);
    bool serve_html_pdf(const httplib::Request& req, httplib::Response& res);
    void send_picture(const httplib::Request& req, httplib::Response& res, const std::string& key,
                      const std::function<Image()>& render, const std::string& format, int quality);
    void send_bytes(const httplib::Request& req, httplib::Response& res, std::string bytes,
                    const std::string& content_type, const std::string& cache_control);
    std::optional<Rendered> cached(const std::string& key);
    void remember(const std::string& key, const Rendered& value);

    std::filesystem::path m_data_dir;
    LogLine m_log;
    int64_t m_published_at = 0;
    std::unordered_map<std::string, GalleryItem> m_gallery;
    nlohmann::json m_pictures;
    std::map<std::string, bool> m_portrait_videos;  // case video path -> portrait
    std::mutex m_cache_mutex;
    std::list<std::pair<std::string, Rendered>> m_cache;
    size_t m_cache_bytes = 0;
    std::once_flag m_bench_catalog_once;
    std::string m_bench_catalog;
    std::mutex m_replacements_mutex;
    std::map<std::string, Replacement> m_replacements;
};

}  // namespace velmo::devstack
