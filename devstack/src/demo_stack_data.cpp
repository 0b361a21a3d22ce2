// The stack's side of the demo content: the release catalogs (with the gallery digests), the
// content modules, the picture registry and the protected assets, written into the data
// folder the stack serves.
#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "demo_content.h"
#include "document_lab.h"
#include "http_util.h"

namespace velmo::devstack {
namespace fs = std::filesystem;

namespace {

// This is the same instant as the updatedAt text in build_tutorials, written in milliseconds. The
// two are independent literals, so moving one leaves the other behind.
constexpr int64_t kPublishedAtMs = 1785830400000;

// Pads with zeros on the left and never cuts: pad(37, 4) gives "0037", while pad(12345, 4) stays
// "12345". Ids built with it keep equal length, and so sort as text in number order, only while
// the number fits the width.
std::string pad(long value, int width) {
    std::string text = std::to_string(value);
    return text.size() >= static_cast<size_t>(width)
               ? text
               : std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

// Writes to a sibling ".tmp" file and then renames it over the target, so a reader of the final
// path sees the old file or the new one, not a half-written one. Missing parent folders are
// created first, so callers can pass any nested path below the data folder.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    auto temporary = path;
    temporary += ".tmp";
    {
        // The inner scope closes the stream before the rename below. Without it, buffered bytes
        // could still be unwritten when the file takes its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    fs::rename(temporary, path);
}

// Scales a size so that its longer side is at most `edge`, keeping the proportions. For 4000 x
// 3000 and an edge of 640 the factor is 0.16, which gives 640 x 480. The factor is capped at 1, so
// a smaller picture keeps its size, and the lower bound of 1 stops a very thin picture from
// rounding down to a zero side.
std::pair<int, int> fit(int width, int height, int edge) {
    double factor = std::min(1.0, static_cast<double>(edge) / std::max(width, height));
    return {std::max(1, static_cast<int>(std::lround(width * factor))),
            std::max(1, static_cast<int>(std::lround(height * factor)))};
}

}  // namespace

// Works in two phases. Nested loops first lay out the category tree and its pictures as flat
// arrays, with empty digests; then worker threads render each original and fill the digests in.
// Category and picture ids are running numbers, so inserting a name in the middle of a source list
// shifts the ids after it, and with them the sizes and pictures derived from those ids.
ordered_json DemoContent::build_gallery_catalog(const fs::path& /*data_dir*/) {
    const auto& gallery = m_sources.media.at("gallery");
    const auto& root_source = gallery.at("root");
    const std::string root_id = root_source.at("id");
    ordered_json categories = ordered_json::array();
    ordered_json items = ordered_json::array();
    struct Node {
        size_t row;
        size_t parent_row;
    };
    std::vector<Node> nodes;
    // One counter serves levels two, three, four and the two extra categories, so their ids are
    // unique across levels. Top categories and the root bring their own ids from the source and
    // must not fall into this range.
    int next_category = 30000001;
    int source_order = 0;
    // Appends a category and returns its row in `categories`. Callers keep the row number rather
    // than a reference, because a later push_back can move the array's elements. Counts start at
    // zero and isLeaf at false; the loops below correct them once pictures are added.
    auto add_category = [&](const std::string& id, const ordered_json& parent,
                            const std::string& title, ordered_json path, int depth, int sort,
                            const std::string& icon) {
        categories.push_back({{"id", id},
                              {"parentId", parent},
                              {"title", title},
                              {"path", path},
                              {"depth", depth},
                              {"sortOrder", sort},
                              {"sourceOrder", source_order++},
                              {"directCount", 0},
                              {"totalCount", 0},
                              {"isLeaf", false},
                              {"iconKey", icon}});
        return categories.size() - 1;
    };
    // The root has to be the first category added: the totals below address it as row 0. Its
    // parent is JSON null and its path is empty.
    add_category(root_id, nullptr, root_source.at("title"), ordered_json::array(), 0, 0, "");
    const auto& sizes = gallery.at("originalSizes");
    // The same number of pictures goes into each regular leaf, which lets the totals be raised by
    // this amount per leaf instead of being counted afterwards.
    int per_leaf = gallery.at("itemsPerLeaf");
    int item_number = 0;
    std::vector<std::vector<size_t>> leaf_rows_by_top;
    ordered_json featured = ordered_json::array();
    int top_sort = 0;
    // Appends one picture; `n` is its one-based position in the leaf, while item_number runs
    // through the whole catalog. Since item_number rises by one with each push, sourceOrder equals
    // the picture's index in `items`. The sha256 member stays empty here and is filled after
    // rendering.
    auto add_item = [&](const std::string& leaf_id, const ordered_json& breadcrumb,
                        const std::string& title, int n) {
        ++item_number;
        std::string id = "vp" + pad(item_number, 6);
        // The size is picked by a hash of the id, so it looks random but comes out the same on
        // each run. The source must list at least one size, because the list's length is the
        // divisor.
        const auto& size = sizes[static_cast<size_t>(stable_hash(id) % sizes.size())];
        int width = size[0];
        int height = size[1];
        auto [display_w, display_h] = fit(width, height, kGalleryDisplayEdge);
        auto [thumb_w, thumb_h] = fit(width, height, kGalleryThumbnailEdge);
        // Every ninth picture of a leaf gets an empty sourceTitle, so the data also covers
        // pictures without one. The others get a camera-like name: item 300 gives 300 * 37 =
        // 11100, modulo 10000 that is 1100, hence "IMG_20261100.JPG". As 37 and 10000 share no
        // factor, the names do not repeat within the first 10000 items.
        items.push_back({{"id", id},
                         {"categoryId", leaf_id},
                         {"title", title},
                         {"sourceTitle",
                          n % 9 == 0 ? "" : "IMG_2026" + pad(item_number * 37 % 10000, 4) + ".JPG"},
                         {"breadcrumb", breadcrumb},
                         {"sortOrder", n - 1},
                         {"sourceOrder", item_number - 1},
                         {"pixelWidth", width},
                         {"pixelHeight", height},
                         {"displayWidth", display_w},
                         {"displayHeight", display_h},
                         {"thumbnailWidth", thumb_w},
                         {"thumbnailHeight", thumb_h},
                         {"thumbnailUrl", cdn("/velmo/picture-gallery/thumbnails/" + id + ".webp")},
                         {"displayUrl", cdn("/velmo/picture-gallery/display/" + id + ".webp")},
                         {"originalUrl", cdn("/velmo/picture-gallery/originals/" + id + ".jpg")},
                         {"sha256", ""},
                         {"sourceId", std::to_string(80000000 + item_number)}});
    };
    // The first system's first series, which also gets an empty and a one-picture category.
    std::optional<std::array<size_t, 2>> first_series;
    // Each top category holds its own second level, while the third and fourth level names are
    // shared lists repeated under each parent. The sort counters restart per parent, so sortOrder
    // ranks siblings only; sourceOrder ranks the whole tree in the order rows are added.
    for (const auto& top : gallery.at("tops")) {
        std::string top_title = top.at("title");
        size_t top_row = add_category(top.at("id"), root_id, top_title, {top_title}, 1, top_sort++,
                                      top.at("iconKey"));
        featured.push_back(top.at("id"));
        int second_sort = 0;
        for (const auto& second : top.at("children")) {
            std::string second_id = std::to_string(next_category++);
            std::string second_title = second;
            size_t second_row = add_category(second_id, top.at("id"), second_title,
                                             {top_title, second_title}, 2, second_sort++, "");
            int third_sort = 0;
            for (const auto& third : gallery.at("thirdLevel")) {
                std::string third_id = std::to_string(next_category++);
                std::string third_title = third;
                size_t third_row =
                    add_category(third_id, second_id, third_title,
                                 {top_title, second_title, third_title}, 3, third_sort++, "");
                int fourth_sort = 0;
                for (const auto& fourth : gallery.at("fourthLevel")) {
                    std::string leaf_id = std::to_string(next_category++);
                    std::string leaf_title = fourth;
                    ordered_json breadcrumb = {top_title, second_title, third_title, leaf_title};
                    size_t leaf_row = add_category(leaf_id, third_id, leaf_title, breadcrumb, 4,
                                                   fourth_sort++, "");
                    categories[leaf_row]["isLeaf"] = true;
                    categories[leaf_row]["directCount"] = per_leaf;
                    // Each leaf adds its pictures to itself and to its four ancestors, with row 0
                    // as the root. With 3 leaves of 5 pictures below it, a third-level category
                    // ends at totalCount 15 while its directCount stays 0, since it holds no
                    // picture itself.
                    for (size_t row : {leaf_row, third_row, second_row, top_row, size_t{0}}) {
                        categories[row]["totalCount"] =
                            categories[row]["totalCount"].get<int>() + per_leaf;
                    }
                    for (int n = 1; n <= per_leaf; ++n) {
                        add_item(leaf_id, breadcrumb,
                                 second_title + " · " + third_title + " · " + leaf_title + " " +
                                     pad(n, 3),
                                 n);
                    }
                }
            }
            // Only the first second-level category is remembered. If the source had none at all,
            // the value() call after the loops would throw rather than attach the extra categories
            // to a wrong row.
            if (!first_series) {
                first_series = std::array<size_t, 2>{top_row, second_row};
            }
        }
    }
    // Below the first series, an empty category and a one-picture category: the showroom's
    // "no pictures here" and "single picture" states exist in the demo data.
    const auto [first_top_row, series_row] = first_series.value();
    // These are copied into strings on purpose: add_category appends to `categories` below, which
    // could leave references into it dangling.
    const std::string series_id = categories[series_row].at("id");
    const std::string first_top_title = categories[first_top_row].at("title");
    const std::string series_title = categories[series_row].at("title");
    // The extra categories become siblings of the third-level ones, so their order continues after
    // them: with 4 third-level names they get 4 and 5. Being added after the main loops, they also
    // leave the ids of the regular categories and pictures unchanged.
    int edge_sort = static_cast<int>(gallery.at("thirdLevel").size());
    for (const auto& [edge_title, pictures] : {std::pair<std::string, int>{"新品待上架", 0},
                                               std::pair<std::string, int>{"单张样板", 1}}) {
        std::string leaf_id = std::to_string(next_category++);
        ordered_json breadcrumb = {first_top_title, series_title, edge_title};
        size_t leaf_row =
            add_category(leaf_id, series_id, edge_title, breadcrumb, 3, edge_sort++, "");
        // These leaves sit at depth 3, directly below the series, so isLeaf cannot be derived from
        // the depth.
        categories[leaf_row]["isLeaf"] = true;
        categories[leaf_row]["directCount"] = pictures;
        for (int n = 1; n <= pictures; ++n) {
            add_item(leaf_id, breadcrumb, series_title + " · " + edge_title + " " + pad(n, 3), n);
        }
        // One ancestor fewer than for the regular leaves, as there is no fourth level here. For
        // the empty category this adds 0 and the totals stay as they are.
        for (size_t row : {leaf_row, series_row, first_top_row, size_t{0}}) {
            categories[row]["totalCount"] = categories[row]["totalCount"].get<int>() + pictures;
        }
    }

    // Digests of the originals: rendered once here, in scene order so each scene is drawn once.
    std::vector<PictureSpec> specs(items.size());
    // All specs are computed up front on this thread, from the finished catalog items alone. The
    // caption is the breadcrumb joined into one line. The workers then need only read `specs` and
    // `order`, not the JSON.
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        std::string caption;
        for (const auto& part : item.at("breadcrumb")) {
            caption += (caption.empty() ? "" : " · ") + part.get<std::string>();
        }
        specs[i] = gallery_original_spec(item.at("id"), item.at("title"), caption,
                                         item.at("pixelWidth"), item.at("pixelHeight"));
    }
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts indices rather than pictures, so items keep their catalog order and only the rendering
    // order changes. Equal seed and size end up next to each other, which is what lets the scene
    // cache be reused.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& x = specs[a];
        const auto& y = specs[b];
        return std::tie(x.seed, x.width, x.height) < std::tie(y.seed, y.width, y.height);
    });
    std::vector<std::string> digests(items.size());
    // Shared work counter: each increment hands a position to exactly one thread, so no picture is
    // rendered twice or skipped, and faster threads simply take more of them.
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    // A thread count of 0 still starts one worker; otherwise the digests would stay empty.
    for (unsigned t = 0; t < std::max(1u, m_threads); ++t) {
        pool.emplace_back([&] {
            for (size_t k = next++; k < order.size(); k = next++) {
                size_t i = order[k];
                // Each worker writes only the element of the picture it took, so `digests` needs
                // no lock, and the result does not depend on the number of threads. The digest
                // covers the encoded JPEG bytes, not the pixels, so a change of renderer or
                // quality changes the listed digests too.
                digests[i] =
                    sha256_hex(encode_jpeg(render_gallery_original(specs[i]), kGalleryJpegQuality));
            }
        });
    }
    // The workers use this function's local variables by reference, so all of them must have
    // finished before the digests are read and before the function returns.
    for (auto& thread : pool) {
        thread.join();
    }
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]["sha256"] = digests[i];
    }
    return {{"schemaVersion", 2},
            {"catalogVersion", kContentVersion},
            {"brand", m_sources.brand.at("brand")},
            {"rootCategoryId", root_id},
            {"featuredCategoryIds", featured},
            {"source",
             {{"system", "velmo-picture-library"},
              {"branch", std::string("release/") + kContentVersion},
              {"categoryCount", categories.size()},
              {"imageCount", items.size()}}},
            {"categories", categories},
            {"items", items}};
}

// The case video without cover, aspect ratio or pixel size (zero-based position in the catalog).
constexpr int kBareCaseVideo = 8;

// Builds the case videos by index arithmetic instead of random choice, so each run yields the same
// catalog. It reads the fallback videos, so m_videos_file must be filled beforehand, and it
// registers the cover pictures as it goes, so it has to run before pictures.json is written.
ordered_json DemoContent::build_case_video_catalog() {
    const auto& media = m_sources.media;
    ordered_json categories = ordered_json::array();
    const auto& category_sources = media.at("caseVideoCategories");
    int count = media.at("caseVideoCount");
    std::vector<int> per_category(category_sources.size(), 0);
    ordered_json videos = ordered_json::array();
    const auto& cities = media.at("cities");
    const auto& estates = media.at("estates");
    const auto& spaces = media.at("spaces");
    const auto& styles = media.at("styles");
    const auto& fallback = m_videos_file.at("caseFallbackVideos");
    for (int i = 0; i < count; ++i) {
        size_t k = static_cast<size_t>(i);
        // Spreads videos over the categories without an obvious cycle: the k / 11 term shifts the
        // pattern by one after each eleven videos. With 6 categories, k = 10 gives 70 % 6 = 4, and
        // k = 12 gives (84 + 1) % 6 = 1. The count kept here becomes the category's `count` below.
        size_t category_index = (k * 7 + k / 11) % category_sources.size();
        const auto& category = category_sources[category_index];
        ++per_category[category_index];
        std::string id = "case-video-" + pad(i + 1, 4);
        // One video in seven is landscape. The bare video has index 8, and 8 % 7 is 1, so it is a
        // portrait one, in line with the portrait card drawn for it.
        bool landscape = i % 7 == 3;
        int width = landscape ? 640 : 360;
        int height = landscape ? 360 : 640;
        // The city changes with each video and the estate only after a full round of cities: with
        // 5 cities, k = 7 takes city 2 and estate 1. City and estate pairs therefore repeat only
        // after all combinations have been used.
        std::string title = cities[k % cities.size()].get<std::string>() +
                            estates[(k / cities.size()) % estates.size()].get<std::string>() + " " +
                            spaces[(k * 3) % spaces.size()].get<std::string>() + "实景";
        // One video carries neither a cover nor a shape: the interface draws a portrait card
        // with a film placeholder for it.
        bool bare = i == kBareCaseVideo;
        std::string cover_path = "/velmo/videos/cases/covers/" + id + ".jpg";
        // The bare video loses its coverUrl below, so registering a cover would only add a picture
        // that this catalog does not refer to.
        if (!bare) {
            PictureSpec spec{stable_hash(cover_path),
                             static_cast<Material>((k * 3) % kMaterialCount),
                             landscape ? Composition::room : Composition::door,
                             width,
                             height,
                             title,
                             category.at("title").get<std::string>()};
            register_picture(cover_path, spec, "jpg", 80);
        }
        // Lengths range from 15 to 89 seconds, so both sides of the one-minute mark occur: k = 5
        // gives 15 + 85 % 75 = 25, shown as "00:25", and 89 is shown as "01:29". The text and
        // durationSeconds come from this one value and so agree.
        int seconds = 15 + static_cast<int>((k * 17) % 75);
        // The first three reuse the addresses of fallback videos: the interface's merge drops
        // a fallback video whose address the remote catalog already lists.
        std::string video_url = i < 3 ? fallback[k].at("videoUrl").get<std::string>()
                                      : cdn("/velmo/videos/cases/" + id + ".mp4");
        // The creation month is 1 + i % 7, a single digit that fits behind the fixed zero, and the
        // day stops at 28, so it exists in any month. For i = 10 that is month 4, day 11.
        videos.push_back(
            {{"id", id},
             {"title", title},
             {"subtitle", styles[k % styles.size()].get<std::string>() + " · " +
                              category.at("title").get<std::string>()},
             {"duration", pad(seconds / 60, 2) + ":" + pad(seconds % 60, 2)},
             {"durationSeconds", seconds},
             {"categoryId", category.at("id")},
             {"coverUrl", cdn(cover_path)},
             {"videoUrl", video_url},
             {"aspectRatio", static_cast<double>(width) / height},
             {"pixelWidth", width},
             {"pixelHeight", height},
             // Groups of three share an order: the interface breaks the ties by title.
             {"sourceOrder", i / 3},
             {"createdAt",
              "2026-0" + std::to_string(1 + i % 7) + "-" + pad(1 + i % 28, 2) + "T10:00:00Z"},
             {"sourceRefs", {{{"source", "velmo-media"}, {"id", "M" + pad(i + 1, 6)}}}}});
        // The members are erased, not set to null, so the interface meets a record in which the
        // keys are absent. The record was just appended, which is why back() is the right one.
        if (bare) {
            for (const char* member : {"coverUrl", "aspectRatio", "pixelWidth", "pixelHeight"}) {
                videos.back().erase(member);
            }
        }
    }
    int order = 0;
    // Runs after the video loop because the counts are complete only then. A category that
    // received no video is still listed, with count 0.
    for (size_t c = 0; c < category_sources.size(); ++c) {
        categories.push_back({{"id", category_sources[c].at("id")},
                              {"title", category_sources[c].at("title")},
                              {"sourceOrder", order++},
                              {"count", per_category[c]}});
    }
    // A category announced before any video is published in it: the interface shows no tab.
    categories.push_back(
        {{"id", "upcoming"}, {"title", "新品待上架"}, {"sourceOrder", order++}, {"count", 0}});
    return {{"schemaVersion", 2},
            {"catalogVersion", kContentVersion},
            {"brand", m_sources.brand.at("brand")},
            {"categories", categories},
            {"videos", videos}};
}

// Returns the tutorial catalog and registers its covers. The two course posters are only
// registered: they are not part of the returned catalog, so their paths here must match those the
// page asks for.
ordered_json DemoContent::build_tutorials() {
    // The two portrait course posters the AI design page shows beside its learning-centre entry.
    const std::pair<const char*, const char*> course_posters[] = {
        {"oru-ai-efficiency", "AI 快速出图与软装搭配"},
        {"ai-interactive-presentation", "AI 交互式方案汇报"}};
    for (const auto& [id, title] : course_posters) {
        std::string poster =
            std::string("/velmo/videos/ai-tutorials/2026-07-28/") + id + "/poster.jpg";
        register_picture(poster,
                         PictureSpec{stable_hash(poster), Material::walnut, Composition::poster,
                                     720, 1280, title, "VELMO AI 学习中心"},
                         "jpg", 84);
    }
    const auto& source = m_sources.media.at("tutorials");
    ordered_json categories = ordered_json::array();
    int order = 0;
    for (const auto& category : source.at("categories")) {
        categories.push_back(
            {{"id", category.at("id")}, {"title", category.at("title")}, {"sourceOrder", order++}});
    }
    ordered_json videos = ordered_json::array();
    order = 0;
    for (const auto& video : source.at("videos")) {
        std::string id = video.at("id");
        std::string cover = "/velmo/videos/ai-tutorials/covers/" + id + ".jpg";
        // `order` picks the material here and becomes the video's sourceOrder below, where it is
        // also incremented. The spec therefore has to be built before the record is appended, or
        // the materials would shift by one.
        PictureSpec spec{stable_hash(cover),
                         static_cast<Material>(order % kMaterialCount),
                         Composition::poster,
                         1280,
                         720,
                         video.at("title").get<std::string>(),
                         "AI 设计课堂"};
        register_picture(cover, spec, "jpg", 82);
        videos.push_back({{"id", id},
                          {"platformId", video.at("platformId")},
                          {"title", video.at("title")},
                          {"summary", video.at("summary")},
                          {"coverUrl", cdn(cover)},
                          {"videoUrl", cdn("/velmo/videos/ai-tutorials/" + id + ".mp4")},
                          {"durationSeconds", video.at("durationSeconds")},
                          {"aspectRatio", 1.7778},
                          {"pixelWidth", 640},
                          {"pixelHeight", 360},
                          {"sourceOrder", order++},
                          {"tags", video.at("tags")}});
    }
    return {{"schemaVersion", 1},
            {"updatedAt", "2026-08-04T08:00:00Z"},
            {"title", source.at("title")},
            {"categories", categories},
            {"videos", videos}};
}

// Combines the brand texts from the source with picture addresses on the CDN host. Each picture is
// registered under the same path that goes into its address, so the link and the drawn picture
// cannot drift apart.
ordered_json DemoContent::build_brand_module() {
    const auto& brand = m_sources.brand;
    std::string hero_path = "/velmo/app-content/media/public/brand/hero.jpg";
    register_picture(
        hero_path,
        PictureSpec{stable_hash(hero_path), Material::walnut, Composition::room, 1600, 900, "", ""},
        "jpg", 84, false);
    // `auto` makes a copy here, so adding imageUrl leaves m_sources unchanged.
    auto hero = brand.at("hero");
    hero["imageUrl"] = cdn(hero_path);
    // The source gives a partner's logo as a bare file name without folder or extension. The
    // output carries the full logoUrl in its place.
    ordered_json partners = ordered_json::array();
    for (const auto& partner : brand.at("materialPartners")) {
        std::string path =
            "/velmo/brand-partners/" + partner.at("logo").get<std::string>() + ".png";
        register_picture(path,
                         PictureSpec{stable_hash(path), Material::lacquer, Composition::wordmark,
                                     480, 160, partner.at("name").get<std::string>(), ""},
                         "png", 0);
        partners.push_back({{"id", partner.at("id")},
                            {"name", partner.at("name")},
                            {"origin", partner.at("origin")},
                            {"logoUrl", cdn(path)},
                            {"logoVariant", partner.at("logoVariant")}});
    }
    return {{"hero", hero},
            {"company", brand.at("company")},
            {"chapters", brand.at("chapters")},
            {"milestones", brand.at("milestones")},
            {"materialPartners", partners}};
}

// Poster and media are already full CDN paths in the source. They must start with a slash, because
// cdn() only puts the scheme and host in front of them.
ordered_json DemoContent::build_recordings() {
    ordered_json recordings = ordered_json::array();
    for (const auto& recording : m_sources.media.at("factoryRecordings")) {
        std::string poster = recording.at("poster");
        register_picture(
            poster,
            PictureSpec{stable_hash(poster), Material::concrete, Composition::poster, 720, 1280,
                        recording.at("title").get<std::string>(), "FACTORY FILM"},
            "jpg", 82);
        recordings.push_back({{"id", recording.at("id")},
                              {"title", recording.at("title")},
                              {"subtitle", recording.at("subtitle")},
                              {"duration", recording.at("duration")},
                              {"aspectRatio", recording.at("aspectRatio")},
                              {"mediaUrl", cdn(recording.at("media").get<std::string>())},
                              {"posterUrl", cdn(poster)}});
    }
    return {{"recordings", recordings}};
}

// The builders run first and do two things: they return catalogs and they register pictures in
// m_pictures. The catalogs are then written as CDN files and again as content modules, while
// products and documents are merged from the carried data, the product line and the document lab.
// The private assets, the picture registry and the summary come last because they collect what the
// earlier steps added.
void DemoContent::write_stack_data(const fs::path& data_dir) {
    // Runs before anything is created, so a check that throws leaves the data folder untouched.
    // The returned list is recorded in stack-data.json at the end.
    auto checks = verify_checks();
    fs::create_directories(data_dir);
    // Maps a CDN path to its place on disk. The leading slash must go: joining a filesystem path
    // with an absolute one discards the left side, so "/velmo/a.jpg" would land at the root of the
    // disk instead of in data_dir / "cdn".
    auto cdn_file = [&](const std::string& path) { return data_dir / "cdn" / path.substr(1); };
    auto dump = [](const ordered_json& value) { return value.dump() + "\n"; };

    auto gallery = build_gallery_catalog(data_dir);
    auto case_videos = build_case_video_catalog();
    auto tutorials = build_tutorials();
    auto brand = build_brand_module();
    auto recordings = build_recordings();
    std::string catalogs = std::string(kContentRoot) + "/catalogs/";
    write_file(cdn_file(catalogs + "VelmoCaseGalleryCatalog.json"), dump(gallery));
    write_file(cdn_file(catalogs + "VelmoCaseVideoCatalog.json"), dump(case_videos));
    write_file(cdn_file("/velmo/videos/ai-tutorials/catalog.json"), dump(tutorials));

    // Release catalogs of materials, finished products and the product line.
    ordered_json material_items = ordered_json::array();
    ordered_json finished_items = ordered_json::array();
    // Sorts products into two release catalogs by their source. A product with another source
    // appears in neither, but still reaches the products module below. The rows rename imageUrl to
    // displayUrl and carry only what a list needs.
    for (const auto& product : m_products_file.at("products")) {
        ordered_json row = {{"id", product.at("id")},
                            {"title", product.at("title")},
                            {"collection", product.at("collection")},
                            {"displayUrl", product.at("imageUrl")},
                            {"thumbnailUrl", product.at("thumbnailUrl")}};
        if (product.at("source") == "material") {
            material_items.push_back(row);
        } else if (product.at("source") == "finished-product") {
            finished_items.push_back(row);
        }
    }
    auto material_url = m_products_file.at("materialCatalogUrl").get<std::string>();
    auto finished_url = m_products_file.at("finishedProductCatalogUrl").get<std::string>();
    // Cuts off the scheme and host by length, without comparing them, so the address must start
    // with this same CDN host. The files are thus written exactly where the addresses in the
    // products file point.
    auto path_of = [&](const std::string& url) {
        return url.substr(("https://" + m_cdn_host).size());
    };
    write_file(cdn_file(path_of(material_url)),
               dump({{"schemaVersion", 1},
                     {"release", "2026-07-24-v1"},
                     {"collections", m_products_file.at("materialCollections")},
                     {"items", material_items}}));
    write_file(
        cdn_file(path_of(finished_url)),
        dump({{"schemaVersion", 1}, {"release", "2026-08-10-v1"}, {"items", finished_items}}));
    // kHestralRoot already ends in a slash, unlike kContentRoot, so the file name is appended
    // directly.
    write_file(cdn_file(std::string(kHestralRoot) + "catalog.json"),
               dump({{"schemaVersion", 1},
                     {"release", "2026-08-14-hestral-v1"},
                     {"categories", m_hestral.at("categories")},
                     {"products", m_hestral.at("products")}}));
    // Unlike the registered pictures, these are written as finished files. The bytes are the ones
    // already held in memory, so nothing is rendered a second time here.
    for (const auto& asset : m_hestral_assets) {
        write_file(cdn_file(asset.path_display), asset.display_bytes);
        write_file(cdn_file(asset.path_thumbnail), asset.thumbnail_bytes);
    }
    // These paths are relative to the data folder, not to the CDN, so they are joined directly,
    // without cdn_file. An absolute path here would replace data_dir altogether.
    for (const auto& [path, bytes] : m_pdfs) {
        write_file(data_dir / path, bytes);
    }
    std::string avatar = "/velmo/app-content/media/public/avatars/sunhe.jpg";
    register_picture(avatar,
                     PictureSpec{stable_hash(avatar), Material::linen, Composition::swatch, 256,
                                 256, "孙禾", ""},
                     "jpg", 85);

    // Content modules (public data; the member documents are a template per dealer).
    ordered_json merged_categories = ordered_json::array();
    // A copy of the base products, to which the product line's own products are added. When an id
    // occurs in both, the base product stays and the other is dropped, so the merged list does not
    // show it twice.
    ordered_json merged_products = m_products_file.at("products");
    std::set<std::string> base_ids;
    for (const auto& product : merged_products) {
        base_ids.insert(product.at("id"));
    }
    for (const auto& product : m_hestral.at("products")) {
        if (!base_ids.contains(product.at("id"))) {
            merged_products.push_back(product);
        }
    }
    std::set<std::string> seen_categories;
    // Counts over merged_products, which it captures by reference, so it gives correct numbers
    // only after the merge above. It matches on the category's name, not on its id.
    auto count_of = [&](const std::string& name) {
        return std::count_if(merged_products.begin(), merged_products.end(),
                             [&](const auto& p) { return p.at("category") == name; });
    };
    // Works on copies, so m_products_file keeps its own values. Where the product line has a
    // category with the same id, its members replace the base ones, except for the icon, which is
    // saved first and put back. A base icon "a" thus survives a line icon "b", while a differing
    // title is taken from the line.
    for (auto category : m_products_file.at("categories")) {
        for (const auto& line : m_hestral.at("categories")) {
            if (line.at("id") == category.at("id")) {
                auto icon = category.at("icon");
                for (auto it = line.begin(); it != line.end(); ++it) {
                    category[it.key()] = it.value();
                }
                category["icon"] = icon;
            }
        }
        // Set after the overlay, because that may have replaced both the category name used for
        // counting and an earlier itemCount.
        category["itemCount"] = count_of(category.at("category"));
        seen_categories.insert(category.at("id"));
        merged_categories.push_back(category);
    }
    // Categories known only to the product line follow after the base ones. Those already merged
    // above are skipped, since they would otherwise appear twice.
    for (auto category : m_hestral.at("categories")) {
        if (!seen_categories.contains(category.at("id"))) {
            category["itemCount"] = count_of(category.at("category"));
            merged_categories.push_back(category);
        }
    }
    ordered_json showroom = {
        {"visibleTopCategories", ordered_json::array()},
        {"titleAliases", m_sources.brand.at("showroomPolicy").at("titleAliases")}};
    int order = 0;
    for (const auto& top : m_sources.brand.at("showroomPolicy").at("visibleTopCategories")) {
        showroom["visibleTopCategories"].push_back(
            {{"id", top.at("id")}, {"title", top.at("title")}, {"sourceOrder", order++}});
    }
    ordered_json public_documents = {
        {"schemaVersion", 1},
        {"remoteDocumentsBaseUrl", m_documents_file.at("remoteDocumentsBaseUrl")},
        {"sections", m_documents_file.at("sections")},
        {"documents", m_documents_file.at("documents")}};
    // The member version starts as a copy, so sections and base address are the same in both, and
    // then swaps in the full document list. The copy must be taken before the lab's documents are
    // added, as the swap would otherwise discard them.
    ordered_json member_documents = public_documents;
    member_documents["documents"] = m_documents_all;
    // The documents that exercise the reader join both scopes after the carried ones.
    auto lab = build_document_lab(cdn(""), data_dir / "tmp");
    for (const auto& record : lab.public_documents) {
        public_documents["documents"].push_back(record);
        member_documents["documents"].push_back(record);
    }
    // These go only into the member list. Adding them to public_documents would publish them in
    // the documents module.
    for (const auto& record : lab.member_documents) {
        member_documents["documents"].push_back(record);
    }
    // Merged by id, so an asset with an id already present replaces the earlier one. This has to
    // happen before private-assets.json is written and its entries are counted.
    for (const auto& [id, asset] : lab.private_assets.items()) {
        m_private_assets[id] = asset;
    }
    // Here "cdn" and the path are joined as text, so the path's leading slash acts as the
    // separator and the result stays relative. It lands in the same folder as with cdn_file.
    for (const auto& file : lab.cdn_files) {
        write_file(data_dir / ("cdn" + file.path), file.bytes);
    }

    // The key becomes the file name, so "case-videos" is written as case-videos.json. Gallery,
    // case videos and tutorials reuse the values already written as CDN catalogs, so both copies
    // have the same content.
    std::map<std::string, ordered_json> modules = {
        {"products",
         {{"categories", merged_categories},
          {"products", merged_products},
          {"materialCollections", m_products_file.at("materialCollections")}}},
        {"case-gallery", gallery},
        {"case-videos", case_videos},
        {"videos",
         {{"brandVideos", m_videos_file.at("brandVideos")},
          {"caseFallbackVideos", m_videos_file.at("caseFallbackVideos")}}},
        {"ai-learning", tutorials},
        {"factory-recordings", recordings},
        {"legacy-cases",
         {{"categories", m_legacy_file.at("categories")}, {"cases", m_legacy_file.at("cases")}}},
        {"documents", public_documents},
        {"brand", brand},
        {"showroom", showroom}};
    for (const auto& [key, data] : modules) {
        write_file(data_dir / "api" / "modules" / (key + ".json"), dump(data));
    }
    // Kept outside the modules folder because it also lists the documents that the public module
    // leaves out.
    write_file(data_dir / "api" / "member-documents.json", dump(member_documents));

    // Stills for the video clips (ffmpeg turns them into short films at build time).
    static constexpr Material kFilmMaterials[] = {Material::walnut, Material::marble,
                                                  Material::oak};
    static constexpr const char* kFilmTitles[] = {"维尔墨 · 空间之美", "石材与光", "木作工艺"};
    for (int i = 0; i < 3; ++i) {
        for (bool portrait : {false, true}) {
            // The seed depends on the film number alone, so the landscape and portrait stills of a
            // film share it and differ only in size. Files count from 1: i = 0 gives
            // landscape-1.jpg and portrait-1.jpg. The stills are rendered here directly and do not
            // enter the picture registry.
            PictureSpec spec{stable_hash(std::string("film/") + std::to_string(i)),
                             kFilmMaterials[i],
                             Composition::room,
                             portrait ? 720 : 1280,
                             portrait ? 1280 : 720,
                             kFilmTitles[i],
                             "VELMO FILM"};
            write_file(
                data_dir / "media" / "stills" /
                    ((portrait ? "portrait-" : "landscape-") + std::to_string(i + 1) + ".jpg"),
                encode_jpeg(render_picture(spec), 90));
        }
    }
    write_file(data_dir / "api" / "private-assets.json", dump(m_private_assets));
    // Has to follow the last register_picture call, including the avatar's above. A picture
    // registered later would be missing from the file and from the count below.
    write_file(data_dir / "pictures.json", dump(m_pictures));
    // Written last: write_file throws on a failed write, so this point is reached only when the
    // files above were written. The counts are taken from the finished data, not from the sources,
    // and so include the root and the two extra gallery categories.
    write_file(data_dir / "stack-data.json",
               dump({{"schemaVersion", 1},
                     {"contentVersion", kContentVersion},
                     {"publishedAt", kPublishedAtMs},
                     {"cdnHost", m_cdn_host},
                     {"galleryItems", gallery.at("items").size()},
                     {"galleryCategories", gallery.at("categories").size()},
                     {"caseVideos", case_videos.at("videos").size()},
                     {"pictures", m_pictures.size()},
                     {"privateAssets", m_private_assets.size()},
                     {"checks", checks}}));
}

}  // namespace velmo::devstack
