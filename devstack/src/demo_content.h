// The demo content of the brand: one deterministic model built from the source files in
// devstack/generator/sources, published twice: as the interface's built-in files
// (public/content and the product-line module) and as the data folder the stack serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pictures.h"

namespace velmo::devstack {

using ordered_json = nlohmann::ordered_json;

inline constexpr const char* kContentVersion = "2026-08-04-v1";
inline constexpr const char* kContentRoot = "/velmo/app-content/2026-08-04-v1";
inline constexpr const char* kHestralRoot = "/velmo/product-catalog/2026-08-14-hestral-v1/";

struct ContentSources {
    ordered_json products;
    ordered_json media;
    ordered_json documents;
    ordered_json brand;
    // Repository-relative path of each source file read, and its SHA-256.
    std::map<std::string, std::string> digests;
};

// Reads the four source files of `dir`; `repository_root` makes the digest keys relative.
ContentSources load_sources(const std::filesystem::path& dir,
                            const std::filesystem::path& repository_root);

struct GeneratedFile {
    std::string path;  // relative to the output folder
    std::string bytes;
};

struct PublicContent {
    std::vector<GeneratedFile> files;  // under public/content/
    std::string hestral_module;        // src/content/velmoHestralProductCatalog.generated.ts
};

// A gallery picture: the original's specification follows from the catalog item alone, so
// the stack can render exactly the bytes whose digest the catalog lists.
PictureSpec gallery_original_spec(const std::string& id, const std::string& title,
                                  const std::string& caption, int width, int height);
// Renders a gallery original (scenes are cached, since many pictures share one).
Image render_gallery_original(const PictureSpec& spec);
inline constexpr int kGalleryJpegQuality = 82;
inline constexpr int kGalleryDisplayEdge = 640;
inline constexpr int kGalleryThumbnailEdge = 320;

// Version-4 form (8-4-4-4-12, third group 4xxx, fourth 8/9/a/b) derived from a name.
std::string uuid_from_name(const std::string& name);

// A small PDF with one text page per entry of `pages` (ASCII text).
std::string make_pdf(const std::string& title, const std::vector<std::string>& pages);

class DemoContent {
  public:
    DemoContent(ContentSources sources, std::string cdn_host, unsigned threads);

    // The built-in files of the interface (renders the product-line pictures, whose digests
    // the module lists).
    PublicContent public_content();
    // Everything the stack serves, written below `data_dir` (cached pictures and catalogs).
    void write_stack_data(const std::filesystem::path& data_dir);

  private:
    struct HestralAsset {
        std::string path_display, path_thumbnail;
        std::string display_bytes, thumbnail_bytes;
        std::string display_sha, thumbnail_sha;
    };

    std::string cdn(const std::string& path) const { return "https://" + m_cdn_host + path; }
    // A picture the CDN draws on request; `brand_mark` false leaves out the corner wordmark (the
    // brand's own key visuals carry none).
    void register_picture(const std::string& path, const PictureSpec& spec,
                          const std::string& format, int quality, bool brand_mark = true);
    void build_products();
    void build_hestral();
    void build_documents();
    void build_videos();
    void build_legacy_cases();
    ordered_json build_gallery_catalog(const std::filesystem::path& data_dir);
    ordered_json build_case_video_catalog();
    ordered_json build_tutorials();
    ordered_json build_brand_module();
    ordered_json build_recordings();
    ordered_json remote_config() const;
    ordered_json generation_summary(const std::vector<std::string>& checks) const;
    std::vector<std::string> verify_checks() const;
    std::string hestral_module_text() const;

    ContentSources m_sources;
    std::string m_cdn_host;
    unsigned m_threads;
    bool m_built = false;
    ordered_json m_products_file;
    ordered_json m_hestral;  // {categories, products} with full assets
    std::vector<HestralAsset> m_hestral_assets;
    ordered_json m_documents_file;                    // public documents.json
    ordered_json m_documents_all;                     // every document (member template)
    std::map<std::string, ordered_json> m_manifests;  // path under content/ -> manifest
    ordered_json m_private_assets = ordered_json::object();
    ordered_json m_videos_file;
    ordered_json m_legacy_file;
    ordered_json m_pictures = ordered_json::object();         // CDN path -> picture spec
    std::vector<std::pair<std::string, std::string>> m_pdfs;  // data path -> bytes
};

}  // namespace velmo::devstack
