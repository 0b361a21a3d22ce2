/*
 * Answers GET and HEAD requests under /velmo/ with pictures rendered on demand, stored files,
 * video clips, catalogs and benchmark bytes. The constructor loads the lookup tables; handle then
 * checks the path and tries the serve_ methods in a fixed order until one returns true. Pictures
 * go through send_picture, which reads the x-oss-process parameter, looks in the shared cache and
 * on a miss renders, resizes, encodes and stores the result. Bodies held in memory leave through
 * send_bytes, which adds the validators and decides on 304; the benchmark stream bypasses it. The
 * cache has its own mutex, which is not held while a picture renders.
 */
#include "cdn.h"

#include <webp/decode.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "demo_content.h"

namespace velmo::devstack {
namespace fs = std::filesystem;

namespace {

// 96 MiB, counted over the encoded bytes only; keys and list nodes are not included.
constexpr size_t kVariantCacheBytes = 96 * 1024 * 1024;
// 1 GiB, inclusive: a benchmark request for exactly this size is still served.
constexpr uint64_t kMaxBenchmarkBytes = 1ULL << 30;
// 31536000 seconds is 365 days, and immutable tells clients not to revalidate in that time. Use it
// only for addresses whose bytes do not change; the JSON catalogs get no-cache instead.
constexpr const char* kImmutable = "public, max-age=31536000, immutable";

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string. Binary
// mode keeps the bytes exact, which pictures, videos and digests depend on.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        // The cast to unsigned char is required: std::tolower is undefined for negative values,
        // and bytes of UTF-8 text can be negative as plain char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The whole text must be a number: "12px", "+5", an empty string and a value too large for int all
// give nullopt. "-3" does parse, so callers check the range themselves.
std::optional<int> parse_int(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Must agree with encode below: both treat every format other than webp and png as JPEG, so the
// header matches the bytes.
std::string content_type_for(std::string_view format) {
    if (format == "webp") {
        return "image/webp";
    }
    if (format == "png") {
        return "image/png";
    }
    return "image/jpeg";
}

std::string extension_of(std::string_view path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a directory, so "/a.b/c" has no extension, while
    // "/a/c.MP4" gives "mp4".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return {};
    }
    return lower(path.substr(dot + 1));
}

std::string static_content_type(std::string_view path) {
    auto extension = extension_of(path);
    if (extension == "json") {
        return "application/json; charset=utf-8";
    }
    if (extension == "webp") {
        return "image/webp";
    }
    if (extension == "jpg" || extension == "jpeg") {
        return "image/jpeg";
    }
    if (extension == "png") {
        return "image/png";
    }
    if (extension == "pdf") {
        return "application/pdf";
    }
    if (extension == "mp4") {
        return "video/mp4";
    }
    if (extension == "webm") {
        return "video/webm";
    }
    return "application/octet-stream";
}

std::string encode(const Image& image, std::string_view format, int quality) {
    if (format == "webp") {
        return encode_webp(image, quality);
    }
    if (format == "png") {
        return encode_png(image);
    }
    return encode_jpeg(image, quality);
}

// A schema-2 gallery catalog of `item_count` pictures in a tree of 2,000 categories (the root,
// eight rooms, then three levels), deterministic, for decoding benchmarks. Its pictures are not
// served; the digests are stand-ins of the right form.
std::string bench_gallery_catalog(int item_count) {
    // With 2,000 categories and eight children each, index 0 is the root, 1 to 8 are the rooms, 9
    // to 72 the next level, 73 to 584 the one after, and 585 to 1999 the deepest.
    constexpr int kCategories = 2000;
    constexpr int kRooms = 8;
    const std::string root = "velmo-picture-root";
    auto category_id = [&](int index) {
        return index == 0 ? root : "bench-category-" + std::to_string(index);
    };
    // Category i > 0 has parent (i - 1) / kRooms: the rooms hang on the root, the rest below them.
    auto parent_of = [](int index) { return (index - 1) / kRooms; };
    std::vector<int> depth(kCategories, 0);
    // One forward pass is enough because a parent always has a smaller index than its child.
    // Category 9 has parent (9 - 1) / 8 = 1, whose depth of 1 is already set, so it gets depth 2.
    for (int index = 1; index < kCategories; ++index) {
        depth[static_cast<size_t>(index)] = depth[static_cast<size_t>(parent_of(index))] + 1;
    }
    std::string text;
    // A size estimate that spares repeated reallocation while the text grows; the text may still
    // exceed it without harm.
    text.reserve(static_cast<size_t>(item_count) * 700 + kCategories * 300);
    text += R"({"schemaVersion":2,"catalogVersion":"bench-)" + std::to_string(item_count) +
            R"(","brand":"VELMO","rootCategoryId":")" + root + R"(","featuredCategoryIds":[)";
    for (int room = 1; room <= kRooms; ++room) {
        text += (room > 1 ? ",\"" : "\"") + category_id(room) + "\"";
    }
    text += R"(],"source":{"system":"velmo-devstack","branch":"bench","categoryCount":)" +
            std::to_string(kCategories) + R"(,"imageCount":)" + std::to_string(item_count) +
            R"(},"categories":[)";
    for (int index = 0; index < kCategories; ++index) {
        // The first child of a category is index * 8 + 1. For 249 that is 1993, which exists; for
        // 250 it is 2001, past the end, so 250 is the first leaf.
        bool leaf = index * kRooms + 1 >= kCategories;
        text += index > 0 ? "," : "";
        text += R"({"id":")" + category_id(index) + R"(","parentId":)" +
                (index == 0 ? std::string("null") : "\"" + category_id(parent_of(index)) + "\"") +
                R"(,"title":")" +
                (index == 0 ? std::string("全部图片") : "分类 " + std::to_string(index)) +
                R"(","path":["全部图片"],"depth":)" +
                std::to_string(depth[static_cast<size_t>(index)]) + R"(,"sortOrder":)" +
                std::to_string(index) + R"(,"sourceOrder":)" + std::to_string(index) +
                R"(,"directCount":50,"totalCount":400,"isLeaf":)" + (leaf ? "true" : "false") +
                R"(,"iconKey":""})";
    }
    text += R"(],"items":[)";
    const std::string cdn = "https://cdn.velmo.test/velmo/picture-gallery/";
    for (int index = 0; index < item_count; ++index) {
        auto id = "bench-" + std::to_string(index);
        // Spreads the pictures over categories 1 to 1999 in turn and never uses the root: index
        // 1998 lands in category 1999 and index 1999 is back at category 1.
        auto category = category_id(1 + index % (kCategories - 1));
        text += index > 0 ? "," : "";
        text += R"({"id":")" + id + R"(","categoryId":")" + category +
                R"(","title":"维尔墨 全屋定制 案例 )" + std::to_string(index) +
                R"(","sourceTitle":"","breadcrumb":["全部图片","客厅","护墙板"],"sortOrder":)" +
                std::to_string(index % 100000) + R"(,"sourceOrder":)" +
                std::to_string(index % 100000) +
                R"(,"pixelWidth":4032,"pixelHeight":3024,"displayWidth":640,"displayHeight":480,)"
                R"("thumbnailWidth":320,"thumbnailHeight":240,"thumbnailUrl":")" +
                cdn + "thumbnails/" + id + R"(.webp","displayUrl":")" + cdn + "display/" + id +
                R"(.webp","originalUrl":")" + cdn + "originals/" + id + R"(.jpg","sha256":")" +
                sha256_hex(id) + R"(","sourceId":")" + std::to_string(index) + "\"}";
    }
    text += "]}";
    return text;
}

}  // namespace

// Needs both forms of the address: the decoded path shows the segments as the file system will see
// them, the raw target shows how they were written. handle calls this before anything else because
// serve_static joins the path to a directory.
bool is_safe_request_path(std::string_view decoded_path, std::string_view raw_target) {
    if (decoded_path.empty() || decoded_path.front() != '/') {
        return false;
    }
    // A NUL would cut the name short in C file functions, and a backslash separates directories on
    // Windows.
    if (decoded_path.find('\0') != std::string_view::npos ||
        decoded_path.find('\\') != std::string_view::npos) {
        return false;
    }
    // Only the part before the query is checked, so these escapes may appear in parameters.
    // Lowering the case lets one spelling cover both %2F and %2f. An escaped dot is refused even
    // inside a plain file name.
    auto raw_path = lower(raw_target.substr(0, raw_target.find('?')));
    for (const char* encoded : {"%00", "%2f", "%5c", "%2e"}) {
        if (raw_path.find(encoded) != std::string::npos) {
            return false;
        }
    }
    for (auto segment : split_path(decoded_path)) {
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
    }
    return true;
}

// Turns a value such as "image/resize,m_fill,w_400/quality,q_80" into settings: mode fill, width
// 400, quality 80. One unknown operation or bad argument rejects the whole value. The order of
// operations is not kept, and a repeated setting overwrites the earlier one.
std::optional<OssProcess> parse_oss_process(std::string_view value) {
    if (!value.starts_with("image/")) {
        return std::nullopt;
    }
    value.remove_prefix(6);
    OssProcess process;
    auto operations = split_path(value);
    for (auto operation : operations) {
        auto comma = operation.find(',');
        auto name = operation.substr(0, comma);
        std::vector<std::string_view> args;
        auto rest =
            comma == std::string_view::npos ? std::string_view() : operation.substr(comma + 1);
        // Splits the arguments at commas. A trailing comma adds nothing, but two in a row give an
        // empty argument, which the resize checks below refuse.
        while (!rest.empty()) {
            auto next = rest.find(',');
            args.push_back(rest.substr(0, next));
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        }
        // Checked for form only: nothing is stored, so it has no effect on the picture.
        if (name == "auto-orient") {
            if (args.size() != 1 || (args[0] != "0" && args[0] != "1")) {
                return std::nullopt;
            }
        } else if (name == "resize") {
            for (auto arg : args) {
                // Each argument is one letter, an underscore and at least one character, as in
                // "w_1"; this check makes the fixed offsets below valid.
                if (arg.size() < 3 || arg[1] != '_') {
                    return std::nullopt;
                }
                auto key = arg.substr(0, 1);
                auto text = arg.substr(2);
                if (key == "m") {
                    if (text != "lfit" && text != "mfit" && text != "fill" && text != "pad" &&
                        text != "fixed") {
                        return std::nullopt;
                    }
                    process.mode = std::string(text);
                    continue;
                }
                auto number = parse_int(text);
                // The upper limit bounds how large an output a request can ask for, since pad
                // allocates the full box.
                if (!number || *number < 1 || *number > 4096) {
                    return std::nullopt;
                }
                if (key == "w") {
                    process.width = *number;
                } else if (key == "h") {
                    process.height = *number;
                } else {
                    return std::nullopt;
                }
            }
            // A mode alone is not enough. A size set by an earlier resize in the same value does
            // count.
            if (!process.width && !process.height) {
                return std::nullopt;
            }
        } else if (name == "quality") {
            if (args.size() != 1 || !args[0].starts_with("q_")) {
                return std::nullopt;
            }
            auto number = parse_int(args[0].substr(2));
            if (!number || *number < 1 || *number > 100) {
                return std::nullopt;
            }
            process.quality = *number;
        } else if (name == "format") {
            if (args.size() != 1) {
                return std::nullopt;
            }
            std::string format = lower(args[0]);
            // jpeg and jpg become one name, so the later comparisons need to know only one
            // spelling.
            if (format == "jpeg") {
                format = "jpg";
            }
            if (format != "jpg" && format != "webp" && format != "png") {
                return std::nullopt;
            }
            process.format = format;
        } else {
            return std::nullopt;
        }
    }
    return process;
}

// Scales by the parsed mode and returns the picture unchanged when no size was given, as when the
// request sets only quality or format.
Image apply_oss_resize(const Image& image, const OssProcess& process) {
    if (!process.width && !process.height) {
        return image;
    }
    double ratio = static_cast<double>(image.width) / image.height;
    int w = process.width.value_or(static_cast<int>(std::lround(*process.height * ratio)));
    int h = process.height.value_or(static_cast<int>(std::lround(*process.width / ratio)));
    // Both sides of the box shrink by one factor, so its shape is kept. An 800x600 picture with a
    // 1600x600 box gives min(1, 0.5, 1) = 0.5, and so an 800x300 result.
    if (process.mode == "fill" || process.mode == "fixed") {
        // Like the image service, never enlarge: a larger box is scaled down to the picture.
        double shrink = std::min(
            {1.0, static_cast<double>(image.width) / w, static_cast<double>(image.height) / h});
        // Truncation could turn a very thin box into zero pixels, hence the minimum of 1 on each
        // side.
        return resize_to_fill(image, std::max(1, static_cast<int>(w * shrink)),
                              std::max(1, static_cast<int>(h * shrink)));
    }
    if (process.mode == "mfit") {
        // The larger factor makes the picture cover the box, with one side possibly beyond it. A
        // 4000x2000 picture and a 1000x1000 box give 0.25 and 0.5, so the result is 2000x1000. The
        // cap at 1 prevents enlarging.
        double factor =
            std::max(static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
        factor = std::min(factor, 1.0);
        return resize_to_fit(image, static_cast<int>(image.width * factor),
                             static_cast<int>(image.height * factor));
    }
    Image fitted = resize_to_fit(image, w, h);
    // Any mode not handled above ends here as a plain fit. Padding is skipped when the fitted
    // picture already fills the box exactly.
    if (process.mode != "pad" || (fitted.width == w && fitted.height == h)) {
        return fitted;
    }
    // Three bytes per pixel, all 255, so the border is white.
    Image padded{w, h,
                 std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 255)};
    int ox = (w - fitted.width) / 2;
    int oy = (h - fitted.height) / 2;
    // Copies row by row because the two pictures have different row lengths. A fitted 200x100
    // picture in a 200x200 box has ox 0 and oy 50, so its row 0 goes to row 50. The bounds on y
    // and on the row width keep the copy inside the padded picture.
    for (int y = 0; y < fitted.height && y + oy < h; ++y) {
        std::copy_n(
            fitted.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(fitted.width) * 3,
            static_cast<size_t>(std::min(fitted.width, w - ox)) * 3,
            padded.rgb.data() +
                (static_cast<size_t>(y + oy) * static_cast<size_t>(w) + static_cast<size_t>(ox)) *
                    3);
    }
    return padded;
}

// Only stack-data.json is required, and its absence throws. The other files default to an empty
// object, so their handlers simply find nothing; malformed JSON in any of them still throws. The
// tables are filled here and only read by the handlers below.
Cdn::Cdn(fs::path data_dir, LogLine log) : m_data_dir(std::move(data_dir)), m_log(std::move(log)) {
    auto summary = read_file(m_data_dir / "stack-data.json");
    if (!summary) {
        throw std::runtime_error("no generated data in " + m_data_dir.string() +
                                 " (build the velmo_devstack_data target)");
    }
    // Milliseconds become seconds, the resolution of HTTP dates. Without this the
    // If-Modified-Since comparison in send_bytes would mix units.
    m_published_at = nlohmann::json::parse(*summary).at("publishedAt").get<int64_t>() / 1000;
    m_pictures = nlohmann::json::parse(read_file(m_data_dir / "pictures.json").value_or("{}"));
    // The first character is dropped before joining: a path that began with a slash would replace
    // m_data_dir instead of extending it.
    auto catalog_path = m_data_dir / "cdn" / std::string(kContentRoot).substr(1) / "catalogs";
    auto gallery = nlohmann::json::parse(
        read_file(catalog_path / "VelmoCaseGalleryCatalog.json").value_or("{}"));
    for (const auto& item : gallery.value("items", nlohmann::json::array())) {
        std::string caption;
        for (const auto& part : item.at("breadcrumb")) {
            // Joins the breadcrumb into one line, for example "全部图片 · 客厅".
            caption += (caption.empty() ? "" : " · ") + part.get<std::string>();
        }
        // emplace keeps the first entry if an id occurs twice.
        m_gallery.emplace(
            item.at("id").get<std::string>(),
            GalleryItem{item.at("title"), caption, item.at("pixelWidth"), item.at("pixelHeight")});
    }
    auto videos = nlohmann::json::parse(
        read_file(catalog_path / "VelmoCaseVideoCatalog.json").value_or("{}"));
    for (const auto& video : videos.value("videos", nlohmann::json::array())) {
        auto url = video.at("videoUrl").get<std::string>();
        // Drops scheme and host so the key can be compared with a request path. A URL without
        // "/velmo/" makes substr throw, and construction fails.
        auto path = url.substr(url.find("/velmo/"));
        m_portrait_videos[path] =
            video.at("pixelWidth").get<int>() < video.at("pixelHeight").get<int>();
    }
}

// Finds a variant by a linear search and moves it to the front, which keeps the list ordered by
// last use. The result is a copy, so it stays valid after the lock is released even if the entry
// is evicted.
std::optional<Cdn::Rendered> Cdn::cached(const std::string& key) {
    std::lock_guard lock(m_cache_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == key) {
            // splice relinks the node without copying it, so the iterator is still good for the
            // return below.
            m_cache.splice(m_cache.begin(), m_cache, it);
            return it->second;
        }
    }
    return std::nullopt;
}

// Adds at the front and evicts from the back, the least recently used end, until the total fits.
// An entry larger than the whole limit evicts everything including itself; the caller still has
// its own copy to send.
void Cdn::remember(const std::string& key, const Rendered& value) {
    std::lock_guard lock(m_cache_mutex);
    m_cache.emplace_front(key, value);
    // Must grow and shrink by the same measure as the eviction loop, or the total would drift from
    // what the list holds.
    m_cache_bytes += value.bytes.size();
    while (m_cache_bytes > kVariantCacheBytes && !m_cache.empty()) {
        m_cache_bytes -= m_cache.back().second.bytes.size();
        m_cache.pop_back();
    }
}

void Cdn::send_bytes(const httplib::Request& req, httplib::Response& res, std::string bytes,
                     const std::string& content_type, const std::string& cache_control) {
    // The tag is taken from the content, 32 hex digits or 128 bits of the digest, so equal bytes
    // get an equal tag even after a restart.
    std::string etag = "\"" + sha256_hex(bytes).substr(0, 32) + "\"";
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", http_date(m_published_at));
    res.set_header("Cache-Control", cache_control);
    res.set_header("Accept-Ranges", "bytes");
    bool not_modified = false;
    // If-None-Match decides alone when present, and the date is then ignored, as HTTP requires. An
    // unparsable date counts as modified and sends the full body.
    if (req.has_header("If-None-Match")) {
        not_modified = if_none_match_hits(req, etag);
    } else if (req.has_header("If-Modified-Since")) {
        auto since = parse_http_date(req.get_header_value("If-Modified-Since"));
        not_modified = since && *since >= m_published_at;
    }
    // The validators and cache headers are already set at this point, so the 304 carries them too.
    if (not_modified) {
        res.status = 304;
        return;
    }
    // With a Range header the status is left to the server library: 206 or 416.
    if (req.ranges.empty()) {
        res.status = 200;
    }
    res.set_content(std::move(bytes), content_type);
}

// The key names the source picture, and render is called only on a miss, within this call, so it
// may capture the caller's locals by reference. Format and quality are defaults that the request's
// parameters can override.
void Cdn::send_picture(const httplib::Request& req, httplib::Response& res, const std::string& key,
                       const std::function<Image()>& render, const std::string& format,
                       int quality) {
    std::string variant_key = key;
    std::string out_format = format;
    int out_quality = quality;
    std::optional<OssProcess> process;
    if (req.has_param("x-oss-process")) {
        process = parse_oss_process(req.get_param_value("x-oss-process"));
        // Refused before the cache lookup and before any rendering.
        if (!process) {
            send_error(res, 400, "invalid_image_process", "图片处理参数无效");
            return;
        }
        // The raw parameter text is part of the key, so two spellings of the same operations are
        // cached separately.
        variant_key += "?" + req.get_param_value("x-oss-process");
        if (!process->format.empty()) {
            out_format = process->format;
        }
        out_quality = process->quality.value_or(quality);
    }
    // Lookup and insertion lock separately, with the slow rendering between them unlocked. Two
    // requests that miss at the same time may both render the same variant.
    auto hit = cached(variant_key);
    if (!hit) {
        Image image = render();
        if (process) {
            image = apply_oss_resize(image, *process);
        }
        hit = Rendered{encode(image, out_format, out_quality), content_type_for(out_format)};
        remember(variant_key, *hit);
    }
    send_bytes(req, res, hit->bytes, hit->content_type, kImmutable);
}

// Splits "/velmo/picture-gallery/originals/a1.jpg" into kind "originals", id "a1" and extension
// "jpg". An unknown id or a mismatched kind and extension returns false, so later handlers can
// still try the path.
bool Cdn::serve_gallery(const httplib::Request& req, httplib::Response& res) {
    static constexpr std::string_view kPrefix = "/velmo/picture-gallery/";
    if (!req.path.starts_with(kPrefix)) {
        return false;
    }
    auto rest = std::string_view(req.path).substr(kPrefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    auto kind = rest.substr(0, slash);
    auto file = rest.substr(slash + 1);
    auto dot = file.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    auto found = m_gallery.find(std::string(file.substr(0, dot)));
    auto extension = file.substr(dot + 1);
    if (found == m_gallery.end()) {
        return false;
    }
    const auto item = found->second;
    const std::string id(file.substr(0, dot));
    // Drawing the original is delayed until a cache miss needs it. The display and thumbnail
    // versions start from this same full-size picture and scale it down.
    auto original = [item, id] {
        return render_gallery_original(
            gallery_original_spec(id, item.title, item.caption, item.width, item.height));
    };
    if (kind == "originals" && extension == "jpg") {
        if (!req.has_param("x-oss-process")) {
            // The original itself: exactly the bytes whose digest the catalog lists.
            auto hit = cached(req.path);
            if (!hit) {
                hit = Rendered{encode_jpeg(original(), kGalleryJpegQuality), "image/jpeg"};
                remember(req.path, *hit);
            }
            send_bytes(req, res, hit->bytes, hit->content_type, kImmutable);
            return true;
        }
        send_picture(req, res, req.path, original, "jpg", kGalleryJpegQuality);
        return true;
    }
    if ((kind == "display" || kind == "thumbnails") && extension == "webp") {
        // For these two kinds an x-oss-process resize works on the already reduced picture, not on
        // the original.
        int edge = kind == "display" ? kGalleryDisplayEdge : kGalleryThumbnailEdge;
        send_picture(
            req, res, req.path, [original, edge] { return resize_to_fit(original(), edge, edge); },
            "webp", kind == "display" ? 84 : 76);
        return true;
    }
    return false;
}

// Serves pictures described by a record in pictures.json, keyed by the full request path. The
// record holds the seed and the rest of the drawing spec, so the picture is rendered from it and
// not read from a file.
bool Cdn::serve_registered_picture(const httplib::Request& req, httplib::Response& res) {
    auto found = m_pictures.find(req.path);
    if (found == m_pictures.end()) {
        return false;
    }
    const auto& record = *found;
    PictureSpec spec;
    spec.seed = record.at("seed").get<uint64_t>();
    spec.material = material_from_name(record.at("material").get<std::string>());
    spec.composition = composition_from_name(record.at("composition").get<std::string>());
    spec.width = record.at("width");
    spec.height = record.at("height");
    spec.title = record.at("title");
    spec.caption = record.at("caption");
    send_picture(
        req, res, req.path, [spec] { return render_picture(spec); }, record.at("format"),
        record.at("quality"));
    return true;
}

bool Cdn::serve_static(const httplib::Request& req, httplib::Response& res) {
    // The leading slash must go, since joining an absolute path would discard the data directory.
    // This relies on the path check at the start of handle.
    auto path = m_data_dir / "cdn" / req.path.substr(1);
    std::error_code error;
    // The error_code form reports a missing or unreadable path as false instead of throwing.
    if (!fs::is_regular_file(path, error)) {
        return false;
    }
    auto bytes = read_file(path);
    if (!bytes) {
        return false;
    }
    auto type = static_content_type(req.path);
    // Only stored WebP files can be transformed; for other types the parameter is ignored and the
    // file goes out as it is.
    if (type == "image/webp" && req.has_param("x-oss-process")) {
        send_picture(
            req, res, req.path,
            [&bytes] {
                int width = 0;
                int height = 0;
                // libwebp allocates the pixel buffer, so it is copied into the Image and released
                // with WebPFree. Width and height are filled in by the decoder.
                uint8_t* rgb = WebPDecodeRGB(reinterpret_cast<const uint8_t*>(bytes->data()),
                                             bytes->size(), &width, &height);
                if (rgb == nullptr) {
                    throw std::runtime_error("stored WebP picture does not decode");
                }
                Image image{width, height,
                            std::vector<uint8_t>(rgb, rgb + static_cast<size_t>(width) *
                                                                static_cast<size_t>(height) * 3)};
                WebPFree(rgb);
                return image;
            },
            "webp", 82);
        return true;
    }
    // Catalogs keep their address when their content changes, so clients must revalidate them, and
    // the ETag makes that cheap.
    bool is_catalog = type.starts_with("application/json");
    send_bytes(req, res, std::move(*bytes), type, is_catalog ? "no-cache" : kImmutable);
    return true;
}

bool Cdn::serve_video(const httplib::Request& req, httplib::Response& res) {
    auto extension = extension_of(req.path);
    if (extension != "mp4" && extension != "webm") {
        return false;
    }
    if (!req.path.starts_with("/velmo/videos/") &&
        !req.path.starts_with("/velmo/app-content/media/public/")) {
        return false;
    }
    // Both encodings of a video reduce to the .mp4 name, so they share one catalog entry and one
    // hash, and therefore the same orientation and clip.
    std::string base = req.path.substr(0, req.path.size() - extension.size() - 1) + ".mp4";
    bool portrait = req.path.starts_with("/velmo/videos/cases/") ||
                    req.path.starts_with("/velmo/app-content/media/public/factory/");
    // The folder gives only a first guess; the dimensions listed in the catalog override it.
    if (auto found = m_portrait_videos.find(base); found != m_portrait_videos.end()) {
        portrait = found->second;
    }
    // Maps each address to clip 1, 2 or 3. With a remainder of 2, a portrait .webm request reads
    // "portrait-3.webm".
    int clip = static_cast<int>(stable_hash(base) % 3) + 1;
    auto file = m_data_dir / "media" /
                ((portrait ? "portrait-" : "landscape-") + std::to_string(clip) + "." + extension);
    auto bytes = read_file(file);
    if (!bytes) {
        // Returns true because the request has been answered, although with an error; false would
        // let handle send a second answer.
        send_error(res, 404, "not_found", "视频文件尚未生成");
        return true;
    }
    send_bytes(req, res, std::move(*bytes), extension == "mp4" ? "video/mp4" : "video/webm",
               kImmutable);
    return true;
}

bool Cdn::serve_benchmark(const httplib::Request& req, httplib::Response& res) {
    static constexpr std::string_view kPrefix = "/velmo/app-content/media/public/bench/bytes-";
    if (!req.path.starts_with(kPrefix) || !req.path.ends_with(".bin")) {
        return false;
    }
    // What is left between the prefix and ".bin" must be a whole decimal number, so
    // "bytes-1024.bin" asks for 1,024 bytes. Zero, an overflow or stray characters give 404.
    auto number = std::string_view(req.path).substr(kPrefix.size());
    number.remove_suffix(4);
    uint64_t size = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), size);
    if (error != std::errc{} || end != number.data() + number.size() || size == 0 ||
        size > kMaxBenchmarkBytes) {
        send_error(res, 404, "not_found", "请求的资源不存在");
        return true;
    }
    // Generated bytes, streamed: the file never exists anywhere.
    res.set_header("Cache-Control", "no-store");
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Built once, on first use, and shared by all requests;
                                 // initialization of a local static is thread-safe in C++.
                                 static const std::string block = [] {
                                     std::string text(64 * 1024, '\0');
                                     for (size_t i = 0; i < text.size(); ++i) {
                                         text[i] = static_cast<char>((i * 131 + 7) & 0xff);
                                     }
                                     return text;
                                 }();
                                 // The byte at a position depends only on its offset, so a resumed
                                 // or ranged download matches a full one. At offset 65,530 with
                                 // 100 bytes wanted, start is 65,530 and count is 6; the library
                                 // then calls again for the rest.
                                 size_t start = offset % block.size();
                                 size_t count = std::min(length, block.size() - start);
                                 return sink.write(block.data() + start, count);
                             });
    return true;
}

bool Cdn::serve_bench_catalog(const httplib::Request& req, httplib::Response& res) {
    if (req.path != kBenchGalleryCatalogPath) {
        return false;
    }
    // The catalog is large, so it is built on first request and kept. call_once makes concurrent
    // first requests wait for one build, after which the text is only read.
    std::call_once(m_bench_catalog_once,
                   [this] { m_bench_catalog = bench_gallery_catalog(kBenchGalleryItems); });
    send_bytes(req, res, m_bench_catalog, "application/json; charset=utf-8", "no-cache");
    return true;
}

bool Cdn::serve_html_pdf(const httplib::Request& req, httplib::Response& res) {
    if (req.path != kHtmlPdfPath) {
        return false;
    }
    // What a captive portal or a gateway's sign-in page looks like behind a PDF address.
    send_bytes(req, res,
               "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<title>网络认证</title></head><body><p>请先登录网络</p></body></html>",
               "application/pdf", "no-cache");
    return true;
}

// Checks run from general to specific: a bad path gives 400, a wrong method 405 with the Allow
// header, and an address outside /velmo/ 404.
void Cdn::handle(const httplib::Request& req, httplib::Response& res) {
    if (!is_safe_request_path(req.path, req.target)) {
        send_error(res, 400, "invalid_path", "请求地址无效");
        return;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        send_error(res, default_error_for_status(405));
        return;
    }
    if (!req.path.starts_with("/velmo/")) {
        send_error(res, default_error_for_status(404));
        return;
    }
    try {
        // Each handler returns false only before touching the response, so the next one starts
        // clean. Generated pictures win over a stored file at the same path, and a stored video
        // wins over the substitute clips because serve_video comes last.
        if (serve_gallery(req, res) || serve_registered_picture(req, res) ||
            serve_benchmark(req, res) || serve_bench_catalog(req, res) ||
            serve_html_pdf(req, res) || serve_static(req, res) || serve_video(req, res)) {
            return;
        }
    } catch (const std::invalid_argument&) {
        send_error(res, 400, "invalid_image_process", "图片处理参数无效");
        return;
    }
    send_error(res, default_error_for_status(404));
}

}  // namespace velmo::devstack
