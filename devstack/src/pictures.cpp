/*
 * Draws synthetic pictures from a specification and encodes pixel images as JPEG, WebP or PNG.
 * Render_picture first paints the scene and then the lettering; within a scene, textures turn
 * seeded noise into colours, which a clipping canvas stores as packed 8-bit RGB rows. All
 * variation in a scene comes from generators seeded by the specification, so the number and order
 * of random draws are part of the result. Text goes through one process-wide glyph cache guarded
 * by a mutex, while the rest works on local data. Resizing and encoding take finished images and
 * leave their input unchanged.
 */
#include "pictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace velmo::devstack {
namespace {

// Channels are nominally 0 to 1, but shading may push them outside that range; they are clamped
// only when to_byte stores them.
struct Rgb {
    double r, g, b;
};

// Small deterministic generator (splitmix64).
struct Random {
    uint64_t state;
    uint64_t next() {
        // The state advances by a fixed step and the shifts and multiplications only scramble a
        // copy of it. Unsigned overflow wraps by definition, which the sequence relies on.
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result
    // can be 0 but never reaches 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    double range(double low, double high) { return low + (high - low) * unit(); }
};

// Value noise on a coarse lattice, bilinearly interpolated; several octaves summed.
class Noise {
  public:
    explicit Noise(uint64_t seed) {
        Random random{seed};
        for (auto& value : m_lattice) {
            value = random.unit();
        }
    }
    double at(double x, double y) const {
        double total = 0;
        double amplitude = 0.5;
        double frequency = 1.0;
        // The amplitudes 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, and the division below
        // brings the sum back to the 0 to 1 range. The frequency factor is slightly off 2 so that
        // the lattice points of the octaves do not line up.
        for (int octave = 0; octave < 4; ++octave) {
            total += amplitude * smooth(x * frequency, y * frequency);
            amplitude *= 0.5;
            frequency *= 2.03;
        }
        return total / 0.9375;
    }

  private:
    static constexpr int kSize = 64;
    // Masking repeats the lattice every 64 cells and also works for negative coordinates: -1 & 63
    // is 63. This needs kSize to stay a power of two.
    double cell(int x, int y) const {
        return m_lattice[static_cast<size_t>(((y & (kSize - 1)) * kSize) + (x & (kSize - 1)))];
    }
    double smooth(double x, double y) const {
        double fx = std::floor(x);
        double fy = std::floor(y);
        int ix = static_cast<int>(fx);
        int iy = static_cast<int>(fy);
        double tx = x - fx;
        double ty = y - fy;
        // Eases the fractions with 3t^2 - 2t^3, whose slope is zero at both ends, so cell borders
        // do not show as creases. For example 0.25 becomes 0.15625.
        tx = tx * tx * (3 - 2 * tx);
        ty = ty * ty * (3 - 2 * ty);
        double top = cell(ix, iy) + (cell(ix + 1, iy) - cell(ix, iy)) * tx;
        double bottom = cell(ix, iy + 1) + (cell(ix + 1, iy + 1) - cell(ix, iy + 1)) * tx;
        return top + (bottom - top) * ty;
    }
    std::array<double, kSize * kSize> m_lattice{};
};

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, double f) {
    return {c.r * f, c.g * f, c.b * f};
}

struct Palette {
    Rgb base;
    Rgb accent;
};

// Takes one draw from the caller's generator and shifts both colours by it. Red moves most and
// blue least, so a positive shift makes the material warmer as well as lighter.
Palette palette_for(Material material, Random& random) {
    double shift = random.range(-0.06, 0.06);
    auto tint = [shift](Rgb c) { return Rgb{c.r + shift, c.g + shift * 0.8, c.b + shift * 0.5}; };
    switch (material) {
        case Material::oak:
            return {tint({0.74, 0.58, 0.40}), tint({0.56, 0.40, 0.25})};
        case Material::walnut:
            return {tint({0.42, 0.29, 0.20}), tint({0.26, 0.17, 0.11})};
        case Material::ash:
            return {tint({0.86, 0.80, 0.70}), tint({0.70, 0.63, 0.52})};
        case Material::marble:
            return {tint({0.92, 0.91, 0.89}), tint({0.55, 0.56, 0.58})};
        case Material::slate:
            return {tint({0.33, 0.35, 0.37}), tint({0.22, 0.23, 0.25})};
        case Material::terrazzo:
            return {tint({0.86, 0.84, 0.80}), tint({0.62, 0.50, 0.44})};
        case Material::linen:
            return {tint({0.83, 0.79, 0.71}), tint({0.70, 0.66, 0.58})};
        case Material::velvet:
            return {tint({0.30, 0.38, 0.36}), tint({0.18, 0.24, 0.23})};
        case Material::lacquer:
            return {tint({0.88, 0.86, 0.82}), tint({0.78, 0.76, 0.72})};
        case Material::concrete:
            return {tint({0.62, 0.61, 0.58}), tint({0.48, 0.47, 0.45})};
    }
    // Reached only for a value outside the cases above; a neutral grey keeps the result defined.
    return {{0.5, 0.5, 0.5}, {0.4, 0.4, 0.4}};
}

// The material's colour at a point (x, y in pixels of a 1000-pixel reference scale).
class Texture {
  public:
    Texture(Material material, uint64_t seed)
        : m_material(material), m_noise(seed), m_random{seed ^ 0x5bd1e995ULL} {
        // The palette, angle and frequency draws share one generator, so reordering them changes
        // the look of every seed. The seed is altered for this generator so that it does not
        // repeat the values that filled the noise lattice.
        m_palette = palette_for(material, m_random);
        m_angle = m_random.range(-0.15, 0.15);
        m_frequency = m_random.range(0.035, 0.06);
    }

    Rgb at(double x, double y) const {
        double n = m_noise.at(x * 0.012, y * 0.012);
        switch (m_material) {
            case Material::oak:
            case Material::walnut:
            case Material::ash: {
                // Growth rings stretched along the board, disturbed by noise.
                double u = x * std::cos(m_angle) + y * std::sin(m_angle);
                // u runs along the board and v across it, both rotated by the small random angle.
                double v = -x * std::sin(m_angle) + y * std::cos(m_angle);
                // One unit of ring is one full growth ring, because the sine below multiplies it
                // by 2 pi. At a frequency of 0.05 a ring is 20 reference pixels wide, and the two
                // noise terms can displace it by up to 9 rings.
                double ring = v * m_frequency + n * 6.0 + m_noise.at(u * 0.002, v * 0.02) * 3.0;
                double grain = 0.5 + 0.5 * std::sin(ring * 6.2832);
                // Cubing narrows the dark lines: a middle value of 0.5 drops to 0.125 while the
                // peak stays at 1.
                grain = std::pow(grain, 3.0);
                // The noise varies 150 times faster across the board than along it, which draws it
                // out into long fibres.
                double fibre = m_noise.at(u * 0.004, v * 0.6) * 0.25;
                return mix(m_palette.base, m_palette.accent,
                           std::clamp(grain * 0.7 + fibre, 0.0, 1.0));
            }
            case Material::marble: {
                double vein = std::abs(std::sin((x * 0.004 + y * 0.006 + n * 4.5) * 3.1416));
                // The high power leaves colour only where the sine is near zero, giving thin
                // veins: a vein value of 0.1 yields about 0.23, and 0.5 yields practically
                // nothing.
                double strength = std::pow(1.0 - vein, 14.0);
                return mix(mix(m_palette.base, scale(m_palette.base, 0.95), n), m_palette.accent,
                           strength * 0.85);
            }
            case Material::slate:
            case Material::concrete: {
                double speck = m_noise.at(x * 0.35, y * 0.35);
                double cloud = n;
                Rgb c = mix(m_palette.base, m_palette.accent, cloud);
                // Fine noise changes the brightness between 0.92 and 1.08, on top of the slower
                // cloud that mixes the two colours.
                return scale(c, 0.92 + speck * 0.16);
            }
            case Material::terrazzo: {
                double chips = m_noise.at(x * 0.08, y * 0.08);
                // Reads the same lattice 31 and 17 cells away, so the second kind of chip falls in
                // other places without needing a second noise table.
                double chip2 = m_noise.at(x * 0.08 + 31.0, y * 0.08 + 17.0);
                Rgb c = m_palette.base;
                // Hard thresholds give the chips sharp edges. Where both kinds would overlap, the
                // accent chip wins.
                if (chips > 0.68) {
                    c = m_palette.accent;
                } else if (chip2 > 0.72) {
                    c = {0.35, 0.37, 0.36};
                }
                return scale(c, 0.95 + n * 0.1);
            }
            case Material::linen:
            case Material::velvet: {
                // Plain weave: alternating warp and weft with slub noise.
                int cx = static_cast<int>(x / 2.2);
                int cy = static_cast<int>(y / 2.2);
                // Cells of 2.2 reference pixels form a checkerboard, lighter where the thread
                // indices add up to an even number.
                double weave = ((cx + cy) % 2 == 0) ? 0.08 : -0.06;
                // Noise stretched along x makes uneven threads, and subtracting 0.09 centres it so
                // that the average brightness stays the same.
                double slub = m_noise.at(x * 0.02, y * 0.5) * 0.18 - 0.09;
                double sheen = m_material == Material::velvet ? n * 0.35 : n * 0.12;
                return scale(mix(m_palette.base, m_palette.accent, sheen), 1.0 + weave + slub);
            }
            case Material::lacquer: {
                // A soft horizontal highlight of at most 0.12. Its centre is where y * 0.002
                // equals 0.3 + n * 0.1, between y = 150 and y = 200, and the noise makes it wavy.
                double gloss = std::exp(-std::pow((y * 0.002 - 0.3 - n * 0.1) * 4.0, 2.0)) * 0.12;
                return {m_palette.base.r + gloss, m_palette.base.g + gloss,
                        m_palette.base.b + gloss};
            }
        }
        return m_palette.base;
    }

    const Palette& palette() const { return m_palette; }

  private:
    Material m_material;
    Noise m_noise;
    Random m_random;
    Palette m_palette;
    double m_angle = 0;
    double m_frequency = 0.05;
};

// Rounds and clamps, so a gloss of 1.06 is stored as 255 instead of wrapping round to a dark
// value.
uint8_t to_byte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value * 255.0), 0L, 255L));
}

class Canvas {
  public:
    Canvas(int width, int height) : m_image{width, height, {}} {
        m_image.rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    }
    // Points outside the image are ignored, so shapes may run over the edges without checks by the
    // caller.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height) {
            return;
        }
        auto* p = pixel(x, y);
        p[0] = to_byte(c.r);
        p[1] = to_byte(c.g);
        p[2] = to_byte(c.b);
    }
    // Mixes with the pixel already there, so the order of drawing matters. The bounds test must
    // come before the pixel is read; set repeats it only for the write.
    void blend(int x, int y, Rgb c, double alpha) {
        if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height || alpha <= 0) {
            return;
        }
        auto* p = pixel(x, y);
        Rgb old{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        set(x, y, mix(old, c, std::min(alpha, 1.0)));
    }
    // The rectangle includes x0 and y0 but not x1 and y1. It is clipped first, so the colour
    // function runs only for pixels of the image, with canvas coordinates rather than coordinates
    // relative to the rectangle.
    template <typename F>
    void fill(int x0, int y0, int x1, int y1, F color) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, m_image.width);
        y1 = std::min(y1, m_image.height);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                set(x, y, color(x, y));
            }
        }
    }
    // Same half-open rectangle as fill, but it tints what lies beneath. An empty or reversed
    // rectangle draws nothing.
    void shade(int x0, int y0, int x1, int y1, Rgb c, double alpha) {
        for (int y = std::max(y0, 0); y < std::min(y1, m_image.height); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, m_image.width); ++x) {
                blend(x, y, c, alpha);
            }
        }
    }
    int width() const { return m_image.width; }
    int height() const { return m_image.height; }
    // Moves the pixels out, so nothing may be drawn on the canvas afterwards until adopt gives it
    // an image again.
    Image take() { return std::move(m_image); }
    void adopt(Image image) { m_image = std::move(image); }

  private:
    uint8_t* pixel(int x, int y) {
        return m_image.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(m_image.width) +
                                     static_cast<size_t>(x)) *
                                        3;
    }
    Image m_image;
};

// Glyphs of Noto Sans CJK, rendered once per code point and size.
class Glyphs {
  public:
    // Coverage holds rows * width bytes without padding. Left and top place the bitmap relative to
    // the pen and the baseline, with top counted upwards; a glyph that failed to load stays all
    // zero.
    struct Glyph {
        int width = 0, rows = 0, left = 0, top = 0, advance = 0;
        std::vector<uint8_t> coverage;
    };
    static Glyphs& instance() {
        static Glyphs glyphs;
        return glyphs;
    }
    // The lock covers the cache as well as the FreeType faces, which must not be used from two
    // threads at once. The returned reference remains valid after the lock is released, because
    // map nodes do not move and no entry is erased.
    const Glyph& get(char32_t code, int size, bool bold) {
        std::lock_guard lock(m_mutex);
        auto key = std::make_tuple(code, size, bold);
        auto found = m_cache.find(key);
        if (found != m_cache.end()) {
            return found->second;
        }
        Glyph glyph;
        FT_Face face = bold ? m_bold : m_regular;
        if (face != nullptr) {
            // A face keeps a single current size and is shared by all requests, so the size is set
            // again before each load.
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
            if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
                const auto& bitmap = face->glyph->bitmap;
                glyph.width = static_cast<int>(bitmap.width);
                glyph.rows = static_cast<int>(bitmap.rows);
                glyph.left = face->glyph->bitmap_left;
                glyph.top = face->glyph->bitmap_top;
                // FreeType gives the advance in 1/64 pixel; the shift turns 1280 into 20 pixels.
                glyph.advance = static_cast<int>(face->glyph->advance.x >> 6);
                for (int row = 0; row < glyph.rows; ++row) {
                    // Rows in the FreeType bitmap are pitch bytes apart, which may be more than
                    // the width, so they are copied one by one into the packed form draw_text
                    // indexes.
                    const uint8_t* line = bitmap.buffer + row * bitmap.pitch;
                    glyph.coverage.insert(glyph.coverage.end(), line, line + glyph.width);
                }
            }
        }
        // Failures are cached too: a missing face or character gives an empty glyph with no
        // advance, and later requests do not try it again.
        return m_cache.emplace(key, std::move(glyph)).first->second;
    }

  private:
    Glyphs() {
        if (FT_Init_FreeType(&m_library) != 0) {
            return;
        }
        const char* regular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
        const char* bold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
        // Face 2 of the collection is the Simplified Chinese one.
        if (FT_New_Face(m_library, regular, 2, &m_regular) != 0) {
            m_regular = nullptr;
        }
        if (FT_New_Face(m_library, bold, 2, &m_bold) != 0) {
            // Without the bold font, bold text uses the regular face. If that is missing as well,
            // both are null and text leaves no marks.
            m_bold = m_regular;
        }
    }
    FT_Library m_library = nullptr;
    FT_Face m_regular = nullptr;
    FT_Face m_bold = nullptr;
    std::mutex m_mutex;
    std::map<std::tuple<char32_t, int, bool>, Glyph> m_cache;
};

// Expects valid UTF-8. The lead byte gives the length and the first bits, and each following byte
// adds six: E7 BB B4 gives 7, 3B and 34, which join to U+7EF4.
std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        char32_t code = 0;
        size_t length = 1;
        if (byte < 0x80) {
            code = byte;
        } else if ((byte >> 5) == 0x6) {
            code = byte & 0x1f;
            length = 2;
        } else if ((byte >> 4) == 0xe) {
            code = byte & 0x0f;
            length = 3;
        } else {
            code = byte & 0x07;
            length = 4;
        }
        // The second condition stops at the end of the text, so a sequence cut off there cannot
        // read past it.
        for (size_t j = 1; j < length && i + j < text.size(); ++j) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + j]) & 0x3f);
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

// Adds the advances without kerning, exactly as draw_text moves its pen, so the measured and drawn
// widths agree.
int text_width(const std::u32string& text, int size, bool bold) {
    int width = 0;
    for (char32_t c : text) {
        width += Glyphs::instance().get(c, size, bold).advance;
    }
    return width;
}

void draw_text(Canvas& canvas, std::string_view utf8, int x, int baseline, int size, Rgb color,
               bool bold, int max_width) {
    auto text = decode_utf8(utf8);
    // Drops characters from the end until the text fits, without an ellipsis. With a max_width of
    // zero or less, text that has any width is removed until none is left.
    while (!text.empty() && text_width(text, size, bold) > max_width) {
        text.pop_back();
    }
    for (char32_t c : text) {
        const auto& glyph = Glyphs::instance().get(c, size, bold);
        for (int row = 0; row < glyph.rows; ++row) {
            for (int col = 0; col < glyph.width; ++col) {
                auto coverage =
                    glyph.coverage[static_cast<size_t>(row * glyph.width + col)] / 255.0;
                // The glyph's coverage serves as opacity, which smooths the edges. Top is
                // subtracted because canvas rows count downwards.
                canvas.blend(x + glyph.left + col, baseline - glyph.top + row, color, coverage);
            }
        }
        x += glyph.advance;
    }
}

// The texture is sampled from the canvas origin, not from the rectangle's corner, so touching
// areas of one texture continue the same pattern.
void draw_texture(Canvas& canvas, const Texture& texture, int x0, int y0, int x1, int y1,
                  double unit, double light = 1.0) {
    canvas.fill(x0, y0, x1, y1,
                [&](int x, int y) { return scale(texture.at(x * unit, y * unit), light); });
}

// Paints from back to front, since each shape covers or tints earlier ones. The draws from random
// follow the order of the statements, so a new draw in a case changes what comes after it for
// existing seeds.
void compose(Canvas& canvas, const PictureSpec& spec) {
    const int w = canvas.width();
    const int h = canvas.height();
    const double unit = 1000.0 / std::max(w, h);  // texture scale independent of size
    Random random{spec.seed};
    Texture main(spec.material, spec.seed);
    // The offset is 3 to 6, so with ten materials the second one always differs from the first:
    // index 8 with a draw of 2 gives 13 % 10 = 3.
    auto second_material = static_cast<Material>(
        (static_cast<int>(spec.material) + 3 + static_cast<int>(random.next() % 4)) %
        kMaterialCount);
    Texture wall(Material::lacquer, spec.seed ^ 0xabcdefULL);
    Texture floor(second_material, spec.seed ^ 0x1234ULL);

    switch (spec.composition) {
        case Composition::swatch:
            // The smaller unit samples only 600 reference pixels along the longer side, so the
            // material appears magnified.
            draw_texture(canvas, main, 0, 0, w, h, unit * 0.6);
            break;
        case Composition::room: {
            int horizon = static_cast<int>(h * random.range(0.58, 0.68));
            draw_texture(canvas, wall, 0, 0, w, horizon, unit, 0.97);
            // Floor in perspective: rows further away are compressed.
            canvas.fill(0, horizon, w, h, [&](int x, int y) {
                // Runs from just above 0 at the horizon to just below 1 at the bottom; the added 1
                // keeps the divisor from becoming zero.
                double depth = static_cast<double>(y - horizon + 1) / (h - horizon + 1);
                // Distances from the centre are multiplied by about 3.3 at the horizon and divided
                // by nearly 1.3 at the bottom, so the pattern looks finer further away.
                double u = (x - w / 2.0) / (0.3 + depth) + w / 2.0;
                return scale(floor.at(u * unit, (y - horizon) * unit / (depth + 0.05) * 0.2),
                             0.75 + depth * 0.3);
            });
            // A window of light on the wall.
            int wx = static_cast<int>(w * random.range(0.05, 0.2));
            int ww = static_cast<int>(w * 0.18);
            canvas.shade(wx, static_cast<int>(h * 0.08), wx + ww, static_cast<int>(h * 0.45),
                         {1.0, 0.98, 0.92}, 0.55);
            // A run of cabinets in the material, with handles and shadows.
            int cx0 = static_cast<int>(w * random.range(0.3, 0.42));
            int cx1 = static_cast<int>(w * 0.95);
            int top = static_cast<int>(h * random.range(0.18, 0.3));
            // Reaches a little below the horizon, so it must come after the floor to stand in
            // front of it.
            draw_texture(canvas, main, cx0, top, cx1, horizon + static_cast<int>(h * 0.05), unit);
            int doors = 3 + static_cast<int>(random.next() % 3);
            for (int i = 1; i < doors; ++i) {
                // Starting at 1 gives only the joints between doors, not the outer edges.
                // Multiplying before dividing spreads the rounding: from 300 to 950 with four
                // doors the joints are at 462, 625 and 787.
                int x = cx0 + (cx1 - cx0) * i / doors;
                canvas.shade(x - 1, top, x + 1, horizon + static_cast<int>(h * 0.05), {0, 0, 0},
                             0.5);
                canvas.shade(x - 7, top + (horizon - top) / 2, x - 4,
                             top + (horizon - top) / 2 + static_cast<int>(h * 0.08),
                             {0.85, 0.75, 0.5}, 0.9);
            }
            canvas.shade(cx0, horizon + static_cast<int>(h * 0.05), cx1,
                         horizon + static_cast<int>(h * 0.08), {0, 0, 0}, 0.35);
            break;
        }
        case Composition::door: {
            draw_texture(canvas, wall, 0, 0, w, h, unit, 0.93);
            int dw = static_cast<int>(w * 0.36);
            int x0 = (w - dw) / 2;
            int y0 = static_cast<int>(h * 0.08);
            int y1 = static_cast<int>(h * 0.94);
            // The frame extends 10 pixels past the sides and top of the door and is painted first;
            // the door then covers all but that border.
            canvas.shade(x0 - 10, y0 - 10, x0 + dw + 10, y1, {0.15, 0.12, 0.1}, 0.7);
            draw_texture(canvas, main, x0, y0, x0 + dw, y1, unit);
            int panels = 1 + static_cast<int>(random.next() % 3);
            for (int i = 0; i < panels; ++i) {
                // Each panel is inset by 18 pixels at both ends: a door from 80 to 940 with two
                // panels has them at 98 to 492 and 528 to 922. A dark line at the top and a light
                // one at the bottom make them look recessed.
                int py0 = y0 + (y1 - y0) * i / panels + 18;
                int py1 = y0 + (y1 - y0) * (i + 1) / panels - 18;
                canvas.shade(x0 + 18, py0, x0 + dw - 18, py0 + 3, {0, 0, 0}, 0.35);
                canvas.shade(x0 + 18, py1 - 3, x0 + dw - 18, py1, {1, 1, 1}, 0.25);
            }
            canvas.shade(x0 + dw - 30, (y0 + y1) / 2, x0 + dw - 14, (y0 + y1) / 2 + 6,
                         {0.8, 0.7, 0.45}, 0.95);
            canvas.fill(0, y1, w, h,
                        [&](int x, int y) { return scale(floor.at(x * unit, y * unit), 0.8); });
            break;
        }
        case Composition::panel: {
            draw_texture(canvas, main, 0, 0, w, h, unit);
            int columns = 3 + static_cast<int>(random.next() % 4);
            for (int i = 1; i < columns; ++i) {
                int x = w * i / columns;
                // A dark groove three pixels wide with a two-pixel highlight to its right suggests
                // light falling from one side.
                canvas.shade(x - 2, 0, x + 1, h, {0, 0, 0}, 0.45);
                canvas.shade(x + 1, 0, x + 3, h, {1, 1, 1}, 0.18);
            }
            canvas.shade(0, static_cast<int>(h * 0.86), w, h, {0.1, 0.08, 0.06}, 0.3);
            break;
        }
        case Composition::product: {
            canvas.fill(0, 0, w, h, [&](int, int y) {
                double t = static_cast<double>(y) / h;
                return mix(Rgb{0.93, 0.92, 0.9}, Rgb{0.8, 0.78, 0.75}, t);
            });
            int x0 = static_cast<int>(w * 0.18);
            int x1 = static_cast<int>(w * 0.82);
            int base = static_cast<int>(h * 0.78);
            int seat = static_cast<int>(h * 0.55);
            canvas.shade(x0 + 10, base, x1 + 20, base + 14, {0, 0, 0}, 0.25);
            draw_texture(canvas, main, x0, seat, x1, base, unit * 0.8);
            // The upper block is narrower and darker than the lower one, so the two read as
            // separate parts although they share a texture.
            draw_texture(canvas, main, x0 + 20, static_cast<int>(h * 0.32), x1 - 20, seat,
                         unit * 0.8, 0.88);
            canvas.shade(x0, seat - 2, x1, seat + 2, {0, 0, 0}, 0.3);
            canvas.shade(x0 + 30, base, x0 + 42, base + 30, {0.2, 0.18, 0.16}, 1.0);
            canvas.shade(x1 - 42, base, x1 - 30, base + 30, {0.2, 0.18, 0.16}, 1.0);
            break;
        }
        case Composition::page: {
            canvas.fill(0, 0, w, h, [](int, int) { return Rgb{0.97, 0.96, 0.94}; });
            int margin = w / 12;
            canvas.shade(margin, margin, w - margin, margin + h / 14, {0.2, 0.22, 0.24}, 0.9);
            draw_texture(canvas, main, margin, h / 5, w - margin, h / 2, unit);
            for (int line = 0; line < 14; ++line) {
                // The first line sits half a margin below the middle and the rest follow at h /
                // 34. At 1200 by 400 that is 250, 261 and so on; the sixth would be at 305, past
                // the limit of 300, so five are drawn.
                int y = h / 2 + margin / 2 + line * (h / 34);
                if (y > h - margin) {
                    break;
                }
                int length = static_cast<int>((w - 2 * margin) * random.range(0.55, 1.0));
                canvas.shade(margin, y, margin + length, y + std::max(2, h / 160),
                             {0.35, 0.35, 0.35}, 0.6);
            }
            break;
        }
        case Composition::poster: {
            canvas.fill(0, 0, w, h, [&](int, int y) {
                double t = static_cast<double>(y) / h;
                return mix(Rgb{0.12, 0.11, 0.1}, Rgb{0.3, 0.26, 0.22}, t);
            });
            int inset = std::min(w, h) / 10;
            draw_texture(canvas, main, inset, inset, w - inset, h * 2 / 3, unit, 0.9);
            break;
        }
        case Composition::wordmark: {
            canvas.fill(0, 0, w, h, [](int, int) { return Rgb{0.96, 0.945, 0.925}; });
            const int size = h * 2 / 5;
            const int margin = w / 12;
            // Limited to the same width at which draw_text cuts the title, so a title that is too
            // long starts at the left margin instead of off the canvas.
            const int width =
                std::min(text_width(decode_utf8(spec.title), size, true), w - 2 * margin);
            // The baseline assumes letters about 0.7 of the size tall. With h = 200 the size is 80
            // and the baseline 128, so such letters span 72 to 128, centred on 100.
            draw_text(canvas, spec.title, (w - width) / 2, (h + size * 7 / 10) / 2, size,
                      {0.2, 0.17, 0.14}, true, w - 2 * margin);
            canvas.fill(w / 2 - size, h - h / 6, w / 2 + size, h - h / 6 + std::max(2, h / 60),
                        [](int, int) {
                            return Rgb{0.78, 0.6, 0.4};
                        });
            break;
        }
    }
}

}  // namespace

// 64-bit FNV-1a: the same bytes give the same value in every run, which std::hash does not
// promise. Empty text returns the starting constant.
uint64_t stable_hash(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    // The cast to unsigned char keeps bytes above 0x7f from being sign-extended, which would make
    // the hash depend on the platform's char type.
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Sizes are checked before any memory is taken; the largest picture allowed needs about 201 MB of
// pixels. A wordmark's title is already drawn here as part of the scene.
Image render_scene(const PictureSpec& spec) {
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 8192 || spec.height > 8192) {
        throw std::invalid_argument("picture size out of range");
    }
    Canvas canvas(spec.width, spec.height);
    compose(canvas, spec);
    return canvas.take();
}

// Draws onto an existing image, whose size should match the specification because the layout is
// computed from spec.width and spec.height. The brand mark is added even when title and caption
// are both empty.
void draw_title(Image& image, const PictureSpec& spec) {
    if (spec.composition == Composition::wordmark) {
        return;  // the name is the picture
    }
    Canvas canvas(0, 0);
    // The pixels are moved into the canvas and back at the end, so no copy of the image is made.
    canvas.adopt(std::move(image));
    const int w = spec.width;
    const int h = spec.height;
    const int title_size = std::max(12, std::min(w, h) / 14);
    const int caption_size = std::max(10, title_size * 6 / 11);
    const int margin = std::max(8, w / 28);
    // The brand mark, top left.
    draw_text(canvas, "VELMO 维尔墨", margin, margin + caption_size, caption_size, {1, 1, 1}, true,
              w - 2 * margin);
    if (!spec.title.empty() || !spec.caption.empty()) {
        // The band has room for two title heights plus the caption. At 1400 by 700 the title size
        // is 50, the caption 27 and the margin 50, so the band is 133 high, the title's baseline
        // is at 650 and the caption's at 596.
        int band = title_size * 2 + (spec.caption.empty() ? 0 : caption_size + 6);
        canvas.shade(0, h - band - margin / 2, w, h, {0.05, 0.05, 0.05}, 0.55);
        int baseline = h - margin / 2 - title_size / 2;
        draw_text(canvas, spec.title, margin, baseline, title_size, {1, 1, 1}, true,
                  w - 2 * margin);
        if (!spec.caption.empty()) {
            draw_text(canvas, spec.caption, margin, baseline - title_size - 4, caption_size,
                      {0.9, 0.86, 0.78}, false, w - 2 * margin);
        }
    }
    image = canvas.take();
}

Image render_picture(const PictureSpec& spec) {
    Image image = render_scene(spec);
    draw_title(image, spec);
    return image;
}

namespace {
// The position in the list is the enum value, so both name tables must keep the order of their
// enums; lookups in both directions depend on it.
constexpr std::array<std::string_view, kMaterialCount> kMaterialNames = {
    "oak",      "walnut", "ash",    "marble",  "slate",
    "terrazzo", "linen",  "velvet", "lacquer", "concrete"};
constexpr std::array<std::string_view, 8> kCompositionNames = {
    "swatch", "room", "door", "panel", "product", "page", "poster", "wordmark"};
}  // namespace

// An unknown or empty name gives oak rather than an error, so a caller cannot tell a misspelt name
// from a real one.
Material material_from_name(std::string_view name) {
    for (size_t i = 0; i < kMaterialNames.size(); ++i) {
        if (kMaterialNames[i] == name) {
            return static_cast<Material>(i);
        }
    }
    return Material::oak;
}

// Matching is exact and case-sensitive, with room as the fallback.
Composition composition_from_name(std::string_view name) {
    for (size_t i = 0; i < kCompositionNames.size(); ++i) {
        if (kCompositionNames[i] == name) {
            return static_cast<Composition>(i);
        }
    }
    return Composition::room;
}

// The index is not checked, so the value must be one of the named materials.
std::string_view material_name(Material material) {
    return kMaterialNames[static_cast<size_t>(material)];
}

std::string_view composition_name(Composition composition) {
    return kCompositionNames[static_cast<size_t>(composition)];
}

// Keeps the proportions and averages the block of source pixels behind each output pixel. 1000 by
// 600 fitted into 400 by 400 has a factor of 0.4 and becomes 400 by 240. The source must not be
// empty, as its sides are divisors.
Image resize_to_fit(const Image& image, int width, int height, bool allow_enlarge) {
    double factor = std::min(static_cast<double>(width) / image.width,
                             static_cast<double>(height) / image.height);
    if (!allow_enlarge) {
        factor = std::min(factor, 1.0);
    }
    // At least one pixel remains on each side: a 2000 by 2 image at a factor of 0.05 would
    // otherwise round to a height of 0.
    int w = std::max(1, static_cast<int>(std::lround(image.width * factor)));
    int h = std::max(1, static_cast<int>(std::lround(image.height * factor)));
    Image out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3)};
    for (int y = 0; y < h; ++y) {
        int sy0 = y * image.height / h;
        // When shrinking, each block ends where the next begins: 3 rows reduced to 2 use row 0,
        // then rows 1 and 2. When enlarging, the maximum keeps at least one row, so rows repeat
        // and count is never zero.
        int sy1 = std::max(sy0 + 1, (y + 1) * image.height / h);
        for (int x = 0; x < w; ++x) {
            int sx0 = x * image.width / w;
            int sx1 = std::max(sx0 + 1, (x + 1) * image.width / w);
            std::array<uint32_t, 3> sum{};
            uint32_t count = 0;
            for (int sy = sy0; sy < sy1; ++sy) {
                for (int sx = sx0; sx < sx1; ++sx) {
                    const uint8_t* p = image.rgb.data() +
                                       (static_cast<size_t>(sy) * static_cast<size_t>(image.width) +
                                        static_cast<size_t>(sx)) *
                                           3;
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++count;
                }
            }
            uint8_t* q =
                out.rgb.data() +
                (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
            for (size_t c = 0; c < 3; ++c) {
                q[c] = static_cast<uint8_t>(sum[c] / count);
            }
        }
    }
    return out;
}

// Cuts the centre to the target's proportions and then scales it, so nothing is distorted. 1600 by
// 900 for a square target keeps 900 by 900, with 350 columns removed on each side.
Image resize_to_fill(const Image& image, int width, int height) {
    double target = static_cast<double>(width) / height;
    double source = static_cast<double>(image.width) / image.height;
    Image cropped;
    int cw = image.width;
    int ch = image.height;
    if (source > target) {
        cw = std::max(1, static_cast<int>(image.height * target));
    } else {
        ch = std::max(1, static_cast<int>(image.width / target));
    }
    cropped.width = cw;
    cropped.height = ch;
    cropped.rgb.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 3);
    int ox = (image.width - cw) / 2;
    int oy = (image.height - ch) / 2;
    for (int y = 0; y < ch; ++y) {
        // Copied row by row, because a row of the source is longer than a row of the crop when the
        // sides are cut.
        std::memcpy(
            cropped.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(cw) * 3,
            image.rgb.data() + (static_cast<size_t>(y + oy) * static_cast<size_t>(image.width) +
                                static_cast<size_t>(ox)) *
                                   3,
            static_cast<size_t>(cw) * 3);
    }
    return resize_to_fit(cropped, width, height, true);
}

std::string encode_jpeg(const Image& image, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the input colour space set beforehand and overwrites the other settings, so the DCT
    // method and quality must come after it.
    jpeg_set_defaults(&info);
    info.dct_method = JDCT_ISLOW;
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library's interface takes non-const rows, although it only reads them when
        // compressing.
        auto* row =
            const_cast<JSAMPLE*>(image.rgb.data() + static_cast<size_t>(info.next_scanline) *
                                                        static_cast<size_t>(image.width) * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer and size are final only after jpeg_finish_compress, as the library replaces the
    // buffer while it grows.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    // The library allocated this memory but leaves freeing it to the caller; destroying the
    // compressor does not release it.
    std::free(buffer);
    return out;
}

std::string encode_webp(const Image& image, int quality) {
    WebPConfig config;
    if (WebPConfigInit(&config) == 0) {
        throw std::runtime_error("WebP configuration failed");
    }
    config.quality = static_cast<float>(std::clamp(quality, 1, 100));
    config.method = 2;  // fast enough to render variants on request
    config.thread_level = 0;
    WebPPicture picture;
    if (WebPPictureInit(&picture) == 0) {
        throw std::runtime_error("WebP picture setup failed");
    }
    picture.width = image.width;
    picture.height = image.height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // Encoding is skipped if the import fails. The result is only remembered here, so that the
    // picture and the writer are released before the exception below is thrown.
    bool ok = WebPPictureImportRGB(&picture, image.rgb.data(), image.width * 3) != 0 &&
              WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    std::string out(reinterpret_cast<char*>(writer.mem), writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok) {
        throw std::runtime_error("WebP encoding failed");
    }
    return out;
}

std::string encode_png(const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call only computes the size needed; the second one writes the data. A
    // row stride of 0 means the rows are packed without gaps.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) {
        throw std::runtime_error("PNG encoding failed");
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
        throw std::runtime_error("PNG encoding failed");
    }
    // The second call sets size to the bytes really written, so the string is trimmed to that.
    out.resize(size);
    return out;
}

}  // namespace velmo::devstack
