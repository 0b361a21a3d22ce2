/*
 * Builds a set of sample documents with the catalogue records that point at them, and answers HTTP
 * requests for the two biggest. A PDF is usually assembled in a PdfBuilder: fonts and pictures go
 * in first, pages are described as PageSpec values, and pdf_of_pages ties them into a page tree
 * and has the builder write the cross-reference table. The JBIG2 sample first takes a bitmap
 * through G4 coding and wraps the result in segments. build_document_lab collects records, file
 * bytes and a protected page bundle in one DocumentLab. For the large and the oversized PDF it
 * holds records without bytes; serve_large_lab_pdf makes those on request.
 */
#include "document_lab.h"

#include <httplib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "demo_content.h"
#include "pictures.h"

namespace velmo::devstack {
namespace {

using ordered_json = nlohmann::ordered_json;

// ---- a small PDF writer -----------------------------------------------------------------------

class PdfBuilder {
  public:
    // An object's number is its place in the list counted from one, so the first call returns 1.
    // Callers write that number into other objects through ref, which is why the class offers no
    // way to remove or reorder objects.
    int add(std::string body) {
        m_objects.push_back(std::move(body));
        return static_cast<int>(m_objects.size());
    }
    // Hands out a number before the body is known, for objects that refer to each other in a
    // circle, such as a page and its parent. The empty body has to be replaced through set before
    // finish, or the PDF holds an object with no content.
    int reserve() { return add(""); }
    void set(int number, std::string body) {
        // A number not handed out yet makes at throw std::out_of_range. So does zero, because zero
        // minus one becomes the largest size_t.
        m_objects.at(static_cast<size_t>(number - 1)) = std::move(body);
    }
    int add_stream(const std::string& entries, const std::string& data) {
        // The length counts the data alone, not the line break before endstream. It has to be
        // exact because binary data may contain any bytes, including ones that look like the end
        // marker.
        return add("<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                   data + "\nendstream");
    }
    // Writes the objects in number order and notes the byte offset where each begins, since a
    // reader finds objects by offset through the table at the end. Bytes inserted into the result
    // later would shift those offsets. The root argument is the number of the catalog object.
    std::string finish(int root) const {
        std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        for (size_t i = 0; i < m_objects.size(); ++i) {
            offsets.push_back(pdf.size());
            pdf += std::to_string(i + 1) + " 0 obj\n" + m_objects[i] + "\nendobj\n";
        }
        size_t xref = pdf.size();
        // Entry 0, the head of the list of free objects, counts as well, so the totals here and in
        // the trailer are one above the number of objects: six objects give "0 7" and a size of 7.
        pdf += "xref\n0 " + std::to_string(m_objects.size() + 1) + "\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            char line[24];
            // The format fixes an entry at 20 bytes, so the space before the line break must stay:
            // 10 digits, space, 5 digits, space, n, space, newline. With the terminating zero that
            // makes 21 of the buffer's 24 bytes.
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            pdf += line;
        }
        pdf += "trailer\n<< /Size " + std::to_string(m_objects.size() + 1) + " /Root " +
               std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }

  private:
    std::vector<std::string> m_objects;
};

// An indirect reference; the 0 is the generation, which matches the 0 that finish writes in each
// object header.
std::string ref(int number) {
    return std::to_string(number) + " 0 R";
}

// ASCII text for a content stream string.
std::string pdf_text(const std::string& text) {
    // A bare parenthesis would nest or close the string and a bare backslash would start an
    // escape, so all three get a backslash in front. Other bytes pass unchanged.
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + ")";
}

// UTF-8 to big-endian UTF-16 in hex, as a UCS-2 character map reads it.
std::string utf16_hex(const std::string& text) {
    std::string out = "<";
    char buffer[8];
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte;
        // The lead byte alone decides how many continuation bytes are read, so the text has to be
        // complete, valid UTF-8.
        int extra = byte >= 0xf0 ? 3 : byte >= 0xe0 ? 2 : byte >= 0xc0 ? 1 : 0;
        // The shifted mask strips the length marker from the lead byte: two extra bytes leave
        // 0x0f, three leave 0x07. For 维, bytes E7 BB B4, the code starts at 7, becomes 0x1FB after
        // the second byte and 0x7EF4 after the third, and is written as 7EF4.
        code = extra == 0 ? byte : byte & (0x3fU >> extra);
        for (int k = 1; k <= extra; ++k) {
            code =
                (code << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3f);
        }
        i += static_cast<size_t>(extra) + 1;
        // UCS-2 has a single 16-bit unit per character, so a code point beyond that range becomes
        // a question mark. This also keeps the output at four digits per character, which the
        // buffer and the character map rely on.
        if (code > 0xffff) {
            code = '?';
        }
        std::snprintf(buffer, sizeof buffer, "%04X", code);
        out += buffer;
    }
    return out + ">";
}

// Heading and rows for text_block. An empty row draws nothing but still takes its height, which
// scripted_pdf uses to place captions under its link boxes.
struct PageText {
    std::string title;
    std::vector<std::string> lines;
};

// A content stream of Helvetica lines from the top of a page of the given height.
std::string text_block(const PageText& text, double height) {
    // PDF coordinates start at the lower left corner, so rows count down from the page height.
    // With 842 the title sits at 772 and the rows at 742, 726, 710 and so on. There is no page
    // break, so the rows have to fit. The page's resources must define the font under the name
    // /Helv.
    std::string stream = "BT /Helv 20 Tf 56 " + std::to_string(static_cast<int>(height - 70)) +
                         " Td " + pdf_text(text.title) + " Tj ET\n";
    int y = static_cast<int>(height - 100);
    for (const auto& line : text.lines) {
        stream += "BT /Helv 11 Tf 56 " + std::to_string(y) + " Td " + pdf_text(line) + " Tj ET\n";
        y -= 16;
    }
    return stream;
}

// Helvetica is one of the standard PDF fonts that readers supply themselves, so neither widths nor
// a font program are needed.
constexpr const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// One page before it has object numbers. The default size is A4 in points. The resources and extra
// strings are pasted into the page dictionary as they are, so they must be valid PDF syntax and
// refer to objects in the same builder.
struct PageSpec {
    double width = 595;
    double height = 842;
    std::string content;
    std::string resources;  // inside << >>
    std::string extra;      // more page entries (/Annots, /Rotate, /AA)
};

// A document of these pages; `catalog_extra` joins the catalog's entries.
std::string pdf_of_pages(PdfBuilder& pdf, const std::vector<PageSpec>& pages,
                         const std::string& catalog_extra = "") {
    // Pages name their parent and the tree names its pages, so the tree's number is needed before
    // its body can be written. With a font and a picture already added as 1 and 2, a single-page
    // document gets catalog 3, tree 4, content 5 and page 6.
    int catalog = pdf.reserve();
    int tree = pdf.reserve();
    std::string kids;
    for (const auto& page : pages) {
        int content = pdf.add_stream("", page.content);
        int number =
            pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 " +
                    std::to_string(static_cast<int>(page.width)) + " " +
                    std::to_string(static_cast<int>(page.height)) + "] /Resources << " +
                    page.resources + " >> /Contents " + ref(content) + " " + page.extra + " >>");
        kids += ref(number) + " ";
    }
    // By now the page numbers are known and the two reserved objects can be filled. Leaving either
    // empty would cut the reader off from the pages.
    pdf.set(tree,
            "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " " + catalog_extra + " >>");
    return pdf.finish(catalog);
}

Image lab_picture(const std::string& name, Composition composition, int width, int height,
                  const std::string& title) {
    // Seed and material both follow from the name, so calls with the same name draw with the same
    // two values, and renaming a picture can change how it looks.
    return render_picture(PictureSpec{stable_hash("lab/" + name),
                                      static_cast<Material>(stable_hash(name) % kMaterialCount),
                                      composition, width, height, title, "VELMO"});
}

// A page showing one picture XObject under a heading.
PageSpec picture_page(PdfBuilder& pdf, int font, const std::string& entries,
                      const std::string& bytes, int width, int height, const PageText& text) {
    // The caller's entries carry what depends on the codec: the filter, and where needed the
    // colour space and bit depth. Width and height must match the encoded picture.
    int image = pdf.add_stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                                   " /Height " + std::to_string(height) + " " + entries,
                               bytes);
    // 483 is the A4 width of 595 less a margin of 56 on both sides. The height keeps the
    // proportions: a 1200 by 800 picture is drawn 322 high.
    double shown_w = 483;
    double shown_h = shown_w * height / width;
    PageSpec page;
    // An image fills a unit square, so the matrix both scales and places it. The top edge is fixed
    // at 700, below the heading; at a height of 322 the lower edge lies at 378. The q and Q
    // operators keep the scaling from reaching anything drawn later.
    page.content = text_block(text, 842) + "q " + std::to_string(shown_w) + " 0 0 " +
                   std::to_string(shown_h) + " 56 " + std::to_string(700 - shown_h) +
                   " cm /Im1 Do Q\n";
    page.resources = "/Font << /Helv " + ref(font) + " >> /XObject << /Im1 " + ref(image) + " >>";
    return page;
}

// ---- the engine-exercising files ---------------------------------------------------------------

std::string chinese_text_pdf() {
    PdfBuilder pdf;
    // The font is a chain of three objects built from the inside out, descriptor, CID font,
    // composite font, so that each can refer to a number that already exists. No font program is
    // embedded; the reader has to find a substitute and map the codes through the predefined
    // character map.
    int descriptor = pdf.add(
        "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] "
        "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 626 /StemV 93 >>");
    int cid_font = pdf.add(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor " +
        ref(descriptor) + " /DW 1000 >>");
    int font = pdf.add(
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H "
        "/DescendantFonts [" +
        ref(cid_font) + "] >>");
    int helvetica = pdf.add(kHelvetica);
    const std::vector<std::pair<int, std::string>> lines = {
        {26, "维尔墨门墙柜一体化工艺说明"},
        {14, "一、板材：ENF 级环保基材，甲醛释放量不高于 0.025 毫克每立方米。"},
        {14, "二、饰面：同色同材，门板、墙板与柜体一次配色。"},
        {14, "三、五金：缓冲铰链与隐藏式拉手，开合五万次测试。"},
        {14, "四、安装：先墙板后柜体，收口线条现场精修。"},
        {12, "本页文字使用预置字符映射 UniGB-UCS2-H 与未嵌入的宋体。"}};
    std::string stream;
    int y = 760;
    for (const auto& [size, line] : lines) {
        stream += "BT /Song " + std::to_string(size) + " Tf 56 " + std::to_string(y) + " Td " +
                  utf16_hex(line) + " Tj ET\n";
        // The step grows with the type size: the 26 point heading at 760 puts the next row at 716,
        // and the 14 point rows then follow 32 apart.
        y -= size + 18;
    }
    stream += "BT /Helv 9 Tf 56 30 Td (VELMO - Chinese text, predefined CMap) Tj ET\n";
    PageSpec page;
    page.content = stream;
    page.resources = "/Font << /Song " + ref(font) + " /Helv " + ref(helvetica) + " >>";
    return pdf_of_pages(pdf, {page});
}

std::string jpeg_pictures_pdf() {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    std::vector<PageSpec> pages;
    const std::array<Composition, 3> compositions = {Composition::room, Composition::door,
                                                     Composition::panel};
    for (size_t i = 0; i < compositions.size(); ++i) {
        auto name = "jpeg-" + std::to_string(i + 1);
        auto image = lab_picture(name, compositions[i], 1200, 800, "维尔墨 · 空间");
        pages.push_back(picture_page(
            pdf, font, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
            encode_jpeg(image, 85), image.width, image.height,
            {"VELMO lookbook", {"JPEG picture " + std::to_string(i + 1) + " of 3 (DCTDecode)"}}));
    }
    return pdf_of_pages(pdf, pages);
}

// JPEG 2000 through ffmpeg's encoder (the stack's films already need ffmpeg at build time).
std::string encode_jpeg2000(const Image& image, const std::filesystem::path& work_dir) {
    // The working files have fixed names, so a directory can serve one build at a time.
    std::filesystem::create_directories(work_dir);
    auto input = work_dir / "lab-picture.ppm";
    auto output = work_dir / "lab-picture.jp2";
    {
        // The inner block closes the stream before ffmpeg starts; otherwise the end of the picture
        // could still sit in the stream's buffer. PPM is a short text header followed by raw RGB
        // bytes, so it needs no encoder.
        std::ofstream ppm(input, std::ios::binary);
        ppm << "P6\n" << image.width << " " << image.height << "\n255\n";
        ppm.write(reinterpret_cast<const char*>(image.rgb.data()),
                  static_cast<std::streamsize>(image.rgb.size()));
    }
    // A result left by an earlier run would satisfy the existence check below, so it is removed
    // first.
    std::filesystem::remove(output);
    std::string command = "ffmpeg -hide_banner -loglevel error -y -i '" + input.string() +
                          "' -c:v jpeg2000 '" + output.string() + "'";
    // Both signs are needed: the exit status catches a missing or failing ffmpeg, the second test
    // a run that ended without writing a picture. The exception passes up through
    // build_document_lab, so no lab is built without this sample.
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(output)) {
        throw std::runtime_error("ffmpeg could not encode the JPEG 2000 picture");
    }
    std::ifstream file(output, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return bytes;
}

std::string jpeg2000_pdf(const std::filesystem::path& work_dir) {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    auto image = lab_picture("jpx", Composition::swatch, 640, 420, "石材纹理");
    // No colour space or bit depth is given here, unlike for the other pictures, because JPEG 2000
    // data carries its own.
    auto page =
        picture_page(pdf, font, "/Filter /JPXDecode", encode_jpeg2000(image, work_dir), image.width,
                     image.height, {"VELMO stone samples", {"JPEG 2000 picture (JPXDecode)"}});
    return pdf_of_pages(pdf, {page});
}

// Diagonal stripes, 12 pixels wide: every run is shorter than 64 pixels.
std::vector<std::vector<bool>> stripe_bitmap(int width, int height) {
    std::vector<std::vector<bool>> rows(static_cast<size_t>(height),
                                        std::vector<bool>(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The remainder of a negative number is negative in C++, so 24 is added and the
            // remainder taken again. At x 0, y 1 the difference of -1 becomes 23, which is white;
            // at x 1, y 1 it becomes 0, which is black. Each row is thus the one above moved right
            // by one pixel.
            rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = ((x - y) % 24 + 24) % 24 < 12;
        }
    }
    return rows;
}

std::string jbig2_pdf() {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    constexpr int kWidth = 480;
    constexpr int kHeight = 240;
    // The same two constants go into the image dictionary and into the coded segments, and the two
    // places have to agree.
    auto page =
        picture_page(pdf, font, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                     jbig2_embedded_stream(stripe_bitmap(kWidth, kHeight), kWidth), kWidth, kHeight,
                     {"VELMO fitting template", {"JBIG2 picture (generic region, MMR coded)"}});
    return pdf_of_pages(pdf, {page});
}

std::string mixed_sizes_pdf() {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    struct Size {
        double width, height;
        const char* name;
        const char* extra;
    };
    // The last entry has the same size as the first and differs by its rotation alone, which lets
    // a reader's handling of the turn be told apart from its handling of sizes.
    const std::array<Size, 5> sizes = {{{595, 842, "A4 portrait", ""},
                                        {842, 595, "A4 landscape", ""},
                                        {500, 500, "Square sample card", ""},
                                        {300, 900, "Tall door elevation", ""},
                                        {595, 842, "A4 turned a quarter", "/Rotate 90"}}};
    std::vector<PageSpec> pages;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto& size = sizes[i];
        PageSpec page;
        page.width = size.width;
        page.height = size.height;
        // The frame lies 12 points inside the edges, so a cropped or wrongly scaled page shows at
        // once. The 300 by 900 page gets a frame of 276 by 876. On the turned page, text and frame
        // use the unturned coordinates and the reader rotates the whole.
        page.content = text_block({size.name,
                                   {"Page " + std::to_string(i + 1) + " of 5",
                                    std::to_string(static_cast<int>(size.width)) + " x " +
                                        std::to_string(static_cast<int>(size.height)) + " pt"}},
                                  size.height) +
                       "0.55 0.34 0.17 RG 4 w 12 12 " + std::to_string(size.width - 24) + " " +
                       std::to_string(size.height - 24) + " re S\n";
        page.resources = "/Font << /Helv " + ref(font) + " >>";
        page.extra = size.extra;
        pages.push_back(page);
    }
    return pdf_of_pages(pdf, pages);
}

// Starts like a PDF, then nothing a reader can make sense of.
std::string corrupt_pdf() {
    std::string bytes = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The generator starts from a fixed name, so the noise follows from that seed instead of
    // changing with each start. The multiplication wraps at 64 bits by design, and the top byte is
    // used because the low bits of such a generator are the least random.
    uint64_t state = stable_hash("corrupt");
    for (int i = 0; i < 4096; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        bytes += static_cast<char>(state >> 56);
    }
    return bytes;
}

// Three pages; the second page's entry in the page tree is a number, not a page. The pages sit in
// two branches, so finding the last page never walks past the broken one and the file keeps its
// three pages: only the second fails.
std::string broken_page_pdf() {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    // The two-level tree is written by hand because pdf_of_pages builds a flat one. Catalog, root
    // and branches are reserved first since the pages below need their parents' numbers.
    int catalog = pdf.reserve();
    int root = pdf.reserve();
    int first_branch = pdf.reserve();
    int second_branch = pdf.reserve();
    // Adds the content stream and then the page, and returns the page's number. The parent passed
    // in must be the branch that later lists this page.
    auto page_of = [&](int number, int parent) {
        int content = pdf.add_stream("", text_block({"Care guide page " + std::to_string(number),
                                                     {"This page draws normally."}},
                                                    842));
        return pdf.add("<< /Type /Page /Parent " + ref(parent) +
                       " /MediaBox [0 0 595 842] /Resources << /Font << /Helv " + ref(font) +
                       " >> >> /Contents " + ref(content) + " >>");
    };
    int first = page_of(1, first_branch);
    // A well-formed object of the wrong type: the cross-reference table stays correct and the
    // fault appears when a reader looks up page two. The first branch still counts it, so the
    // total remains three.
    int broken = pdf.add("42");
    int third = page_of(3, second_branch);
    pdf.set(first_branch, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + ref(first) + " " +
                              ref(broken) + "] /Count 2 >>");
    pdf.set(second_branch,
            "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + ref(third) + "] /Count 1 >>");
    pdf.set(root, "<< /Type /Pages /Kids [" + ref(first_branch) + " " + ref(second_branch) +
                      "] /Count 3 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
    return pdf.finish(catalog);
}

// JavaScript on opening and on the page, a link outward and a link that runs script: the reader
// draws pages only, so none of it may act.
std::string scripted_pdf() {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    // Parentheses are escaped twice over: C++ turns the double backslash into one, and that one
    // keeps the parenthesis from closing the PDF string.
    int open_script = pdf.add(
        "<< /S /JavaScript /JS (app.alert\\('opened'\\); this.submitForm\\({cURL: "
        "'https://www.velmo.test/collect'}\\);) >>");
    int names_script = pdf.add(
        "<< /S /JavaScript /JS (app.launchURL\\('https://www.velmo.test/"
        "named', true\\);) >>");
    int outward = pdf.add(
        "<< /Type /Annot /Subtype /Link /Rect [56 600 300 630] /Border [0 0 1] /A << /S /URI "
        "/URI (https://www.velmo.test/outward) >> >>");
    int scripted_link = pdf.add(
        "<< /Type /Annot /Subtype /Link /Rect [56 540 300 570] /Border [0 0 1] /A << /S "
        "/JavaScript /JS (app.alert\\('clicked'\\);) >> >>");
    PageSpec page;
    // The empty rows line the captions up with the link boxes. The outward caption is row 9, at
    // 742 - 9 * 16 = 598, just under the box that starts at 600; the script caption is row 13, at
    // 534, under the box that starts at 540. Adding or removing a row separates them.
    page.content =
        text_block({"VELMO service terms",
                    {"Scripts and links in this file must stay inert.", "", "", "", "", "", "", "",
                     "", "Outward link (boxed above)", "", "", "", "Script link (boxed above)"}},
                   842);
    page.resources = "/Font << /Helv " + ref(font) + " >>";
    page.extra = "/Annots [" + ref(outward) + " " + ref(scripted_link) +
                 "] /AA << /O << /S /JavaScript /JS (app.alert\\('page'\\);) >> >>";
    // The catalog carries two of the scripts, one as the open action and one in the document's
    // name tree; the page and the second link carry the others. Each is a separate trigger, so a
    // reader that blocks one may still run another.
    return pdf_of_pages(pdf, {page},
                        "/OpenAction " + ref(open_script) +
                            " /Names << /JavaScript << /Names [(velmo) " + ref(names_script) +
                            "] >> >>");
}

// ---- G4 (T.6) coding and the JBIG2 generic region that carries it -------------------------

struct Code {
    // The code sits in the low bits, and the length is stored because leading zeros count. The
    // value 0x07 appears in the white table with lengths 6, 4 and 5 for three different runs.
    uint16_t bits;
    uint8_t length;
};

// Terminating codes (run lengths 0 to 63) of ITU-T T.4.
constexpr std::array<Code, 64> kWhiteCodes = {{
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0b, 4}, {0x0c, 4}, {0x0e, 4}, {0x0f, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2a, 6}, {0x2b, 6}, {0x27, 7}, {0x0c, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2b, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1a, 8},
    {0x1b, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2a, 8}, {0x2b, 8}, {0x2c, 8}, {0x2d, 8}, {0x04, 8}, {0x05, 8}, {0x0a, 8},
    {0x0b, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5a, 8}, {0x5b, 8}, {0x4a, 8}, {0x4b, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
}};
// Indexed by run length like the white table. The two are separate because the same length has a
// different code in each colour.
constexpr std::array<Code, 64> kBlackCodes = {{
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6c, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xca, 12}, {0xcb, 12}, {0xcc, 12}, {0xcd, 12}, {0x68, 12}, {0x69, 12},
    {0x6a, 12}, {0x6b, 12}, {0xd2, 12}, {0xd3, 12}, {0xd4, 12}, {0xd5, 12}, {0xd6, 12}, {0xd7, 12},
    {0x6c, 12}, {0x6d, 12}, {0xda, 12}, {0xdb, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2b, 12}, {0x2c, 12}, {0x5a, 12}, {0x66, 12}, {0x67, 12},
}};
constexpr Code kPass{0x1, 4};
constexpr Code kHorizontal{0x1, 3};
// Vertical modes for a1 − b1 = −3 … 3.
constexpr std::array<Code, 7> kVertical = {
    {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x01, 1}, {0x03, 3}, {0x03, 6}, {0x03, 7}}};

// Packs codes into bytes with the highest bit first and without gaps between codes. A one-bit 1
// followed by the pass code 0001 gives 10001, and finish pads it to 10001000, or 0x88.
class BitWriter {
  public:
    void put(Code code) {
        for (int bit = code.length - 1; bit >= 0; --bit) {
            m_current = static_cast<uint8_t>((m_current << 1) | ((code.bits >> bit) & 1));
            if (++m_count == 8) {
                m_bytes += static_cast<char>(m_current);
                m_current = 0;
                m_count = 0;
            }
        }
    }
    std::string finish() {
        // A started byte is moved up so that its bits come first and zeros fill the rest. Clearing
        // the count means a second call returns the same bytes and adds no padding.
        if (m_count > 0) {
            m_bytes += static_cast<char>(m_current << (8 - m_count));
            m_current = 0;
            m_count = 0;
        }
        return m_bytes;
    }

  private:
    std::string m_bytes;
    uint8_t m_current = 0;
    int m_count = 0;
};

// A run of 0 is valid and needed: a horizontal code begins with a run of the current colour, which
// is empty when a row starts in black. Longer runs would need the make-up codes that these tables
// leave out, so they are refused, not coded wrongly.
void put_run(BitWriter& out, bool black, int length) {
    if (length < 0 || length > 63) {
        throw std::invalid_argument("runs of 64 pixels or more are not coded here");
    }
    out.put(black ? kBlackCodes[static_cast<size_t>(length)]
                  : kWhiteCodes[static_cast<size_t>(length)]);
}

// The first changing element after `from` whose colour is `colour` (the pixel before the line
// is white), or the width.
int next_change(const std::vector<bool>& line, int from, bool colour) {
    int width = static_cast<int>(line.size());
    for (int i = std::max(0, from); i < width; ++i) {
        bool previous = i == 0 ? false : line[static_cast<size_t>(i - 1)];
        // Asking for i greater than from keeps a change that was already used from being found
        // again. A start of -1 still lets pixel 0 count, which a row beginning in black needs.
        if (line[static_cast<size_t>(i)] == colour && previous != colour && i > from) {
            return i;
        }
    }
    return width;
}

}  // namespace

// Codes each row by how its colour changes differ from those of the row above; true stands for
// black. Each row must hold exactly width pixels, because next_change stops at the row's own size
// while the loop stops at width. The limit of 63 applies to horizontal codes alone: a blank row
// under a blank row costs one bit at any width.
std::string encode_g4(const std::vector<std::vector<bool>>& rows, int width) {
    BitWriter out;
    // The first row has nothing above it, so an imaginary white row stands in, and decoders assume
    // the same.
    std::vector<bool> reference(static_cast<size_t>(width), false);
    for (const auto& line : rows) {
        // The start lies one before the first pixel, with white as the current colour, so a change
        // at pixel 0 can be found.
        int a0 = -1;
        bool colour = false;
        while (a0 < width) {
            int a1 = next_change(line, a0, !colour);
            int b1 = next_change(reference, a0, !colour);
            int b2 = next_change(reference, b1, colour);
            // The row above has a whole run that ends before this row changes. The position moves
            // past that run, but the colour stays, because no change on this row has been coded
            // yet.
            if (b2 < a1) {
                out.put(kPass);
                a0 = b2;
            } else if (std::abs(a1 - b1) <= 3) {
                // The table starts at a difference of -3, hence the 3 added. In the stripe bitmap
                // the second row turns black at 1 where the first did at 0, so index 4 is used,
                // and the same shift of one codes the other stripe edges of that row.
                out.put(kVertical[static_cast<size_t>(a1 - b1 + 3)]);
                a0 = a1;
                colour = !colour;
            } else {
                // The changes are too far apart, so two runs are written out. In the first stripe
                // row a1 is 0 and b1 is 480, giving a white run of 0 and a black run of 12, and
                // the position moves to 12. After two runs the colour is the same as before, so it
                // is not switched.
                int a2 = next_change(line, a1, colour);
                out.put(kHorizontal);
                // At the start of a row the position is -1, and the clamp to 0 keeps the first run
                // from being one pixel too long.
                put_run(out, colour, a1 - std::max(a0, 0));
                put_run(out, !colour, a2 - a1);
                a0 = a2;
            }
        }
        reference = line;
    }
    // End of facsimile block: two EOL codes.
    out.put({0x001, 12});
    out.put({0x001, 12});
    return out.finish();
}

// Returns segments without a file header, which is the form PDF embeds. Width and row count are
// written twice, for the page and for the region, and the region covers the whole page from its
// upper left corner.
std::string jbig2_embedded_stream(const std::vector<std::vector<bool>>& rows, int width) {
    auto be32 = [](uint32_t value) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            // The cast keeps the lowest byte after the shift, so the highest byte comes first: 480
            // gives 00 00 01 E0.
            out[static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        }
        return out;
    };
    auto height = static_cast<uint32_t>(rows.size());
    auto segment = [&](uint32_t number, uint8_t type, const std::string& data) {
        // The header is the segment number, the type, a zero because the segment refers to no
        // other, the page it belongs to, and the length of the data. The length is taken from the
        // data itself, so a changed payload needs no other edit here.
        return be32(number) + static_cast<char>(type) + std::string(1, '\0') +
               std::string(1, '\1') + be32(static_cast<uint32_t>(data.size())) + data;
    };
    // Page information: size, no resolution, default pixel white, no striping.
    std::string page = be32(static_cast<uint32_t>(width)) + be32(height) + be32(0) + be32(0) +
                       std::string(1, '\0') + std::string(2, '\0');
    // Immediate generic region: the region's place, then the flags (MMR coding), then the data.
    std::string region = be32(static_cast<uint32_t>(width)) + be32(height) + be32(0) + be32(0) +
                         std::string(1, '\0') + std::string(1, '\1') + encode_g4(rows, width);
    return segment(0, 48, page) + segment(1, 38, region) + segment(2, 49, "");
}

namespace {

// ---- the large files ----------------------------------------------------------------------

constexpr uint64_t kOversizedFiller = 101ULL * 1024 * 1024;

// JPEG compresses noise badly, so the added grain is what makes the picture, and with it the large
// PDF, heavy.
std::string noisy_jpeg() {
    auto image = lab_picture("large", Composition::room, 1800, 1200, "维尔墨 · 全屋");
    uint64_t state = stable_hash("noise");
    for (auto& value : image.rgb) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top five bits give 0 to 31, so the offset runs from -16 to 15. The sum is held in an
        // int and clamped because a byte would wrap: 250 + 15 is 265 and has to become 255, not 9.
        int noisy = value + static_cast<int>((state >> 59) & 0x1f) - 16;
        value = static_cast<uint8_t>(std::clamp(noisy, 0, 255));
    }
    return encode_jpeg(image, 95);
}

// The oversized file: a page, one filler stream past 100 MiB, the cross-reference table.
struct OversizedParts {
    // The two ends kept in memory. The filler between them exists as a length only and is produced
    // while sending.
    std::string head;
    std::string tail;
};

// Built on first use and kept until the program ends; C++ makes concurrent first callers wait for
// one initialisation. The content provider below holds a reference to the result, so it must stay
// static.
const OversizedParts& oversized_parts() {
    static const OversizedParts parts = [] {
        OversizedParts built;
        built.head = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<size_t> offsets;
        auto object = [&](int number, const std::string& body) {
            offsets.push_back(built.head.size());
            built.head += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        };
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
        // The fourth object cannot go through the helper, because its body is the filler that is
        // never stored. Its offset has to be noted before the header text is appended.
        offsets.push_back(built.head.size());
        built.head += "4 0 obj\n<< /Length " + std::to_string(kOversizedFiller) + " >>\nstream\n";
        // The table starts after the head, the filler and the stream's closing text. The string
        // measured here must stay equal to the start of the tail, or startxref points to the wrong
        // byte.
        size_t xref =
            built.head.size() + kOversizedFiller + std::string("\nendstream\nendobj\n").size();
        built.tail = "\nendstream\nendobj\nxref\n0 5\n0000000000 65535 f \n";
        for (size_t offset : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
            built.tail += line;
        }
        built.tail +=
            "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return built;
    }();
    return parts;
}

// The provider's copy of the shared pointer keeps the bytes alive until the response is finished,
// even after the caller has returned.
void send_shared(httplib::Response& res, std::shared_ptr<const std::string> bytes) {
    res.set_header("Cache-Control", "public, max-age=300");
    auto size = bytes->size();
    res.set_content_provider(
        size, "application/pdf", [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
            // The library calls again with a higher offset until the whole length is sent, so one
            // call may write less than asked. Steps of at most 1 MiB keep each write small.
            return sink.write(bytes->data() + offset, std::min<size_t>(length, 1 << 20));
        });
}

}  // namespace

// The picture is encoded once, but picture_page stores it again as a new object for each page, so
// the size grows with the page count. The 1800 by 1200 given here has to match what noisy_jpeg
// draws.
std::string large_lab_pdf(int pages) {
    PdfBuilder pdf;
    int font = pdf.add(kHelvetica);
    auto jpeg = noisy_jpeg();
    std::vector<PageSpec> specs;
    for (int i = 0; i < pages; ++i) {
        specs.push_back(
            picture_page(pdf, font, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                         jpeg, 1800, 1200,
                         {"VELMO whole-house catalogue",
                          {"Page " + std::to_string(i + 1) + " of " + std::to_string(pages)}}));
    }
    return pdf_of_pages(pdf, specs);
}

// This must equal what the provider can deliver, since it becomes the announced length of the
// response.
uint64_t oversized_lab_pdf_size() {
    const auto& parts = oversized_parts();
    return parts.head.size() + kOversizedFiller + parts.tail.size();
}

// Returns false for other paths and leaves the response untouched, so the caller can go on
// looking. Neither PDF is in the lab's list of CDN files; this is where their bytes come from.
bool serve_large_lab_pdf(const httplib::Request& req, httplib::Response& res) {
    const std::string large = std::string(kLabPdfRoot) + kLargeLabPdf;
    const std::string oversized = std::string(kLabPdfRoot) + kOversizedLabPdf;
    if (req.path == large) {
        static std::once_flag once;
        static std::shared_ptr<const std::string> bytes;
        // The first request pays for drawing and assembling, and others arriving meanwhile wait
        // for it. If that work throws, the next request tries again. The 20 must match the page
        // count in the record for this PDF.
        std::call_once(once,
                       [] { bytes = std::make_shared<const std::string>(large_lab_pdf(20)); });
        send_shared(res, bytes);
        return true;
    }
    if (req.path != oversized) {
        return false;
    }
    const auto& parts = oversized_parts();
    res.set_header("Cache-Control", "public, max-age=300");
    res.set_content_provider(oversized_lab_pdf_size(), "application/pdf",
                             [&parts](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string chunk;
                                 // Offsets count from the start of the whole PDF, and one call
                                 // covers at most 1 MiB, so the filler is never in memory as a
                                 // whole.
                                 size_t end = offset + std::min<size_t>(length, 1 << 20);
                                 size_t filler_end = parts.head.size() + kOversizedFiller;
                                 for (size_t at = offset; at < end; ++at) {
                                     if (at < parts.head.size()) {
                                         chunk += parts.head[at];
                                     } else if (at < filler_end) {
                                         // The byte depends on its position alone, so a range
                                         // request gets the same bytes as a full download:
                                         // position 1000003 is the digit 3 however the transfer
                                         // was split.
                                         chunk += static_cast<char>('0' + (at % 10));
                                     } else {
                                         chunk += parts.tail[at - filler_end];
                                     }
                                 }
                                 return sink.write(chunk.data(), chunk.size());
                             });
    return true;
}

// ---- the catalogue records -----------------------------------------------------------------

namespace {

// Gives the lab's documents one common shape. Notice and both image addresses are present as null
// instead of being left out. What varies by kind sits in source, whose type field tells which
// other fields to expect.
ordered_json document_record(const std::string& id, const std::string& title,
                             const std::string& subtitle, const std::string& type_label,
                             const std::string& kind, const std::string& section,
                             const std::string& access, int page_count, bool listed,
                             ordered_json source) {
    return {{"id", id},
            {"title", title},
            {"subtitle", subtitle},
            {"typeLabel", type_label},
            {"pageCount", page_count},
            {"kind", kind},
            {"section", section},
            {"access", access},
            {"notice", nullptr},
            {"isListed", listed},
            {"source", std::move(source)},
            {"imageUrl", nullptr},
            {"thumbnailUrl", nullptr}};
}

constexpr const char* kPublic = "PUBLIC_PRESENTATION";

// Travels inside its catalogue record as the body. It mixes several numbering styles, emoji at the
// start of lines and an HTML bold tag, and goes into the record exactly as written.
const char* const kInstallationArticle =
    "全屋定制安装要点\n"
    "\n"
    "一、进场前\n"
    "1. 核对订单与到货清单，板件逐包清点。\n"
    "2. 现场复尺，墙面垂直度误差不超过 3 毫米。\n"
    "🔥 成品保护先于一切：地面、门洞与已完工墙面全部覆盖。\n"
    "二、安装顺序\n"
    "✅ 先墙板后柜体：\n"
    "（1）墙板从阴角开始，逐块校正水平。\n"
    "（2）柜体就位后再调门缝，上下一致。\n"
    "收口线条在现场精修，不得硬敲。\n"
    "三、交付\n"
    "1、业主陪同验收，逐项签字。\n"
    "<b>门缝</b>与五金调试完毕后方可撤场。\n";

// Not part of its record, which holds an address under /content/; carried_lab_article returns this
// text together with the matching path.
const char* const kReceptionArticle =
    "展厅接待流程\n"
    "一、迎客\n"
    "1. 客户进店三秒内起身问候，递上饮品。\n"
    "2. 先了解户型与装修阶段，再引导参观。\n"
    "🔥 不要一开口就报价。\n"
    "二、讲解\n"
    "✅ 材质墙：\n"
    "（1）请客户亲手触摸饰面与封边。\n"
    "（2）对照同色同材的门、墙、柜实样。\n"
    "三、留资\n"
    "预约上门测量时间，并在系统中登记。\n";

// Describes a picture to be drawn and holds no image bytes. The seed mixes in the document id, so
// equal names in two documents differ there, while the material follows from the name alone.
ordered_json picture_asset(const std::string& document_id, const std::string& name, int width,
                           int height, const std::string& caption) {
    return {
        {"kind", "picture"},
        {"documentId", document_id},
        {"mimeType", "image/jpeg"},
        {"picture",
         {{"seed", stable_hash(document_id + name)},
          {"material", material_name(static_cast<Material>(stable_hash(name) % kMaterialCount))},
          {"composition", "page"},
          {"width", width},
          {"height", height},
          {"title", "安装节点图集"},
          {"caption", caption},
          {"format", "jpg"},
          {"quality", 82}}}};
}

// A protected bundle of six pages whose third page asset answers a web page labelled as a
// JPEG, as a misconfigured store would.
void add_protected_bundle(DocumentLab& lab) {
    const std::string id = "install-detail-sheets";
    constexpr int kPages = 6;
    ordered_json pages = ordered_json::object();
    ordered_json thumbnails = ordered_json::object();
    for (int n = 1; n <= kPages; ++n) {
        char name[32];
        // The two-digit number has to agree with the patterns in the manifest below, which name
        // the same pages as sheet_01.jpg to sheet_06.jpg.
        std::snprintf(name, sizeof name, "sheet_%02d.jpg", n);
        // Ids are derived from the path. The folder is part of it, so a page and its thumbnail get
        // separate ids although they share a name. The same id is the key in private_assets and
        // the value in the bundle's map, which is how a page name leads to its asset.
        auto page_id = uuid_from_name(id + "/pages/" + name);
        auto thumb_id = uuid_from_name(id + "/thumbnails/" + name);
        pages[std::string("pages/") + name] = page_id;
        thumbnails[std::string("thumbnails/") + name] = thumb_id;
        auto caption = "第 " + std::to_string(n) + " 页";
        // The third page keeps its place in the manifest and its image type, and differs in its
        // content alone. Its thumbnail remains a normal picture, so the failure appears when the
        // full page is opened.
        lab.private_assets[page_id] =
            n == 3 ? ordered_json{{"kind", "bytes"},
                                  {"documentId", id},
                                  {"mimeType", "image/jpeg"},
                                  {"text",
                                   "<!doctype html><title>登录</title><p>请先登录存储服务</p>"}}
                   : picture_asset(id, name, 848, 1200, caption);
        lab.private_assets[thumb_id] =
            picture_asset(id, std::string("thumb-") + name, 170, 240, caption);
    }
    // Spread and page counts are equal because the bundle is laid out as single pages; the spread
    // size is therefore the size of one page and matches the pictures above.
    ordered_json manifest = {{"id", id},
                             {"version", 1},
                             {"title", "安装节点图集"},
                             {"pageArrangement", "single_pages"},
                             {"spreadCount", kPages},
                             {"singlePageCount", kPages},
                             {"spreadWidth", 848},
                             {"spreadHeight", 1200},
                             {"pagePattern", "pages/sheet_%02d.jpg"},
                             {"thumbnailPattern", "thumbnails/sheet_%02d.jpg"}};
    // Goes to the member documents, not the public ones. The record carries the manifest and both
    // maps from page name to asset id, but no addresses.
    lab.member_documents.push_back(
        document_record(id, "安装节点图集", "柜体与墙板收口节点（受保护）", "安装图集", "MANUAL",
                        "ORDER_DELIVERY", "INTERNAL_REFERENCE", kPages, true,
                        {{"type", "pageBundle"},
                         {"assetDirectory", id},
                         {"manifestFileName", "manifest.json"},
                         {"format", "SINGLE_PAGES"},
                         {"manifest", manifest},
                         {"pageAssets", pages},
                         {"thumbnailAssets", thumbnails}}));
}

// One row per PDF in the catalogue. The name must match the one under which the bytes are stored
// or served, and the page count is typed by hand, so it has to follow changes in the matching
// builder.
struct LabPdf {
    const char* file;
    const char* id;
    const char* title;
    const char* subtitle;
    int pages;
    bool listed;
};

}  // namespace

// The path is the one the showroom-reception record appends to /content/, so record and text meet
// through the shared constant.
LabFile carried_lab_article() {
    return {kLabArticlePath, kReceptionArticle};
}

// Builds records first, then file bytes, then the protected bundle. It draws and encodes pictures
// and runs ffmpeg in work_dir, so it is slow and can throw. The origin is put directly in front of
// each PDF path, so the two must join into a valid address.
DocumentLab build_document_lab(const std::string& cdn_origin,
                               const std::filesystem::path& work_dir) {
    DocumentLab lab;
    lab.public_documents.push_back(document_record(
        "velmo-brand", "维尔墨品牌电子画册", "艺术筑家 一脉相承", "品牌画册", "BRAND_STORY",
        "BRAND_CREDENTIALS", kPublic, 0, true, {{"type", "generated"}, {"localUrl", nullptr}}));
    lab.public_documents.push_back(document_record(
        "showroom-reception", "展厅接待流程", "迎客、讲解与留资", "接待指引", "ARTICLE",
        "STORE_OPERATIONS", kPublic, 0, true,
        {{"type", "article"}, {"localUrl", std::string("/content/") + kLabArticlePath}}));
    lab.public_documents.push_back(
        document_record("installation-essentials", "全屋定制安装要点", "进场、顺序与交付",
                        "交付流程", "ARTICLE", "ORDER_DELIVERY", kPublic, 0, true,
                        {{"type", "article"},
                         {"body", kInstallationArticle},
                         {"relatedDocumentId", "velmo-installation-manual"},
                         {"relatedActionTitle", "查看安装图解"}}));

    const std::array<LabPdf, 9> pdfs = {{
        {"process-notes-zh.pdf", "lab-chinese-text", "门墙柜一体化工艺说明",
         "中文排版 · 预置字符映射", 1, true},
        {"lookbook-jpeg.pdf", "lab-jpeg", "空间作品集", "JPEG 图片", 3, true},
        {"stone-samples-jpx.pdf", "lab-jpeg2000", "石材样板", "JPEG 2000 图片", 1, false},
        {"fitting-template-jbig2.pdf", "lab-jbig2", "安装定位模板", "JBIG2 黑白图", 1, false},
        {"mixed-sizes.pdf", "lab-mixed-sizes", "样卡与立面合集", "混合页面尺寸", 5, true},
        {"damaged.pdf", "lab-corrupt", "损坏的资料", "文件内容损坏", 0, false},
        {"care-guide-broken-page.pdf", "lab-broken-page", "保养指南（第 2 页损坏）", "一页无法显示",
         3, false},
        {"service-terms-scripted.pdf", "lab-scripted", "服务条款", "含脚本与链接", 1, false},
        {kLargeLabPdf, "lab-large", "全屋整装大图册", "约 36 MiB", 20, true},
    }};
    for (const auto& item : pdfs) {
        std::string path = std::string(kLabPdfRoot) + item.file;
        lab.public_documents.push_back(
            document_record(item.id, item.title, item.subtitle, "产品资料", "SPECIFICATION",
                            "PRODUCT_MATERIALS", kPublic, item.pages, item.listed,
                            {{"type", "publicAsset"},
                             {"url", cdn_origin + path},
                             {"mimeType", "application/pdf"}}));
    }
    // Kept out of the table above because its bytes are generated while sending. Its one page
    // matches the page tree in oversized_parts.
    lab.public_documents.push_back(
        document_record("lab-oversized", "历年档案合订本", "超过 100 MiB", "产品资料",
                        "SPECIFICATION", "PRODUCT_MATERIALS", kPublic, 1, false,
                        {{"type", "publicAsset"},
                         {"url", cdn_origin + kLabPdfRoot + kOversizedLabPdf},
                         {"mimeType", "application/pdf"}}));

    // Stores bytes under the same root that the records use for their addresses. A name that
    // differs from the table leaves a record pointing at nothing.
    auto file = [&](const char* name, std::string bytes) {
        lab.cdn_files.push_back({std::string(kLabPdfRoot) + name, std::move(bytes)});
    };
    file("process-notes-zh.pdf", chinese_text_pdf());
    file("lookbook-jpeg.pdf", jpeg_pictures_pdf());
    file("stone-samples-jpx.pdf", jpeg2000_pdf(work_dir));
    file("fitting-template-jbig2.pdf", jbig2_pdf());
    file("mixed-sizes.pdf", mixed_sizes_pdf());
    file("damaged.pdf", corrupt_pdf());
    file("care-guide-broken-page.pdf", broken_page_pdf());
    file("service-terms-scripted.pdf", scripted_pdf());

    add_protected_bundle(lab);
    return lab;
}

}  // namespace velmo::devstack
