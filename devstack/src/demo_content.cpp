#include "demo_content.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <list>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "document_lab.h"
#include "http_util.h"

namespace velmo::devstack {
namespace fs = std::filesystem;

namespace {

std::string pad(long value, int width) {
    std::string text = std::to_string(value);
    return text.size() >= static_cast<size_t>(width)
               ? text
               : std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

std::string lower_slug(std::string text) {
    for (auto& c : text) {
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string json_text(const ordered_json& value) {
    return value.dump(2) + "\n";
}

// Runs `work(i)` for i in [0, count) on `threads` threads.
template <typename F>
void parallel_for(size_t count, unsigned threads, F work) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    std::exception_ptr failure;
    std::mutex failure_mutex;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        pool.emplace_back([&] {
            try {
                for (size_t i = next++; i < count; i = next++) {
                    work(i);
                }
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                failure = std::current_exception();
                next = count;
            }
        });
    }
    for (auto& thread : pool) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

const ordered_json& category_by_id(const ordered_json& categories, const std::string& id) {
    for (const auto& category : categories) {
        if (category.at("id") == id) {
            return category;
        }
    }
    throw std::runtime_error("unknown category " + id);
}

}  // namespace

ContentSources load_sources(const fs::path& dir, const fs::path& repository_root) {
    ContentSources sources;
    auto load = [&](const char* name, ordered_json& target) {
        auto path = dir / name;
        auto bytes = read_file(path);
        target = ordered_json::parse(bytes);
        auto key = fs::relative(fs::weakly_canonical(path), fs::weakly_canonical(repository_root))
                       .generic_string();
        sources.digests[key] = sha256_hex(bytes);
    };
    load("products.json", sources.products);
    load("media.json", sources.media);
    load("documents.json", sources.documents);
    load("brand.json", sources.brand);
    return sources;
}

std::string uuid_from_name(const std::string& name) {
    std::string hex = sha256_hex("velmo-asset:" + name).substr(0, 32);
    hex[12] = '4';
    static constexpr char kVariant[] = "89ab";
    hex[16] = kVariant[std::stoi(hex.substr(16, 1), nullptr, 16) % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string make_pdf(const std::string& title, const std::vector<std::string>& pages) {
    auto escape = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') {
                out += '\\';
            }
            out += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        }
        return out;
    };
    std::vector<std::string> objects;
    size_t page_count = pages.size();
    // 1 catalog, 2 pages, 3 font, then per page: page object and content stream.
    std::string kids;
    for (size_t i = 0; i < page_count; ++i) {
        kids += std::to_string(4 + i * 2) + " 0 R ";
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) +
                      " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (size_t i = 0; i < page_count; ++i) {
        std::string stream = "BT /F1 20 Tf 56 780 Td (" + escape(title) + ") Tj ET\n";
        std::istringstream lines(pages[i]);
        std::string line;
        int y = 740;
        while (std::getline(lines, line) && y > 60) {
            stream += "BT /F1 12 Tf 56 " + std::to_string(y) + " Td (" + escape(line) + ") Tj ET\n";
            y -= 18;
        }
        stream += "BT /F1 9 Tf 56 30 Td (VELMO - page " + std::to_string(i + 1) + " of " +
                  std::to_string(page_count) + ") Tj ET\n";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
            ">> >> /Contents " +
            std::to_string(5 + i * 2) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                          "endstream");
    }
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        pdf += pad(static_cast<long>(offset), 10) + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

PictureSpec gallery_original_spec(const std::string& id, const std::string& title,
                                  const std::string& caption, int width, int height) {
    uint64_t hash = stable_hash("gallery:" + id);
    static constexpr Composition kCompositions[] = {Composition::room, Composition::door,
                                                    Composition::panel, Composition::product};
    PictureSpec spec;
    spec.material = static_cast<Material>(hash % kMaterialCount);
    spec.composition = kCompositions[(hash >> 8) % 4];
    // Two scene variants per material and composition: pictures share scenes, titles differ.
    spec.seed = stable_hash(std::string(material_name(spec.material)) + "/" +
                            std::string(composition_name(spec.composition)) + "/" +
                            std::to_string((hash >> 16) % 2));
    spec.width = width;
    spec.height = height;
    spec.title = title;
    spec.caption = caption;
    return spec;
}

Image render_gallery_original(const PictureSpec& spec) {
    // A small cache of scenes, most recently used first.
    static std::mutex mutex;
    static std::list<std::pair<std::string, std::shared_ptr<const Image>>> scenes;
    const std::string key = std::to_string(spec.seed) + ":" + std::to_string(spec.width) + "x" +
                            std::to_string(spec.height) + ":" +
                            std::to_string(static_cast<int>(spec.material)) + ":" +
                            std::to_string(static_cast<int>(spec.composition));
    std::shared_ptr<const Image> scene;
    {
        std::lock_guard lock(mutex);
        for (auto it = scenes.begin(); it != scenes.end(); ++it) {
            if (it->first == key) {
                scene = it->second;
                scenes.splice(scenes.begin(), scenes, it);
                break;
            }
        }
    }
    if (!scene) {
        scene = std::make_shared<const Image>(render_scene(spec));
        std::lock_guard lock(mutex);
        scenes.emplace_front(key, scene);
        while (scenes.size() > 96) {
            scenes.pop_back();
        }
    }
    Image image = *scene;
    draw_title(image, spec);
    return image;
}

DemoContent::DemoContent(ContentSources sources, std::string cdn_host, unsigned threads)
    : m_sources(std::move(sources)), m_cdn_host(std::move(cdn_host)), m_threads(threads) {
    build_products();
    build_hestral();
    build_documents();
    build_videos();
    build_legacy_cases();
}

void DemoContent::register_picture(const std::string& path, const PictureSpec& spec,
                                   const std::string& format, int quality, bool brand_mark) {
    m_pictures[path] = {{"seed", spec.seed},
                        {"material", material_name(spec.material)},
                        {"composition", composition_name(spec.composition)},
                        {"width", spec.width},
                        {"height", spec.height},
                        {"title", spec.title},
                        {"caption", spec.caption},
                        {"format", format},
                        {"quality", quality}};
    if (!brand_mark) {
        m_pictures[path]["brandMark"] = false;
    }
}

void DemoContent::build_products() {
    const auto& source = m_sources.products;
    const auto& categories = source.at("categories");
    ordered_json products = ordered_json::array();
    std::map<std::string, int> per_category;

    // Website pictures.
    int web_index = 0;
    int website_count = 0;
    for (const auto& series : source.at("websiteSeries")) {
        const auto& category = category_by_id(categories, series.at("categoryId"));
        int count = series.at("count");
        std::string kind = series.at("kind");
        for (int n = 1; n <= count; ++n) {
            ++web_index;
            std::string path = std::string(kContentRoot) + "/products/velmo_catalog_" + kind + "_" +
                               pad(n, 3) + ".jpg";
            std::string title = series.at("name").get<std::string>() + " · " + pad(n, 2);
            products.push_back({{"id", "velmo-web-" + std::to_string(web_index)},
                                {"title", title},
                                {"subtitle", "官网图集 " + pad(n, 2) + " / " + pad(count, 2)},
                                {"category", category.at("category")},
                                {"imageUrl", cdn(path)},
                                {"thumbnailUrl", nullptr},
                                {"imageResource", nullptr},
                                {"collection", nullptr},
                                {"isMaterialSample", false},
                                {"description", category.at("description")},
                                {"highlights", {category.at("shortTitle"), "官网图集"}},
                                {"source", "website"}});
            PictureSpec spec{stable_hash(path),
                             material_from_name(series.at("material").get<std::string>()),
                             composition_from_name(series.at("composition").get<std::string>()),
                             960,
                             720,
                             title,
                             category.at("title").get<std::string>()};
            register_picture(path, spec, "jpg", 84);
            ++per_category[category.at("category")];
            ++website_count;
        }
    }

    // Material samples and their collections.
    std::string material_root =
        "/velmo/material-textures/" + source.at("materialRelease").get<std::string>();
    ordered_json collections = ordered_json::array();
    int material_count = 0;
    for (const auto& collection : source.at("materialCollections")) {
        const auto& category = category_by_id(categories, collection.at("categoryId"));
        std::string title = collection.at("title");
        int count = collection.at("count");
        collections.push_back({{"id", sha256_hex("collection:" + title).substr(0, 16)},
                               {"title", title},
                               {"subtitle", "2026 材质样板"},
                               {"category", "材质系列"},
                               {"itemCount", count}});
        for (int k = 0; k < count; ++k) {
            std::string code = collection.at("codePrefix").get<std::string>() +
                               std::to_string(collection.at("codeStart").get<int>() + k);
            std::string slug = lower_slug(code);
            std::string display = material_root + "/display/" + slug + ".webp";
            std::string thumbnail = material_root + "/thumbnails/" + slug + ".webp";
            products.push_back(
                {{"id", "velmo-material-" + sha256_hex("material:" + code).substr(0, 20)},
                 {"title", code},
                 {"subtitle", title + " · 2026 材质样板"},
                 {"category", category.at("category")},
                 {"imageUrl", cdn(display)},
                 {"thumbnailUrl", cdn(thumbnail)},
                 {"imageResource", nullptr},
                 {"collection", title},
                 {"isMaterialSample", true},
                 {"description", title + "系列饰面，适用于" +
                                     category.at("shortTitle").get<std::string>() +
                                     "，现场可与木门、墙板同色搭配。"},
                 {"highlights", {category.at("shortTitle"), title, "材质样板"}},
                 {"source", "material"}});
            PictureSpec spec{stable_hash(display),
                             material_from_name(collection.at("material").get<std::string>()),
                             Composition::swatch,
                             1200,
                             1200,
                             code,
                             title};
            register_picture(display, spec, "webp", 82);
            spec.width = spec.height = 480;
            register_picture(thumbnail, spec, "webp", 78);
            ++per_category[category.at("category")];
            ++material_count;
        }
    }

    // Finished products.
    std::string finished_root =
        "/velmo/product-catalog/" + source.at("finishedRelease").get<std::string>();
    const auto& finished_category = category_by_id(categories, "finished-products");
    int finished_count = 0;
    for (const auto& collection : source.at("finishedCollections")) {
        std::string title = collection.at("title");
        for (int k = 0; k < collection.at("count").get<int>(); ++k) {
            std::string model = collection.at("modelPrefix").get<std::string>() +
                                std::to_string(collection.at("modelStart").get<int>() + k);
            std::string slug = lower_slug(model);
            std::string display = finished_root + "/display/" + slug + ".webp";
            std::string thumbnail = finished_root + "/thumbnails/" + slug + ".webp";
            products.push_back({{"id", "finished-" + slug},
                                {"title", model},
                                {"subtitle", title + " · 2026 成品"},
                                {"category", finished_category.at("category")},
                                {"imageUrl", cdn(display)},
                                {"thumbnailUrl", cdn(thumbnail)},
                                {"imageResource", nullptr},
                                {"collection", title},
                                {"isMaterialSample", false},
                                {"description", collection.at("description")},
                                {"highlights", {title, "成品家具"}},
                                {"source", "finished-product"}});
            PictureSpec spec{stable_hash(display),
                             material_from_name(collection.at("material").get<std::string>()),
                             Composition::product,
                             1200,
                             900,
                             model,
                             title};
            register_picture(display, spec, "webp", 82);
            spec.width = 480;
            spec.height = 360;
            register_picture(thumbnail, spec, "webp", 78);
            ++per_category[finished_category.at("category")];
            ++finished_count;
        }
    }

    ordered_json category_rows = ordered_json::array();
    for (const auto& category : categories) {
        auto row = category;
        row["itemCount"] = per_category[category.at("category")];
        // Keep the documented member order.
        category_rows.push_back({{"id", row.at("id")},
                                 {"title", row.at("title")},
                                 {"subtitle", row.at("subtitle")},
                                 {"shortTitle", row.at("shortTitle")},
                                 {"category", row.at("category")},
                                 {"icon", row.at("icon")},
                                 {"itemCount", row.at("itemCount")},
                                 {"description", row.at("description")}});
    }
    m_products_file = {{"schemaVersion", 1},
                       {"sourceUrl", source.at("websiteProductPage")},
                       {"contentBaseUrl", cdn(kContentRoot)},
                       {"materialCatalogUrl", cdn(material_root + "/catalog.json")},
                       {"finishedProductCatalogUrl", cdn(finished_root + "/catalog.json")},
                       {"categories", category_rows},
                       {"materialCollections", collections},
                       {"products", products},
                       {"summary",
                        {{"categoryCount", category_rows.size()},
                         {"websiteProductCount", website_count},
                         {"materialProductCount", material_count},
                         {"materialCollectionCount", collections.size()},
                         {"finishedProductCount", finished_count},
                         {"finishedCollectionCount", source.at("finishedCollections").size()},
                         {"totalProductCount", products.size()}}}};
}

void DemoContent::build_hestral() {
    const auto& source = m_sources.products.at("hestral");
    struct Pending {
        size_t product;
        std::string label, role;
        PictureSpec spec;
    };
    ordered_json products = ordered_json::array();
    std::vector<Pending> pending;
    static const std::vector<std::pair<std::string, std::string>> kSequence = {
        {"hero", "主视觉"},   {"gallery", "场景 1"}, {"swatch", "花色 1"}, {"gallery", "场景 2"},
        {"swatch", "花色 2"}, {"style", "款式示意"}, {"swatch", "花色 3"}, {"swatch", "花色 4"}};
    // Asset counts 3 to 8 that add up to 241 for the 37 products.
    std::vector<int> counts;
    size_t total_products = 0;
    for (const auto& group : source.at("groups")) {
        total_products += group.at("ids").size();
    }
    for (size_t i = 0; i < total_products; ++i) {
        counts.push_back(3 + static_cast<int>((i * 7) % 6));
    }
    int sum = 0;
    for (int c : counts) {
        sum += c;
    }
    for (size_t i = 0; sum != 241; i = (i + 1) % counts.size()) {
        if (sum < 241 && counts[i] < 8) {
            ++counts[i];
            ++sum;
        } else if (sum > 241 && counts[i] > 3) {
            --counts[i];
            --sum;
        }
    }

    size_t index = 0;
    for (const auto& group : source.at("groups")) {
        for (const auto& suffix : group.at("ids")) {
            std::string id = group.at("idPrefix").get<std::string>() + suffix.get<std::string>();
            std::string title =
                group.at("titlePrefix").get<std::string>() + suffix.get<std::string>();
            products.push_back(
                {{"id", id},
                 {"title", title},
                 {"subtitle", group.at("collection").get<std::string>() + " · 赫斯卓 2026"},
                 {"category", group.at("category")},
                 {"imageUrl", nullptr},
                 {"thumbnailUrl", nullptr},
                 {"imageResource", nullptr},
                 {"collection", group.at("collection")},
                 {"isMaterialSample", false},
                 {"description", "赫斯卓" + group.at("collection").get<std::string>() +
                                     "，与维尔墨柜体和墙板色系统一搭配，支持门店整单交付。"},
                 {"highlights", group.at("highlights")},
                 {"source", group.at("source")},
                 {"sortOrder", index},
                 {"assets", ordered_json::array()}});
            for (int a = 0; a < counts[index]; ++a) {
                const auto& [role, label] = kSequence[static_cast<size_t>(a)];
                PictureSpec spec;
                spec.material = material_from_name(group.at("material").get<std::string>());
                spec.composition = role == "swatch"  ? Composition::swatch
                                   : role == "style" ? Composition::product
                                   : role == "hero"  ? Composition::room
                                                     : Composition::panel;
                spec.width = 1024;
                spec.height = 768;
                spec.title = title;
                spec.caption = label;
                // Pictures of one material and composition share two scenes; titles differ.
                spec.seed = stable_hash(std::string("hestral/") +
                                        std::string(material_name(spec.material)) + "/" +
                                        std::string(composition_name(spec.composition)) + "/" +
                                        std::to_string(stable_hash(id) % 2));
                pending.push_back({index, label, role, spec});
            }
            ++index;
        }
    }

    m_hestral_assets.resize(pending.size());
    parallel_for(pending.size(), m_threads, [&](size_t i) {
        Image display = render_gallery_original(pending[i].spec);
        auto& asset = m_hestral_assets[i];
        asset.display_bytes = encode_webp(display, 82);
        asset.thumbnail_bytes = encode_webp(resize_to_fill(display, 960, 720), 78);
        asset.display_sha = sha256_hex(asset.display_bytes);
        asset.thumbnail_sha = sha256_hex(asset.thumbnail_bytes);
        asset.path_display = std::string(kHestralRoot) + "display/" +
                             asset.display_sha.substr(0, 2) + "/" + asset.display_sha + ".webp";
        asset.path_thumbnail = std::string(kHestralRoot) + "thumbnails/" +
                               asset.thumbnail_sha.substr(0, 2) + "/" + asset.thumbnail_sha +
                               ".webp";
    });
    std::vector<int> sort_order(products.size(), 0);
    for (size_t i = 0; i < pending.size(); ++i) {
        auto& product = products[pending[i].product];
        const auto& asset = m_hestral_assets[i];
        int order = sort_order[pending[i].product]++;
        product["assets"].push_back({{"role", pending[i].role},
                                     {"label", pending[i].label},
                                     {"sortOrder", order},
                                     {"imageUrl", cdn(asset.path_display)},
                                     {"thumbnailUrl", cdn(asset.path_thumbnail)},
                                     {"displayWidth", 1024},
                                     {"displayHeight", 768},
                                     {"thumbnailWidth", 960},
                                     {"thumbnailHeight", 720},
                                     {"focalX", 0.5},
                                     {"focalY", 0.5},
                                     {"imageSha256", asset.display_sha},
                                     {"thumbnailSha256", asset.thumbnail_sha}});
        if (order == 0) {
            product["imageUrl"] = cdn(asset.path_display);
            product["thumbnailUrl"] = cdn(asset.path_thumbnail);
        }
    }
    ordered_json categories = ordered_json::array();
    for (const auto& category : source.at("categories")) {
        int count = 0;
        for (const auto& product : products) {
            count += product.at("category") == category.at("category") ? 1 : 0;
        }
        auto row = category;
        row["itemCount"] = count;
        categories.push_back({{"id", row.at("id")},
                              {"title", row.at("title")},
                              {"subtitle", row.at("subtitle")},
                              {"shortTitle", row.at("shortTitle")},
                              {"category", row.at("category")},
                              {"icon", row.at("icon")},
                              {"itemCount", row.at("itemCount")},
                              {"description", row.at("description")}});
    }
    m_hestral = {{"categories", categories},
                 {"materialCollections", ordered_json::array()},
                 {"products", products}};
}

void DemoContent::build_documents() {
    const auto& source = m_sources.documents;
    std::string documents_root = std::string(kContentRoot) + "/documents";
    std::map<std::string, std::string> section_titles;
    for (const auto& section : source.at("sections")) {
        section_titles[section.at("id")] = section.at("title");
    }
    ordered_json all = ordered_json::array();
    ordered_json carried = ordered_json::array();
    std::map<std::string, int> type_counts;
    int listed = 0;
    for (const auto& item : source.at("documents")) {
        std::string id = item.at("id");
        std::string type = item.at("type");
        std::string access = item.at("access");
        bool is_public = access == "PUBLIC_PRESENTATION";
        bool is_listed = item.value("isListed", true);
        int page_count = item.value("pageCount", 0);
        ordered_json source_record;
        ordered_json image_url = nullptr;
        ordered_json thumbnail_url = nullptr;
        Material material = static_cast<Material>(stable_hash(id) % kMaterialCount);

        if (type == "pageBundle") {
            bool spreads = item.at("format") == "PRINT_SPREADS";
            int pictures = spreads ? item.at("spreads").get<int>() : item.at("pages").get<int>();
            page_count = item.at("pages");
            std::string directory = item.at("assetDirectory");
            std::string pattern = spreads ? "spread_%02d.jpg" : "page_%02d.jpg";
            ordered_json manifest = {
                {"id", id},
                {"version", 1},
                {"title", item.at("title")},
                {"pageArrangement", spreads ? "cover_spreads" : "single_pages"},
                {"spreadCount", pictures},
                {"singlePageCount", page_count},
                {"spreadWidth", item.at("width")},
                {"spreadHeight", item.at("height")},
                {"pagePattern", "pages/" + pattern},
                {"thumbnailPattern", "thumbnails/" + pattern}};
            int width = item.at("width");
            int height = item.at("height");
            // Page pictures keep the nominal ratio at 1200 pixels on the longer side.
            double factor = 1200.0 / std::max(width, height);
            int page_w = static_cast<int>(width * factor);
            int page_h = static_cast<int>(height * factor);
            ordered_json page_assets = ordered_json::object();
            ordered_json thumbnail_assets = ordered_json::object();
            for (int n = 1; n <= pictures; ++n) {
                std::string name = (spreads ? "spread_" : "page_") + pad(n, 2) + ".jpg";
                PictureSpec spec{
                    stable_hash(id + name),
                    material,
                    Composition::page,
                    page_w,
                    page_h,
                    item.at("title").get<std::string>(),
                    (spreads ? "跨页 " : "第 ") + std::to_string(n) + (spreads ? "" : " 页")};
                PictureSpec thumb = spec;
                thumb.width = page_w / 5;
                thumb.height = page_h / 5;
                if (is_public) {
                    register_picture(documents_root + "/" + directory + "/pages/" + name, spec,
                                     "jpg", 82);
                    register_picture(documents_root + "/" + directory + "/thumbnails/" + name,
                                     thumb, "jpg", 75);
                } else {
                    std::string page_id = uuid_from_name(id + "/pages/" + name);
                    std::string thumb_id = uuid_from_name(id + "/thumbnails/" + name);
                    page_assets["pages/" + name] = page_id;
                    thumbnail_assets["thumbnails/" + name] = thumb_id;
                    auto picture_record = [&](const PictureSpec& s) {
                        return ordered_json{{"kind", "picture"},
                                            {"documentId", id},
                                            {"mimeType", "image/jpeg"},
                                            {"picture",
                                             {{"seed", s.seed},
                                              {"material", material_name(s.material)},
                                              {"composition", composition_name(s.composition)},
                                              {"width", s.width},
                                              {"height", s.height},
                                              {"title", s.title},
                                              {"caption", s.caption},
                                              {"format", "jpg"},
                                              {"quality", 82}}}};
                    };
                    m_private_assets[page_id] = picture_record(spec);
                    m_private_assets[thumb_id] = picture_record(thumb);
                }
            }
            if (is_public) {
                std::string local = "documents/" + directory + "/manifest.json";
                m_manifests[local] = manifest;
                source_record = {{"type", "pageBundle"},
                                 {"localUrl", "/content/" + local},
                                 {"assetDirectory", directory},
                                 {"manifestFileName", "manifest.json"},
                                 {"format", item.at("format")}};
                image_url = cdn(documents_root + "/" + directory + "/pages/" +
                                (spreads ? "spread_01.jpg" : "page_01.jpg"));
                thumbnail_url = cdn(documents_root + "/" + directory + "/thumbnails/" +
                                    (spreads ? "spread_01.jpg" : "page_01.jpg"));
            } else {
                source_record = {{"type", "pageBundle"},
                                 {"assetDirectory", directory},
                                 {"manifestFileName", "manifest.json"},
                                 {"format", item.at("format")},
                                 {"manifest", manifest},
                                 {"pageAssets", page_assets},
                                 {"thumbnailAssets", thumbnail_assets}};
            }
        } else if (type == "generated") {
            source_record = {{"type", "generated"}, {"localUrl", nullptr}};
        } else if (type == "website") {
            source_record = {{"type", "website"}, {"localUrl", nullptr}, {"url", item.at("url")}};
        } else if (type == "article") {
            // Articles arrive in the brand's plain-text form, not as markdown.
            std::string body = item.at("title").get<std::string>() + "\n" +
                               item.at("subtitle").get<std::string>() +
                               "。\n本资料供 {dealerName} 内部使用，请勿外传。\n\n一、要点\n"
                               "1. 先复述客户需求，再给出方案\n2. 材质样板与效果图同时展示\n"
                               "3. 结束前确认下一次沟通时间\n🔥 每一次沟通都要留下记录。\n"
                               "二、分工\n✅ 各环节负责人：\n（1）接待：导购\n（2）方案：设计师\n"
                               "（3）签约：店长\n";
            source_record = {{"type", "article"},
                             {"localUrl", nullptr},
                             {"body", body},
                             {"relatedDocumentId", nullptr},
                             {"relatedActionTitle", nullptr}};
        } else if (type == "privateAsset") {
            std::string asset_id = uuid_from_name("document:" + id);
            std::vector<std::string> pages;
            for (int p = 0; p < std::max(1, page_count); ++p) {
                pages.push_back("Document: " + id +
                                "\nInternal reference of VELMO dealers.\nSection " +
                                std::to_string(p + 1) + "\nDealer: {dealerCode}");
            }
            m_private_assets[asset_id] = {{"kind", "pdf"},
                                          {"documentId", id},
                                          {"mimeType", "application/pdf"},
                                          {"title", "VELMO " + id},
                                          {"pages", pages}};
            source_record = {
                {"type", "privateAsset"}, {"assetId", asset_id}, {"mimeType", "application/pdf"}};
        } else if (type == "publicAsset") {
            std::string path =
                "/velmo/app-content/media/public/documents/" + item.at("file").get<std::string>();
            std::vector<std::string> pages;
            for (int p = 0; p < std::max(1, page_count); ++p) {
                pages.push_back("Document: " + id + "\nPublic specification sheet.\nPage " +
                                std::to_string(p + 1));
            }
            m_pdfs.emplace_back("cdn" + path, make_pdf("VELMO " + id, pages));
            source_record = {
                {"type", "publicAsset"}, {"url", cdn(path)}, {"mimeType", "application/pdf"}};
        }
        ordered_json row = {{"id", id},
                            {"title", item.at("title")},
                            {"subtitle", item.at("subtitle")},
                            {"typeLabel", item.at("typeLabel")},
                            {"pageCount", page_count},
                            {"kind", item.at("kind")},
                            {"section", item.at("section")},
                            {"sectionTitle", section_titles.at(item.at("section"))},
                            {"access", access},
                            {"notice", nullptr},
                            {"isListed", is_listed},
                            {"source", source_record},
                            {"imageUrl", image_url},
                            {"thumbnailUrl", thumbnail_url}};
        all.push_back(row);
        if (is_public) {
            carried.push_back(row);
        }
        ++type_counts[type];
        listed += is_listed ? 1 : 0;
    }
    m_documents_all = all;
    m_documents_file = {{"schemaVersion", 1},
                        {"contentBaseUrl", cdn(kContentRoot)},
                        {"remoteDocumentsBaseUrl", cdn(documents_root)},
                        {"sections", source.at("sections")},
                        {"documents", carried},
                        {"summary",
                         {{"sectionCount", source.at("sections").size()},
                          {"documentCount", all.size()},
                          {"listedDocumentCount", listed},
                          {"generatedDocumentCount", type_counts["generated"]},
                          {"pageBundleDocumentCount", type_counts["pageBundle"]},
                          {"articleDocumentCount", type_counts["article"]},
                          {"websiteDocumentCount", type_counts["website"]}}}};
}

void DemoContent::build_videos() {
    const auto& media = m_sources.media;
    ordered_json brand = ordered_json::array();
    int order = 0;
    for (const auto& video : media.at("brandVideos")) {
        std::string id = video.at("id");
        ordered_json cover = nullptr;
        ordered_json resource = nullptr;
        if (video.contains("coverResource")) {
            resource = video.at("coverResource");
        } else {
            std::string path = "/velmo/videos/brand/" + id + "/cover.jpg";
            cover = cdn(path);
            PictureSpec spec{stable_hash(path),
                             material_from_name(video.at("cover").get<std::string>()),
                             Composition::poster,
                             1280,
                             720,
                             video.at("title").get<std::string>(),
                             "BRAND FILM"};
            register_picture(path, spec, "jpg", 84);
        }
        brand.push_back({{"id", id},
                         {"title", video.at("title")},
                         {"subtitle", video.at("subtitle")},
                         {"categoryId", "brand"},
                         {"category", "BRAND"},
                         {"coverUrl", cover},
                         {"coverResource", resource},
                         {"imageUrl", cover},
                         {"thumbnailUrl", cover},
                         {"duration", video.at("duration")},
                         {"videoUrl", cdn("/velmo/videos/brand/" + id + "/master.mp4")},
                         {"sourceOrder", order++},
                         {"preferredAspectRatio", nullptr}});
    }
    ordered_json categories = ordered_json::array();
    ordered_json fallback = ordered_json::array();
    int category_order = 0;
    int video_order = 0;
    const auto& cities = media.at("cities");
    const auto& estates = media.at("estates");
    const auto& spaces = media.at("spaces");
    const auto& styles = media.at("styles");
    for (const auto& category : media.at("caseCategories")) {
        categories.push_back({{"id", category.at("id")},
                              {"title", category.at("title")},
                              {"subtitle", category.at("subtitle")},
                              {"category", "CASE"},
                              {"sourceOrder", category_order++},
                              {"icon", category.at("icon")}});
        for (int n = 1; n <= 3; ++n) {
            size_t k = static_cast<size_t>(video_order);
            std::string id =
                "case-fallback-" + category.at("id").get<std::string>() + "-" + pad(n, 2);
            std::string title = cities[k % cities.size()].get<std::string>() +
                                estates[(k * 5) % estates.size()].get<std::string>() + " · " +
                                spaces[k % spaces.size()].get<std::string>();
            std::string cover_path = "/velmo/videos/cases/covers/" + id + ".jpg";
            PictureSpec spec{stable_hash(cover_path),
                             static_cast<Material>(k % kMaterialCount),
                             Composition::room,
                             360,
                             640,
                             title,
                             category.at("title").get<std::string>()};
            register_picture(cover_path, spec, "jpg", 82);
            int seconds = 20 + static_cast<int>((k * 13) % 40);
            fallback.push_back({{"id", id},
                                {"title", title},
                                {"subtitle", styles[k % styles.size()].get<std::string>() + " · " +
                                                 category.at("title").get<std::string>()},
                                {"duration", "00:" + pad(seconds, 2)},
                                {"categoryId", category.at("id")},
                                {"category", "CASE"},
                                {"coverUrl", cdn(cover_path)},
                                {"coverResource", nullptr},
                                {"imageUrl", cdn(cover_path)},
                                {"thumbnailUrl", cdn(cover_path)},
                                {"videoUrl", cdn("/velmo/videos/cases/" + id + ".mp4")},
                                {"sourceOrder", video_order++},
                                {"aspectRatio", 0.5625},
                                {"pixelWidth", 360},
                                {"pixelHeight", 640},
                                {"preferredAspectRatio", nullptr}});
        }
    }
    std::string catalog_path = "catalogs/VelmoCaseVideoCatalog.json";
    m_videos_file = {{"schemaVersion", 1},
                     {"contentBaseUrl", cdn(kContentRoot)},
                     {"remoteCatalogPath", catalog_path},
                     {"remoteCatalogUrl", cdn(std::string(kContentRoot) + "/" + catalog_path)},
                     {"mergePolicy",
                      {{"schemas", {1, 2}},
                       {"replaceFallbackBy", {"id", "videoUrl"}},
                       {"allowedMediaOrigin", cdn("")}}},
                     {"brandCategories",
                      {{{"id", "brand"},
                        {"title", "品牌视频"},
                        {"subtitle", "品牌影片与合作伙伴"},
                        {"category", "BRAND"},
                        {"sourceOrder", 0},
                        {"icon", "FILM"}}}},
                     {"caseCategories", categories},
                     {"brandVideos", brand},
                     {"caseFallbackVideos", fallback},
                     {"summary",
                      {{"brandVideoCount", brand.size()},
                       {"caseCategoryCount", categories.size()},
                       {"caseFallbackVideoCount", fallback.size()}}}};
}

void DemoContent::build_legacy_cases() {
    const auto& media = m_sources.media;
    ordered_json categories = ordered_json::array();
    ordered_json cases = ordered_json::array();
    int per_category = media.at("legacyCasesPerCategory");
    int index = 0;
    const auto& cities = media.at("cities");
    const auto& estates = media.at("estates");
    const auto& spaces = media.at("spaces");
    for (const auto& category : media.at("legacyCategories")) {
        std::string title = category.at("title");
        categories.push_back({{"id", category.at("id")},
                              {"title", title},
                              {"subtitle", category.at("subtitle")},
                              {"category", title},
                              {"shortTitle", category.at("shortTitle")},
                              {"icon", category.at("icon")},
                              {"itemCount", per_category},
                              {"description", category.at("description")}});
        for (int n = 1; n <= per_category; ++n) {
            ++index;
            size_t k = static_cast<size_t>(index);
            std::string id = "legacy-" + category.at("id").get<std::string>() + "-" + pad(n, 2);
            bool portrait = index % 5 == 0;
            int width = portrait ? 960 : 1280;
            int height = portrait ? 1280 : 960;
            std::string space = spaces[k % spaces.size()];
            ordered_json urls = ordered_json::array();
            for (int p = 1; p <= 3; ++p) {
                std::string path =
                    std::string(kContentRoot) + "/legacy-cases/" + id + "_" + pad(p, 2) + ".jpg";
                PictureSpec spec{stable_hash(path),
                                 material_from_name(category.at("material").get<std::string>()),
                                 p == 2 ? Composition::door : Composition::room,
                                 width,
                                 height,
                                 title + " · " + pad(n, 2),
                                 space};
                register_picture(path, spec, "jpg", 84);
                urls.push_back(cdn(path));
            }
            std::string thumbnail =
                std::string(kContentRoot) + "/legacy-cases/thumbnails/" + id + "_01.jpg";
            PictureSpec thumb{
                stable_hash(std::string(kContentRoot) + "/legacy-cases/" + id + "_01.jpg"),
                material_from_name(category.at("material").get<std::string>()),
                Composition::room,
                width / 4,
                height / 4,
                title + " · " + pad(n, 2),
                space};
            register_picture(thumbnail, thumb, "jpg", 78);
            cases.push_back({{"id", id},
                             {"title", title + " · " + pad(n, 2)},
                             {"subtitle", cities[k % cities.size()].get<std::string>() +
                                              estates[(k * 7) % estates.size()].get<std::string>() +
                                              " · " + space},
                             {"category", title},
                             {"categoryId", category.at("id")},
                             {"sourceIndex", index},
                             {"style", title},
                             {"space", space},
                             {"imageUrl", urls[0]},
                             {"thumbnailUrl", cdn(thumbnail)},
                             {"imageUrls", urls},
                             {"pixelWidth", width},
                             {"pixelHeight", height},
                             {"aspectRatio", static_cast<double>(width) / height},
                             {"description", category.at("description")}});
        }
    }
    m_legacy_file = {
        {"schemaVersion", 1},
        {"sourceUrl", m_sources.brand.at("websiteCasePage")},
        {"contentBaseUrl", cdn(kContentRoot)},
        {"categories", categories},
        {"cases", cases},
        {"summary", {{"categoryCount", categories.size()}, {"caseCount", cases.size()}}}};
}

ordered_json DemoContent::remote_config() const {
    const auto& brand = m_sources.brand;
    return {
        {"schemaVersion", 1},
        {"contentVersion", kContentVersion},
        {"contentBaseUrl", cdn(kContentRoot)},
        {"catalogs",
         {{"smartShowroom",
           cdn(std::string(kContentRoot) + "/catalogs/VelmoCaseGalleryCatalog.json")},
          {"caseVideos", cdn(std::string(kContentRoot) + "/catalogs/VelmoCaseVideoCatalog.json")},
          {"productMaterials", m_products_file.at("materialCatalogUrl")},
          {"finishedProducts", m_products_file.at("finishedProductCatalogUrl")},
          {"hestralProducts", cdn(std::string(kHestralRoot) + "catalog.json")},
          {"aiTutorials", cdn("/velmo/videos/ai-tutorials/catalog.json")}}},
        {"services",
         {{"appApiPath", "/app/v1/velmo/"},
          {"contentManifestPath", "/app/v1/velmo/content/manifest"}}},
        {"websites", brand.at("websites")},
        {"imageTransforms",
         {{"galleryThumbnail", {{"width", 480}, {"quality", 80}, {"format", "webp"}}},
          {"galleryDisplay", {{"width", 1600}, {"quality", 85}, {"format", "webp"}}},
          {"materialThumbnail", {{"width", 480}, {"quality", 80}, {"format", "webp"}}}}},
        {"showroomPolicy", brand.at("showroomPolicy")}};
}

std::vector<std::string> DemoContent::verify_checks() const {
    std::vector<std::string> checks;
    auto fail = [](const std::string& what) {
        throw std::runtime_error("generator check failed: " + what);
    };
    auto unique_ids = [&](const ordered_json& rows, const std::string& what) {
        std::set<std::string> seen;
        for (const auto& row : rows) {
            if (!seen.insert(row.at("id").get<std::string>()).second) {
                fail("duplicate id in " + what + ": " + row.at("id").get<std::string>());
            }
        }
    };
    unique_ids(m_products_file.at("categories"), "product categories");
    unique_ids(m_products_file.at("products"), "products");
    unique_ids(m_products_file.at("materialCollections"), "material collections");
    unique_ids(m_hestral.at("products"), "product-line products");
    unique_ids(m_legacy_file.at("categories"), "legacy case categories");
    unique_ids(m_legacy_file.at("cases"), "legacy cases");
    unique_ids(m_videos_file.at("brandVideos"), "brand videos");
    unique_ids(m_videos_file.at("caseCategories"), "case categories");
    unique_ids(m_videos_file.at("caseFallbackVideos"), "case fallback videos");
    unique_ids(m_documents_all, "documents");
    unique_ids(m_documents_file.at("sections"), "document sections");
    checks.push_back("identifiers are unique within every generated collection");

    std::map<std::string, int> counts;
    for (const auto& product : m_products_file.at("products")) {
        ++counts[product.at("category")];
    }
    for (const auto& category : m_products_file.at("categories")) {
        if (category.at("itemCount").get<int>() != counts[category.at("category")]) {
            fail("product category count of " + category.at("id").get<std::string>());
        }
    }
    std::map<std::string, int> legacy_counts;
    for (const auto& item : m_legacy_file.at("cases")) {
        ++legacy_counts[item.at("categoryId")];
    }
    for (const auto& category : m_legacy_file.at("categories")) {
        if (category.at("itemCount").get<int>() != legacy_counts[category.at("id")]) {
            fail("legacy case category count of " + category.at("id").get<std::string>());
        }
    }
    checks.push_back("product and legacy-case category counts match their source declarations");

    const std::string prefix = "https://" + m_cdn_host + "/";
    auto on_cdn = [&](const ordered_json& value, const std::string& what) {
        if (!value.is_null() && !value.get<std::string>().starts_with(prefix)) {
            fail(what + " is not on the content CDN over HTTPS: " + value.get<std::string>());
        }
    };
    for (const auto& product : m_products_file.at("products")) {
        on_cdn(product.at("imageUrl"), "product image");
        on_cdn(product.at("thumbnailUrl"), "product thumbnail");
    }
    for (const auto& product : m_hestral.at("products")) {
        for (const auto& asset : product.at("assets")) {
            on_cdn(asset.at("imageUrl"), "product-line image");
            on_cdn(asset.at("thumbnailUrl"), "product-line thumbnail");
        }
    }
    for (const auto& item : m_legacy_file.at("cases")) {
        on_cdn(item.at("imageUrl"), "legacy case image");
        on_cdn(item.at("thumbnailUrl"), "legacy case thumbnail");
        for (const auto& url : item.at("imageUrls")) {
            on_cdn(url, "legacy case image");
        }
    }
    for (const char* list : {"brandVideos", "caseFallbackVideos"}) {
        for (const auto& video : m_videos_file.at(list)) {
            on_cdn(video.at("coverUrl"), "video cover");
            on_cdn(video.at("videoUrl"), "video");
        }
    }
    checks.push_back(
        "every product, case, cover and video media URL uses the content CDN over HTTPS");

    for (const auto& document : m_documents_file.at("documents")) {
        const auto& source = document.at("source");
        if (source.at("type") == "pageBundle" || source.at("type") == "article") {
            auto local = source.at("localUrl").get<std::string>();
            if (!m_manifests.contains(local.substr(std::string("/content/").size()))) {
                fail("document " + document.at("id").get<std::string>() + " has no copied file");
            }
        }
        if (document.at("access") != "PUBLIC_PRESENTATION") {
            fail("non-public document in the carried list");
        }
    }
    checks.push_back("every page-bundle and article document resolves to a copied local file");

    for (const auto& document : m_documents_file.at("documents")) {
        const auto& source = document.at("source");
        if (source.at("type") != "pageBundle") {
            continue;
        }
        const auto& manifest = m_manifests.at(source.at("localUrl").get<std::string>().substr(9));
        int pages = manifest.at("singlePageCount");
        int pictures = manifest.at("spreadCount");
        bool spreads = manifest.at("pageArrangement") == "cover_spreads";
        if (document.at("pageCount").get<int>() != pages ||
            (spreads ? pictures != pages / 2 : pictures != pages) ||
            (source.at("format") == "PRINT_SPREADS") != spreads) {
            fail("page count or arrangement of " + document.at("id").get<std::string>());
        }
    }
    checks.push_back("page counts and page arrangements match all document manifests");

    if (m_videos_file.at("remoteCatalogUrl") !=
            cdn(std::string(kContentRoot) + "/catalogs/VelmoCaseVideoCatalog.json") ||
        !m_products_file.at("materialCatalogUrl")
             .get<std::string>()
             .ends_with("/2026-07-24-v1/catalog.json") ||
        !m_products_file.at("finishedProductCatalogUrl")
             .get<std::string>()
             .ends_with("/2026-08-10-v1/catalog.json")) {
        fail("remote catalog URLs");
    }
    checks.push_back(
        "the remote gallery, case video, material and finished-product catalog URLs are kept");
    return checks;
}

ordered_json DemoContent::generation_summary(const std::vector<std::string>& checks) const {
    std::map<std::string, int> document_types;
    int listed = 0;
    for (const auto& document : m_documents_all) {
        ++document_types[document.at("source").at("type")];
        listed += document.at("isListed").get<bool>() ? 1 : 0;
    }
    const auto& summary = m_products_file.at("summary");
    ordered_json digests = ordered_json::object();
    for (const auto& [path, digest] : m_sources.digests) {
        digests[path] = digest;
    }
    return {{"schemaVersion", 1},
            {"generatorVersion", 1},
            {"sourceProject", "VelmoAndroid"},
            {"sourceDigests", digests},
            {"counts",
             {{"productCategories", summary.at("categoryCount")},
              {"websiteProducts", summary.at("websiteProductCount")},
              {"materialProducts", summary.at("materialProductCount")},
              {"materialCollections", summary.at("materialCollectionCount")},
              {"finishedProducts", summary.at("finishedProductCount")},
              {"finishedCollections", summary.at("finishedCollectionCount")},
              {"products", summary.at("totalProductCount")},
              {"legacyCaseCategories", m_legacy_file.at("categories").size()},
              {"legacyCases", m_legacy_file.at("cases").size()},
              {"brandVideos", m_videos_file.at("brandVideos").size()},
              {"caseVideoCategories", m_videos_file.at("caseCategories").size()},
              {"caseFallbackVideos", m_videos_file.at("caseFallbackVideos").size()},
              {"documentSections", m_documents_file.at("sections").size()},
              {"documents", m_documents_all.size()},
              {"listedDocuments", listed},
              {"generatedDocuments", document_types["generated"]},
              {"pageBundleDocuments", document_types["pageBundle"]},
              {"articleDocuments", document_types["article"]},
              {"websiteDocuments", document_types["website"]},
              {"copiedManifests", m_manifests.size()},
              {"copiedArticles", 0}}},
            {"remoteCatalogs",
             {{"smartShowroom",
               cdn(std::string(kContentRoot) + "/catalogs/VelmoCaseGalleryCatalog.json")},
              {"caseVideos", m_videos_file.at("remoteCatalogUrl")},
              {"productMaterials", m_products_file.at("materialCatalogUrl")},
              {"finishedProducts", m_products_file.at("finishedProductCatalogUrl")}}},
            {"outputs",
             {"products.json", "legacy-cases.json", "videos.json", "documents.json",
              "remote-config.json", "generation-summary.json", "documents/**"}},
            {"checks", checks}};
}

std::string DemoContent::hestral_module_text() const {
    // Addresses are written relative to the product-line base so the module follows the
    // build profile's CDN host.
    const std::string base = cdn(kHestralRoot);
    std::function<std::string(const ordered_json&, int)> emit = [&](const ordered_json& value,
                                                                    int indent) -> std::string {
        std::string pad_in(static_cast<size_t>(indent + 2), ' ');
        std::string pad_out(static_cast<size_t>(indent), ' ');
        if (value.is_object()) {
            if (value.empty()) {
                return "{}";
            }
            std::string out = "{\n";
            for (auto it = value.begin(); it != value.end(); ++it) {
                out += pad_in + it.key() + ": " + emit(it.value(), indent + 2) + ",\n";
            }
            return out + pad_out + "}";
        }
        if (value.is_array()) {
            if (value.empty()) {
                return "[]";
            }
            bool scalars = std::all_of(value.begin(), value.end(), [](const auto& element) {
                return !element.is_structured();
            });
            if (scalars) {
                std::string inline_text;
                for (const auto& element : value) {
                    inline_text += (inline_text.empty() ? "" : ", ") + emit(element, indent + 2);
                }
                if (static_cast<size_t>(indent) + inline_text.size() < 72) {
                    return "[" + inline_text + "]";
                }
            }
            std::string out = "[\n";
            for (const auto& element : value) {
                out += pad_in + emit(element, indent + 2) + ",\n";
            }
            return out + pad_out + "]";
        }
        if (value.is_string() && value.get<std::string>().starts_with(base)) {
            return "`${BASE}" + value.get<std::string>().substr(base.size()) + "`";
        }
        if (value.is_string()) {
            auto text = value.dump();
            std::string out;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
                    out += '"';
                    ++i;
                } else if (text[i] == '"' && (i == 0 || i == text.size() - 1)) {
                    out += '\'';
                } else if (text[i] == '\'') {
                    out += "\\'";
                } else {
                    out += text[i];
                }
            }
            return out;
        }
        return value.dump();
    };
    std::string out;
    out +=
        "// Generated by velmo-content-generator from devstack/generator/sources/products.json.\n";
    out += "// Do not edit: regenerate with the velmo_content_update build target.\n";
    out += "import { deploymentProfile } from '../config/profile';\n\n";
    out +=
        "export interface HestralProductAsset {\n"
        "  readonly role: 'hero' | 'gallery' | 'swatch' | 'style';\n"
        "  readonly label: string;\n  readonly sortOrder: number;\n"
        "  readonly imageUrl: string;\n  readonly thumbnailUrl: string;\n"
        "  readonly displayWidth: number;\n  readonly displayHeight: number;\n"
        "  readonly thumbnailWidth: number;\n  readonly thumbnailHeight: number;\n"
        "  readonly focalX: number;\n  readonly focalY: number;\n"
        "  readonly imageSha256: string;\n  readonly thumbnailSha256: string;\n}\n\n";
    out +=
        "export interface HestralProductItem {\n"
        "  readonly id: string;\n  readonly title: string;\n  readonly subtitle: string;\n"
        "  readonly category: string;\n  readonly imageUrl: string | null;\n"
        "  readonly thumbnailUrl: string | null;\n  readonly imageResource: string | null;\n"
        "  readonly collection: string | null;\n  readonly isMaterialSample: boolean;\n"
        "  readonly description: string;\n  readonly highlights: readonly string[];\n"
        "  readonly source: string;\n  readonly sortOrder: number;\n"
        "  readonly assets: readonly HestralProductAsset[];\n}\n\n";
    out +=
        "export interface HestralProductCategory {\n"
        "  readonly id: string;\n  readonly title: string;\n  readonly subtitle: string;\n"
        "  readonly shortTitle: string;\n  readonly category: string;\n  readonly icon: string;\n"
        "  readonly itemCount: number;\n  readonly description: string;\n}\n\n";
    out +=
        "export interface HestralProductContent {\n"
        "  readonly categories: readonly HestralProductCategory[];\n"
        "  readonly products: readonly HestralProductItem[];\n"
        "  readonly materialCollections: readonly never[];\n}\n\n";
    out +=
        "const BASE = `https://${deploymentProfile.cdnHost}" + std::string(kHestralRoot) + "`;\n\n";
    out += "export const VELMO_HESTRAL_PRODUCT_CATALOG_URL = `${BASE}catalog.json`;\n\n";
    out +=
        "export const velmoHestralProductContent: HestralProductContent = " + emit(m_hestral, 0) +
        ";\n";
    return out;
}

PublicContent DemoContent::public_content() {
    auto checks = verify_checks();
    PublicContent content;
    content.files.push_back({"products.json", json_text(m_products_file)});
    content.files.push_back({"documents.json", json_text(m_documents_file)});
    content.files.push_back({"videos.json", json_text(m_videos_file)});
    content.files.push_back({"legacy-cases.json", json_text(m_legacy_file)});
    content.files.push_back({"remote-config.json", json_text(remote_config())});
    content.files.push_back({"generation-summary.json", json_text(generation_summary(checks))});
    for (const auto& [path, manifest] : m_manifests) {
        content.files.push_back({path, json_text(manifest)});
    }
    auto article = carried_lab_article();
    content.files.push_back({article.path, article.bytes});
    content.hestral_module = hestral_module_text();
    return content;
}

}  // namespace velmo::devstack
