/*
 * Runs one blocking HTTP GET and streams the response into the caller's receiver. fetch_media
 * configures a curl handle and starts it; libcurl then calls back into a Transfer on the stack,
 * which collects header lines into a head, offers it to receiver.head and passes the body to
 * receiver.chunk. A refusal is stored in the Transfer and stops libcurl, and fetch_media reads
 * that state afterwards to decide which failure stage to report.
 */
#include "download_pipeline/media_fetch.h"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <memory>

#include "core/ascii.h"

namespace velmo::download_pipeline {
namespace {

// Large reads keep the per-chunk work (a write, a progress check) small against the bytes moved.
constexpr long kReceiveBuffer = 512L * 1024L;

// State of one transfer, shared by the two callbacks. It keeps only a reference to the receiver,
// which must therefore outlive it.
class Transfer {
  public:
    explicit Transfer(const MediaReceiver& receiver) : m_receiver(receiver) {}

    // Static because libcurl takes a plain function pointer; `self` is the Transfer set as
    // HEADERDATA. The data has no terminating zero, so its length comes from size * count.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->header_line(std::string_view(data, size * count));
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        auto taken = transfer.m_receiver.chunk(
            std::span(reinterpret_cast<const std::uint8_t*>(data), length));
        // Returning a count other than the one received makes libcurl abort, so 0 stops the
        // transfer; the reason has to be kept here because libcurl cannot carry it.
        if (!taken) {
            transfer.m_refusal = taken.error();
            return 0;
        }
        return length;
    }

    bool head_seen() const { return m_head_seen; }
    const std::optional<std::string>& refusal() const { return m_refusal; }

  private:
    std::size_t header_line(std::string_view line) {
        // Everything collected so far belongs to an earlier response, such as a 100 before the
        // final 200, and must not leak into this one.
        if (line.starts_with("HTTP/")) {  // a new response: "HTTP/1.1 200 OK", "HTTP/2 200"
            m_head = {};
            m_content_length.reset();
            m_transfer_encoded = false;
            const auto space = line.find(' ');
            // Takes three characters after the first space: "HTTP/2 200" gives "200". Without a
            // readable number the status stays 0.
            const std::string_view code =
                space == std::string_view::npos ? "" : line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), m_head.status);
            return line.size();
        }
        if (trim_ascii_whitespace(line).empty()) {
            if (m_head.status >= 100 && m_head.status < 200) {
                return line.size();  // an interim response; the final one follows
            }
            // The blank line closes the head. The length is settled only now, since
            // Transfer-Encoding may follow Content-Length and cancels it.
            m_head_seen = true;
            m_head.content_length = declared_length(m_content_length, m_transfer_encoded);
            if (auto accepted = m_receiver.head(m_head); !accepted) {
                m_refusal = accepted.error();
                return 0;
            }
            return line.size();
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return line.size();
        }
        const std::string name = ascii_lowercase(trim_ascii_whitespace(line.substr(0, colon)));
        const std::string_view value = trim_ascii_whitespace(line.substr(colon + 1));
        if (name == "content-type" && !m_head.content_type) {
            m_head.content_type = std::string(value);
        } else if (name == "content-length") {
            // Equal repeats are kept. "100" followed by "200" stores a blank, which
            // declared_length reports as no length, and later digits cannot replace it.
            m_content_length = m_content_length && *m_content_length != value ? "" : value;
        } else if (name == "transfer-encoding") {
            m_transfer_encoded = true;
        }
        return line.size();
    }

    const MediaReceiver& m_receiver;
    MediaResponseHead m_head;
    std::optional<std::string> m_content_length;
    bool m_transfer_encoded = false;
    bool m_head_seen = false;
    std::optional<std::string> m_refusal;
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

std::optional<std::uint64_t> declared_length(std::optional<std::string_view> content_length,
                                             bool transfer_encoded) {
    if (!content_length || transfer_encoded || content_length->empty()) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* end = content_length->data() + content_length->size();
    // The whole text must be digits: "1024" gives 1024, while "10x" stops early and an overflowing
    // number sets an error; both count as undeclared.
    const auto [stop, error] = std::from_chars(content_length->data(), end, length);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return length;
}

std::optional<MediaFetchFailure> fetch_media(const MediaRequest& request,
                                             const MediaNetwork& network,
                                             const MediaReceiver& receiver) {
    // A static local runs the global set-up once, even with concurrent first calls. A failed
    // result is kept, so later calls fail at the Setup stage too.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::unique_ptr<CURL, CurlDeleter> curl(initialised == CURLE_OK ? curl_easy_init()
                                                                          : nullptr);
    if (!curl) {
        return MediaFetchFailure{MediaFetchFailure::Stage::Setup,
                                 "libcurl could not create a transfer"};
    }
    // Starts zeroed, so a zero first byte after the transfer means libcurl left no detailed
    // message.
    std::array<char, CURL_ERROR_SIZE> error{};
    Transfer transfer(receiver);
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // The commands admit https addresses only; plain http stays possible for loopback tests.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 302 thus reaches receiver.head like any other status.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, network.proxy ? network.proxy->c_str() : "");
    // Behind a proxy, an https request first gets the proxy's reply to CONNECT. Passed on, its
    // "200" would be taken for the media response's head.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!network.test_authority_pem.empty() && request.host.ends_with(".test")) {
        // The copy flag lets libcurl own the PEM bytes, so the blob may go out of scope. Clearing
        // CAPATH stops the default certificate directory from being used as well.
        curl_blob authority{const_cast<char*>(network.test_authority_pem.data()),
                            network.test_authority_pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &authority);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    const std::string accept = "Accept: " + request.accept;
    // libcurl does not copy this list, so it has to live until curl_easy_perform returns. A null
    // list leaves the default headers in place.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        request.accept.empty() ? nullptr : curl_slist_append(nullptr, accept.c_str()),
        &curl_slist_free_all);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    // Checked before the curl code, because a refusal also surfaces as a generic write error that
    // would hide the receiver's message.
    if (transfer.refusal()) {
        return MediaFetchFailure{MediaFetchFailure::Stage::Receiver, *transfer.refusal()};
    }
    // Only the transport is judged here: a 404 with a complete body also ends this way unless
    // receiver.head refuses it.
    if (code == CURLE_OK) {
        return std::nullopt;
    }
    std::string text = error[0] != '\0' ? std::string(error.data()) : curl_easy_strerror(code);
    return MediaFetchFailure{
        transfer.head_seen() ? MediaFetchFailure::Stage::Body : MediaFetchFailure::Stage::Connect,
        std::move(text)};
}

}  // namespace velmo::download_pipeline
