// The reader's exercise documents: both scopes list them, every file is served as the PDF it
// claims to be with a cross-reference table where it says, the protected bundle's broken page
// answers a web page, and the G4 coder writes the modes and runs of T.6.
#include "document_lab.h"

#include <gtest/gtest.h>

#include <bitset>

#include "stack_harness.h"

namespace velmo::devstack::testing {
namespace {

std::string api(const std::string& path) {
    return std::string(kApi) + path;
}

std::string bearer(const nlohmann::json& session) {
    return "Authorization: Bearer " + session.at("accessToken").get<std::string>();
}

// A null session sends no Authorization header, which is how the tests ask as a visitor. The
// status check is an EXPECT because a fatal assertion can't be used in a function that returns a
// value. The document list is copied out before the parsed answer goes away.
nlohmann::json module_documents(const std::string& scope, const nlohmann::json& session) {
    RequestOptions options;
    if (!session.is_null()) {
        options.headers = {bearer(session)};
    }
    auto answer = stack().request(api("content/modules/documents?scope=" + scope), options);
    EXPECT_EQ(answer.status, 200);
    return answer.json().at("data").at("documents");
}

// Returns a copy of the first match, or JSON null when the id is not listed. Callers test
// is_null() for absence; calling at() on the null result throws.
nlohmann::json by_id(const nlohmann::json& documents, const std::string& id) {
    for (const auto& document : documents) {
        if (document.at("id") == id) {
            return document;
        }
    }
    return nullptr;
}

// The offset after "startxref" points at the "xref" keyword.
bool cross_reference_in_place(const std::string& pdf) {
    // Searches from the end because a PDF that was updated by appending can hold several of these
    // markers, and the last one counts.
    auto marker = pdf.rfind("startxref");
    if (marker == std::string::npos) {
        return false;
    }
    // Nine is the length of "startxref". The conversion skips the line break and stops at the
    // first character that isn't a digit, so "startxref\n1234\n%%EOF" gives 1234. It throws if no
    // number follows.
    auto offset = std::stoull(pdf.substr(marker + 9));
    // An offset beyond the end of the file makes compare throw, which also fails the test.
    return pdf.compare(offset, 4, "xref") == 0;
}

class DocumentLab : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(stack().control("reset").status, 200); }
};

TEST_F(DocumentLab, BothScopesListTheExerciseDocumentsAndOnlyMembersTheProtectedBundle) {
    auto session = stack().sign_in("13800000001");
    auto member = module_documents("member", session);
    auto visitor = module_documents("public", nullptr);
    for (const auto* id : {"velmo-brand", "showroom-reception", "installation-essentials",
                           "lab-jbig2", "lab-broken-page", "lab-oversized"}) {
        EXPECT_FALSE(by_id(member, id).is_null()) << id;
        EXPECT_FALSE(by_id(visitor, id).is_null()) << id;
    }
    EXPECT_TRUE(by_id(visitor, "install-detail-sheets").is_null());
    EXPECT_EQ(by_id(member, "velmo-brand").at("source").at("type"), "generated");

    // This must be a copy. by_id returns a temporary, and a reference to its "source" would dangle
    // after this line.
    auto related = by_id(member, "installation-essentials").at("source");
    EXPECT_FALSE(by_id(member, related.at("relatedDocumentId").get<std::string>()).is_null());
    // Plain text, not markdown: no heading marks, no tables.
    std::string body = related.at("body");
    EXPECT_EQ(body.find('#'), std::string::npos);
    EXPECT_EQ(body.find('|'), std::string::npos);
    EXPECT_EQ(by_id(visitor, "showroom-reception").at("source").at("localUrl"),
              "/content/documents/articles/showroom-reception.txt");
}

TEST_F(DocumentLab, EveryFileIsServedAsAPdfWhoseCrossReferenceIsWhereItSays) {
    auto documents = module_documents("public", nullptr);
    int files = 0;
    for (const auto& document : documents) {
        const auto& source = document.at("source");
        // The type is tested first because only then is "url" read, and at() throws where that key
        // is missing.
        if (source.at("type") != "publicAsset" ||
            source.at("url").get<std::string>().find("/documents/lab/") == std::string::npos) {
            continue;
        }
        ++files;
        auto file = stack().get(source.at("url"));
        ASSERT_EQ(file.status, 200) << source.at("url");
        EXPECT_EQ(file.header("content-type"), "application/pdf");
        EXPECT_EQ(file.body.substr(0, 5), "%PDF-");
        const std::string id = document.at("id");
        // The corrupt document must not contain "xref" anywhere, which rules out "startxref" too,
        // so the offset check could only fail on it.
        if (id == "lab-corrupt") {
            EXPECT_EQ(file.body.find("xref"), std::string::npos);
        } else {
            EXPECT_TRUE(cross_reference_in_place(file.body)) << id;
        }
        if (id == "lab-large") {
            // Shifting by 20 counts in MiB: the large file lies between 20,971,520 and 104,857,600
            // bytes, and the oversized one lies above the upper bound.
            EXPECT_GT(file.body.size(), 20u << 20);
            EXPECT_LT(file.body.size(), 100u << 20);
        }
        if (id == "lab-oversized") {
            EXPECT_GT(file.body.size(), 100u << 20);
            // The size function must agree with the bytes actually served, so a change to the
            // document's layout has to keep both in step.
            EXPECT_EQ(file.body.size(), oversized_lab_pdf_size());
        }
    }
    // Guards the filter above: if the address or type changed, the loop would skip the files and
    // check nothing.
    EXPECT_EQ(files, 10);
}

TEST_F(DocumentLab, TheProtectedBundlesThirdPageIsAWebPageLabelledAsAPicture) {
    auto session = stack().sign_in("13800000001");
    auto bundle = by_id(module_documents("member", session), "install-detail-sheets");
    ASSERT_FALSE(bundle.is_null());
    const auto& pages = bundle.at("source").at("pageAssets");
    // A protected page takes two steps. Its path gives an asset id, the member's authorize call
    // turns that id into an address, and the address is then fetched without the bearer header.
    auto fetch = [&](const std::string& path) {
        std::string id = pages.at(path);
        auto granted = stack().post_json(api("content/assets/" + id + "/authorize"),
                                         nlohmann::json::object(), {bearer(session)});
        EXPECT_EQ(granted.status, 200);
        return stack().get(granted.json().at("url"));
    };
    auto broken = fetch("pages/sheet_03.jpg");
    EXPECT_EQ(broken.header("content-type"), "image/jpeg");
    EXPECT_TRUE(broken.body.starts_with("<!doctype html>"));
    // The neighbouring page is the control: it must start with the JPEG marker bytes, so the web
    // page in the third one is a property of that page and not of the whole bundle.
    auto picture = fetch("pages/sheet_02.jpg");
    EXPECT_TRUE(picture.body.starts_with("\xff\xd8\xff"));
}

// Writes each byte with its highest bit first, so 0x26 becomes "00100110" and codes that cross
// byte borders can be read straight through.
std::string bits(const std::string& bytes) {
    std::string out;
    for (char byte : bytes) {
        out += std::bitset<8>(static_cast<unsigned char>(byte)).to_string();
    }
    return out;
}

// Two end-of-line codes of twelve bits each, which close a T.6 image.
constexpr const char* kEndOfBlock = "000000000001000000000001";

TEST(G4Coding, WritesTheModesAndRunsOfEachLine) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::string expected;  // modes and runs, before the end-of-block codes
    };
    // A 1 is a black pixel, and the first row is coded against an imaginary white line. For
    // "00111000" that gives horizontal mode 001, white run of two 0111, black run of three 10,
    // then 1 for the line end matching the one above. Repeating the row needs only three vertical
    // codes, for the edges at 2, 5 and 8. In the last case the edges move to 3 and 6 and back,
    // giving 011 and then 010 for each.
    const std::vector<Case> cases = {
        {"white lines are one vertical code each",
         {"00000000", "00000000"},
         "1"
         "1"},
        {"a first line of runs is horizontal, a repeated line vertical",
         {"00111000", "00111000"},
         "001"
         "0111"
         "10"
         "1"
         "1"
         "1"
         "1"},
        {"a line that drops a run passes it",
         {"00110000", "00000000"},
         "001"
         "0111"
         "11"
         "1"
         "0001"
         "1"},
        {"edges moving by one are vertical right and left",
         {"00111000", "00011100", "00111000"},
         "001"
         "0111"
         "10"
         "1"
         "011"
         "011"
         "1"
         "010"
         "010"
         "1"},
    };
    for (const auto& test : cases) {
        std::vector<std::vector<bool>> rows;
        for (const auto& row : test.rows) {
            std::vector<bool> line;
            for (char pixel : row) {
                line.push_back(pixel == '1');
            }
            rows.push_back(line);
        }
        auto coded = bits(encode_g4(rows, 8));
        std::string expected = test.expected + kEndOfBlock;
        EXPECT_EQ(coded.substr(0, expected.size()), expected) << test.name;
        // After the closing codes only zero bits may follow, filling up the last byte. The first
        // case has 2 + 24 = 26 bits, which end inside the fourth byte.
        EXPECT_EQ(coded.find('1', expected.size()), std::string::npos) << test.name;
    }
}

TEST(G4Coding, RefusesARunItHasNoCodeFor) {
    // The black pixel at 80 forces a white run of 80 to be coded; an entirely white row would be a
    // single vertical code and need no run at all. T.6 writes 80 as a make-up code for 64 plus a
    // code for 16, and the coder must throw here instead of writing a wrong line.
    std::vector<std::vector<bool>> wide(1, std::vector<bool>(100, false));
    wide[0][80] = true;
    EXPECT_THROW(encode_g4(wide, 100), std::invalid_argument);
}

}  // namespace
}  // namespace velmo::devstack::testing
