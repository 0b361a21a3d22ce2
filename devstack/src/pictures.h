// Deterministic showroom pictures: procedural material textures (wood, stone, fabric,
// lacquer...) composed into room scenes, door and panel elevations, swatches, product shots,
// document pages and posters, with the title drawn in Noto Sans CJK. The same specification
// always gives the same pixels, so a digest computed once at build time matches what the
// stack renders later.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::devstack {

enum class Material : uint8_t {
    oak,
    walnut,
    ash,
    marble,
    slate,
    terrazzo,
    linen,
    velvet,
    lacquer,
    concrete
};
inline constexpr int kMaterialCount = 10;

enum class Composition : uint8_t {
    swatch,    // the material filling the frame
    room,      // a room: back wall, floor, cabinet run, a window of light
    door,      // a door leaf in its frame against a wall
    panel,     // a wall of panels with grooves
    product,   // an object on a plain backdrop (sofa, bed, table...)
    page,      // a printed page: margins, heading band, text lines, a picture block
    poster,    // a film poster: dark gradient, a scene block, large title
    wordmark,  // a supplier's logo: the title alone, centred in dark ink on a light ground
};

struct PictureSpec {
    uint64_t seed = 0;
    Material material = Material::oak;
    Composition composition = Composition::room;
    int width = 640;
    int height = 480;
    std::string title;    // drawn large at the bottom (may be empty)
    std::string caption;  // drawn small above the title (may be empty)
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

Image render_picture(const PictureSpec& spec);
// The same in two steps: the scene alone (no text), then the brand mark, caption and title.
Image render_scene(const PictureSpec& spec);
void draw_title(Image& image, const PictureSpec& spec);

Material material_from_name(std::string_view name);  // "oak"...; unknown names give oak
Composition composition_from_name(std::string_view name);
std::string_view material_name(Material material);
std::string_view composition_name(Composition composition);

// Scales to fit inside width x height keeping the aspect ratio (never enlarges when
// `allow_enlarge` is false); an area filter, deterministic.
Image resize_to_fit(const Image& image, int width, int height, bool allow_enlarge = false);
// Scales to exactly width x height (crops the longer side first, as "fill" does).
Image resize_to_fill(const Image& image, int width, int height);

std::string encode_jpeg(const Image& image, int quality);
std::string encode_webp(const Image& image, int quality);
std::string encode_png(const Image& image);

// Stable 64-bit hash for seeds (FNV-1a).
uint64_t stable_hash(std::string_view text);

}  // namespace velmo::devstack
