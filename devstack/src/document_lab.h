// The documents that put the client's reader through its paces: the brand brochure, articles in
// the brand's plain-text form (one carried by the client as a file, one pointing at a related
// document), PDFs that exercise the rendering engine (Chinese text through a predefined
// character map and a font the file does not carry, JPEG, JPEG 2000 and JBIG2 pictures, mixed
// page sizes, a corrupt file, a file with one broken page, JavaScript and links that must stay
// inert, one of tens of MiB and one over 100 MiB) and a protected page bundle one of whose page
// assets is not a picture.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmo::devstack {

inline constexpr const char* kLabPdfRoot = "/velmo/app-content/media/public/documents/lab/";
inline constexpr const char* kLabArticlePath = "documents/articles/showroom-reception.txt";
inline constexpr const char* kLargeLabPdf = "large-catalogue.pdf";
inline constexpr const char* kOversizedLabPdf = "oversized-archive.pdf";

struct LabFile {
    std::string path;  // CDN path, or a path under public/content/ for carried files
    std::string bytes;
};

struct DocumentLab {
    nlohmann::ordered_json public_documents = nlohmann::ordered_json::array();
    nlohmann::ordered_json member_documents = nlohmann::ordered_json::array();
    nlohmann::ordered_json private_assets = nlohmann::ordered_json::object();
    std::vector<LabFile> cdn_files;
};

// `cdn_origin` is "https://<cdn host>"; `work_dir` holds the encoder's scratch files.
DocumentLab build_document_lab(const std::string& cdn_origin,
                               const std::filesystem::path& work_dir);

// The article the client carries under /content/ (committed with the other built-in files).
LabFile carried_lab_article();

// The two large PDFs, made when first asked for rather than kept on disk: true when the request
// was one of them.
bool serve_large_lab_pdf(const httplib::Request& req, httplib::Response& res);

// Exposed for the contract tests.
std::string encode_g4(const std::vector<std::vector<bool>>& rows, int width);
std::string jbig2_embedded_stream(const std::vector<std::vector<bool>>& rows, int width);
std::string large_lab_pdf(int pages);
uint64_t oversized_lab_pdf_size();

}  // namespace velmo::devstack
