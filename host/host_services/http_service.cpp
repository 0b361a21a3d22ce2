/*
 * Performs HTTP requests for the pages, checking the allow list before the first hop and again on
 * each redirect. open() validates a request, enters a Transfer in the handle table and starts a
 * detached thread, where TransferRun drives libcurl and fills in the head and a bounded body
 * buffer. send() waits for the head and adds a response handle, with which read_body() takes the
 * body chunk by chunk until an empty one marks the end. State guards the table and each Transfer
 * guards its own progress; where both mutexes are held, State's is taken first.
 */
#include "host_services/http_service.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "config/deployment_profile_text.h"
#include "config/identity.h"
#include "config/version_stamp.h"
#include "core/ascii.h"
#include "core/hex.h"
#include "host_services/local_authority.h"
#include "system/entropy.h"

namespace velmo::host_services {
namespace {

using bridge::CommandCall;
using bridge::CommandResult;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Used alike for a handle that does not exist, belongs to another owner or is of the wrong kind,
// so the caller cannot tell these cases apart.
constexpr std::string_view kUnknownHandle = "unknown HTTP request handle";
// A finished transfer nobody reads any more is dropped after this long.
constexpr auto kAbandonedAfter = std::chrono::minutes(10);

// Returns a view into the same characters, so the result must not outlive the text passed in. CR
// and LF are removed only at the end, where header lines carry them: " OK\r\n" becomes "OK".
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// RFC 9110 token characters (header names and methods).
bool is_token(std::string_view text) {
    constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
    // The empty text needs its own check, because all_of is true when there are no characters.
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kExtra.find(c) != std::string_view::npos;
    });
}

// An empty value passes, and perform() has a special form for it. CR and LF would end the header
// line early, and a NUL would cut short the C string given to libcurl.
bool is_header_value(std::string_view text) {
    return std::ranges::none_of(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Request headers the page may not set, as in a browser's fetch: they would let a page
// address another site behind an allowed host, smuggle a second request or send cookies.
bool is_forbidden_request_header(std::string_view name) {
    static constexpr std::array<std::string_view, 15> kForbidden = {"accept-charset",
                                                                    "accept-encoding",
                                                                    "connection",
                                                                    "content-length",
                                                                    "cookie",
                                                                    "cookie2",
                                                                    "date",
                                                                    "expect",
                                                                    "host",
                                                                    "keep-alive",
                                                                    "te",
                                                                    "trailer",
                                                                    "transfer-encoding",
                                                                    "upgrade",
                                                                    "via"};
    // The table and the prefixes are in lower case, so the name must be too: "Proxy-Authorization"
    // is caught by "proxy-" only after this step.
    const std::string name_lower = ascii_lowercase(name);
    return std::ranges::find(kForbidden, name_lower) != kForbidden.end() ||
           name_lower.starts_with("proxy-") || name_lower.starts_with("sec-");
}

// Methods are matched case-insensitively against the standard ones and sent upper-cased then,
// as fetch does; others are sent as given.
std::string normalised_method(std::string_view method) {
    // Later code compares methods exactly, so "post" has to become "POST" here for perform() and
    // follow_redirect() to recognise it. An unlisted method such as "Purge" keeps its spelling.
    for (std::string_view known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"}) {
        if (equals_ignoring_ascii_case(method, known)) {
            return std::string(known);
        }
    }
    return std::string(method);
}

// Other 3xx codes, such as 304, are not followed and reach the page as ordinary responses.
bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decides only whether perform() bypasses the proxy. Whether a host may be contacted at all is the
// allow list's decision.
bool is_loopback_host(const Url& url) {
    const std::string host = url.hostname();
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// Sixteen random bytes give a handle of 32 hex digits. If the entropy source fails there is no
// handle at all, rather than one that could be predicted.
std::optional<std::string> random_handle() {
    std::array<std::uint8_t, 16> bytes{};
    if (!fill_random(bytes)) {
        return std::nullopt;
    }
    return lowercase_hex(bytes);
}

// The URL a request is sent to: the parsed URL without its fragment.
std::string request_target(Url url) {
    // The URL came in by value, so only this copy loses its fragment.
    url.fragment.reset();
    return url.href();
}

}  // namespace

// One request from start to end. Shared by the client's tables and the transfer's thread; every
// member below the mutex is guarded by it.
struct Transfer {
    // publish_head() moves waiting to streaming, end() moves streaming to ended, and fail() moves
    // either of the first two to failed. The last two phases are final. Cancellation is a separate
    // flag and leaves the phase as it was.
    enum class Phase { kWaitingForHead, kStreaming, kEnded, kFailed };

    // The owner, request handle and deadline are set in open() before the thread starts and do not
    // change afterwards, so they are read without the mutex.
    std::string owner;
    std::string request_handle;
    // One deadline covers all redirect hops and the time spent waiting for the reader. It is on
    // the steady clock, so changing the system time does not move it.
    Clock::time_point deadline;

    std::mutex mutex;
    // Signals several things at once: a new phase, new body bytes, room in the buffer and
    // cancellation. Waiters therefore test their own condition again after each wake-up, and
    // notifiers wake them all.
    std::condition_variable changed;
    Phase phase = Phase::kWaitingForHead;
    bool cancelled = false;
    bool thread_done = false;
    std::string failure;
    HttpResponseHead head;
    std::string response_handle;  // set once send() has handed the head out
    // Bytes received but not yet read. They may remain here after the phase has become ended or
    // failed, and read_body() still hands them out first.
    std::string buffer;
    Clock::time_point last_touched = Clock::now();
};

// Shared between the client and its detached threads, so the settings and the counter remain valid
// for a thread that outlives the client.
struct HttpClient::State {
    explicit State(HttpClientSettings s) : settings(std::move(s)) {}

    const HttpClientSettings settings;

    // Guards the handle table and the thread count. It may be held while a Transfer's mutex is
    // taken, but never the other way round, or two threads could deadlock.
    mutable std::mutex mutex;
    std::condition_variable threads_done;
    int running_threads = 0;
    // Request and response handles alike lead to their transfer.
    std::map<std::string, std::shared_ptr<Transfer>, std::less<>> handles;

    // A handle of another owner gives the same null as a missing one. The returned pointer keeps
    // the Transfer alive even if its handles are erased meanwhile.
    std::shared_ptr<Transfer> find(std::string_view owner, std::string_view handle) const {
        const std::lock_guard lock(mutex);
        const auto it = handles.find(handle);
        if (it == handles.end() || it->second->owner != owner) {
            return nullptr;
        }
        return it->second;
    }

    // Takes both mutexes, so the caller must hold neither, and must hold its own pointer to the
    // Transfer because erasing the handles can drop the table's last one. Releasing twice does no
    // harm, as erasing a missing key does nothing.
    void release(Transfer& transfer) {
        const std::lock_guard lock(mutex);
        handles.erase(transfer.request_handle);
        std::string response_handle;
        {
            const std::lock_guard transfer_lock(transfer.mutex);
            response_handle = transfer.response_handle;
        }
        if (!response_handle.empty()) {
            handles.erase(response_handle);
        }
    }

    // Drops finished transfers that nobody has touched for a long time. Caller holds `mutex`.
    void sweep_abandoned() {
        const auto now = Clock::now();
        for (auto it = handles.begin(); it != handles.end();) {
            Transfer& transfer = *it->second;
            const std::lock_guard transfer_lock(transfer.mutex);
            // A transfer whose thread still runs is kept, however long ago it was touched. The
            // thread sets the time when it finishes, and send() and read_body() renew it, so the
            // ten minutes count from the latest of these.
            if (transfer.thread_done && now - transfer.last_touched > kAbandonedAfter) {
                it = handles.erase(it);
            } else {
                ++it;
            }
        }
    }
};

namespace {

// Wakes whoever waits on the transfer: send(), read_body() or a body callback held up by a full
// buffer. A thread busy inside libcurl is not waiting here and learns of it through on_progress().
void cancel_transfer(Transfer& transfer) {
    {
        const std::lock_guard lock(transfer.mutex);
        transfer.cancelled = true;
    }
    transfer.changed.notify_all();
}

// Runs one request on its own thread: every hop with libcurl, redirects checked and followed
// here, the body handed to the reader through the bounded buffer.
class TransferRun {
  public:
    TransferRun(const HttpClientSettings& settings, std::shared_ptr<Transfer> transfer,
                HttpRequest request, Url url)
        : m_settings(settings),
          m_transfer(std::move(transfer)),
          m_request(std::move(request)),
          m_url(std::move(url)) {}

    // Each pass of the loop is one request. The order of the checks matters: a cancelled hop and a
    // redirected hop both make libcurl return an error code, so they must be recognised before the
    // code is taken for a failure.
    void run() {
        CURL* curl = curl_easy_init();
        if (curl == nullptr) {
            fail("HTTP request failed: the HTTP client could not be created");
            return;
        }
        for (int hop = 0;; ++hop) {
            const CURLcode code = perform(curl);
            // No phase is set on this path, since readers test the cancelled flag before they look
            // at the phase.
            if (cancelled()) {
                break;
            }
            if (m_redirect_to) {
                // The first request is hop 0. With a limit of 2, the redirects of hops 0 and 1 are
                // followed and a redirect from hop 2 fails, after three requests.
                if (hop == m_settings.max_redirects) {
                    fail("HTTP request failed: too many redirects (more than " +
                         std::to_string(m_settings.max_redirects) + ")");
                    break;
                }
                if (!follow_redirect()) {
                    break;
                }
                continue;
            }
            if (code != CURLE_OK) {
                fail(describe_failure(code));
                break;
            }
            end();
            break;
        }
        curl_easy_cleanup(curl);
    }

  private:
    bool cancelled() {
        const std::lock_guard lock(m_transfer->mutex);
        return m_transfer->cancelled;
    }

    void fail(std::string message) {
        {
            const std::lock_guard lock(m_transfer->mutex);
            // Only an unfinished transfer can fail, so the first outcome stands and its message is
            // not overwritten.
            if (m_transfer->phase == Transfer::Phase::kWaitingForHead ||
                m_transfer->phase == Transfer::Phase::kStreaming) {
                m_transfer->phase = Transfer::Phase::kFailed;
                m_transfer->failure = std::move(message);
            }
        }
        m_transfer->changed.notify_all();
    }

    void end() {
        {
            const std::lock_guard lock(m_transfer->mutex);
            // The phase can already be final or still waiting, in which case it is left alone.
            // Unread bytes stay in the buffer.
            if (m_transfer->phase == Transfer::Phase::kStreaming) {
                m_transfer->phase = Transfer::Phase::kEnded;
            }
        }
        m_transfer->changed.notify_all();
    }

    std::string describe_failure(CURLcode code) const {
        // The reason found here goes first, because libcurl would report a body callback that gave
        // up only as a write error.
        if (!m_failure.empty()) {
            return "HTTP request failed: " + m_failure;
        }
        if (code == CURLE_OPERATION_TIMEDOUT) {
            return "HTTP request failed: timed out";
        }
        // perform() clears the buffer before each hop, so a first byte of zero means libcurl left
        // no detail and its general text for the code is used.
        const std::string detail = m_error[0] != '\0' ? m_error.data() : curl_easy_strerror(code);
        return "HTTP request failed: " + std::string(trim(detail));
    }

    // Resolves and checks the Location of a redirect, and adapts the request as fetch does.
    bool follow_redirect() {
        auto target = parse_url(*m_redirect_to, m_url);
        m_redirect_to.reset();
        if (!target) {
            fail("HTTP request failed: invalid redirect location: " + target.error());
            return false;
        }
        // Without this check an allowed host could redirect the request to one that is not on the
        // list.
        if (auto checked = m_settings.allow_list.check(target.value().href()); !checked) {
            fail(checked.error());
            return false;
        }
        // After 303 everything but HEAD becomes GET; after 301 or 302 only POST does. A PUT
        // answered with 302 is thus repeated as PUT with its body, and 307 and 308 keep the method
        // and body in every case.
        const bool to_get = m_redirect_status == 303
                                ? m_request.method != "HEAD"
                                : (m_redirect_status == 301 || m_redirect_status == 302) &&
                                      m_request.method == "POST";
        if (to_get) {
            m_request.method = "GET";
            m_request.body.clear();
            // With the body gone, the headers that described it would be untrue.
            std::erase_if(m_request.headers, [](const auto& header) {
                const std::string name = ascii_lowercase(header.first);
                return name == "content-type" || name == "content-encoding" ||
                       name == "content-language" || name == "content-location";
            });
        }
        // Must come before m_url is replaced below, as it compares the old origin with the new
        // one. Once removed, the header stays removed, even if a later hop returns to the first
        // origin.
        if (target.value().origin() != m_url.origin()) {
            // Credentials meant for one origin never travel to another.
            std::erase_if(m_request.headers, [](const auto& header) {
                return equals_ignoring_ascii_case(header.first, "authorization");
            });
        }
        m_url = std::move(target).value();
        return true;
    }

    CURLcode perform(CURL* curl) {
        // The same object serves all hops, so anything left from the previous response would be
        // mistaken for part of this one.
        m_error.fill('\0');
        m_failure.clear();
        m_status = 0;
        m_redirect_status = 0;
        m_redirect_to.reset();
        m_location.reset();
        m_pending_headers.clear();
        m_pending_reason.clear();
        m_head_published = false;

        const std::string target = request_target(m_url);
        const bool private_name = m_url.hostname().ends_with(".test");
        const long connect_ms = static_cast<long>(m_settings.connect_timeout.count());
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_transfer->deadline - Clock::now());
        // A later hop gets only the time the earlier ones left. At least 1 ms is passed because
        // libcurl reads 0 as no limit at all: a deadline missed by 40 ms gives -40, which becomes
        // 1.
        const long total_ms = std::max(1L, static_cast<long>(remaining.count()));

        // Clears the options of the previous hop, such as its method, but keeps open connections
        // for reuse. Every option must therefore be set again below.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects must come back to follow_redirect(), which applies the allow list; libcurl
        // would follow them without asking it.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which does not go together with requests
        // on several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_error.data());
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, total_ms);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, m_settings.user_agent.c_str());
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
        // An empty proxy also keeps libcurl from taking one from the environment.
        const bool proxied = m_settings.proxy.has_value() && !is_loopback_host(m_url);
        curl_easy_setopt(curl, CURLOPT_PROXY, proxied ? m_settings.proxy->c_str() : "");
        // Without this, a proxy's reply to CONNECT would reach on_header(). Its "200" and empty
        // line would publish a head, and the server's real one would then be ignored.
        curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // The test authority applies only to hosts ending in ".test"; others keep libcurl's usual
        // certificates. The blob is copied by libcurl, so the local struct may go out of scope
        // before the transfer starts.
        if (private_name && !m_settings.test_authority_pem.empty()) {
            curl_blob authority{const_cast<char*>(m_settings.test_authority_pem.data()),
                                m_settings.test_authority_pem.size(), CURL_BLOB_COPY};
            curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &authority);
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }

        const std::string& method = m_request.method;
        // HEAD needs its own option, since with a changed method name alone libcurl would wait for
        // a body. The remaining methods are set up as a POST, and the method name is then replaced
        // if it is another one.
        if (method == "GET") {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            // libcurl does not copy the body, so m_request.body must stay unchanged until the
            // transfer returns. The explicit size lets it contain zero bytes.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(m_request.body.size()));
            if (method != "POST") {
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        }

        curl_slist* headers = nullptr;
        bool has_content_type = false;
        for (const auto& [name, value] : m_request.headers) {
            has_content_type = has_content_type || equals_ignoring_ascii_case(name, "content-type");
            // To libcurl "Name:" means remove this header, while "Name;" sends it with an empty
            // value. An empty value therefore needs the semicolon.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            headers = curl_slist_append(headers, line.c_str());
        }
        // Removes the "Expect: 100-continue" that libcurl can add to larger bodies, which would
        // delay them while it waits for an answer.
        headers = curl_slist_append(headers, "Expect:");
        // libcurl labels POST data as a web form by default. If the page named no type, none is
        // sent.
        if (!has_content_type) {
            headers = curl_slist_append(headers, "Content-Type:");
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        // libcurl calls plain functions, so the callbacks are static and receive this object
        // through the data pointers. They run on this thread, inside curl_easy_perform().
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TransferRun::on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TransferRun::on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // The progress callback is off by default. It is needed so that a cancellation gets
        // through while no bytes arrive.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferRun::on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);

        CURLcode code = curl_easy_perform(curl);
        // libcurl uses the list itself rather than a copy, so it can be freed only after the
        // transfer.
        curl_slist_free_all(headers);
        if (code == CURLE_OK && !m_head_published && !m_redirect_to) {
            // A transfer without a body (HEAD, 204) publishes its head here.
            publish_head();
        }
        return code;
    }

    // Called once per response header line, the status line first, then an empty line.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto& run = *static_cast<TransferRun*>(self);
        const std::size_t length = size * count;
        const std::string_view line = std::string_view(data, length);
        if (line.starts_with("HTTP/")) {
            // A new response (after a 1xx one, too): "HTTP/1.1 200 OK".
            run.m_pending_headers.clear();
            run.m_location.reset();
            // For "HTTP/1.1 200 OK" the rest is "200 OK": the first three characters give 200 and
            // the text from the fifth on gives "OK". HTTP/2 sends no reason, which leaves the text
            // empty, and a line without a space gives status 0.
            const auto first_space = line.find(' ');
            const std::string_view rest =
                first_space == std::string_view::npos ? "" : line.substr(first_space + 1);
            run.m_status = std::atoi(std::string(rest.substr(0, 3)).c_str());
            run.m_pending_reason = rest.size() > 4 ? std::string(trim(rest.substr(4))) : "";
            return length;
        }
        if (trim(line).empty()) {
            // An interim response is not the answer, so nothing is published. The next status line
            // clears its headers.
            if (run.m_status >= 100 && run.m_status < 200) {
                return length;
            }
            // A redirect status without a Location cannot be followed and is published like any
            // other response.
            if (is_redirect_status(run.m_status) && run.m_location) {
                run.m_redirect_status = run.m_status;
                run.m_redirect_to = run.m_location;
                return 0;  // ends this hop; the run follows the redirect
            }
            run.publish_head();
            return length;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return length;
        }
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        // If the header is repeated, the last one counts. It also stays in the list, so the page
        // sees it when the response is not followed.
        if (equals_ignoring_ascii_case(name, "location")) {
            run.m_location = value;
        }
        run.m_pending_headers.emplace_back(std::move(name), std::move(value));
        return length;
    }

    void publish_head() {
        // Called from the header callback, from the body callback and after the transfer; only the
        // first call of a hop does anything. The flag belongs to the transfer's thread and needs
        // no lock.
        if (m_head_published) {
            return;
        }
        m_head_published = true;
        {
            const std::lock_guard lock(m_transfer->mutex);
            if (m_transfer->phase != Transfer::Phase::kWaitingForHead) {
                return;
            }
            m_transfer->head.status = static_cast<int>(m_status);
            m_transfer->head.status_text = m_pending_reason;
            m_transfer->head.headers = m_pending_headers;
            // The URL of the current hop, so after redirects the page learns where the response
            // really came from.
            m_transfer->head.url = request_target(m_url);
            m_transfer->phase = Transfer::Phase::kStreaming;
        }
        m_transfer->changed.notify_all();
    }

    // Body bytes: wait while the buffer is full (the page has not read), then append.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& run = *static_cast<TransferRun*>(self);
        const std::size_t length = size * count;
        run.publish_head();
        Transfer& transfer = *run.m_transfer;
        std::unique_lock lock(transfer.mutex);
        // The limit is tested before appending, so the buffer can exceed it by one chunk: with a
        // limit of 1000, 999 waiting bytes and a chunk of 500 make 1499. This avoids a deadlock
        // when a single chunk is larger than the limit.
        const bool room = transfer.changed.wait_until(lock, transfer.deadline, [&] {
            return transfer.cancelled || transfer.buffer.size() < run.m_settings.body_buffer_limit;
        });
        if (transfer.cancelled) {
            // Any count other than the length makes libcurl stop the transfer. run() then finds
            // the cancelled flag, or in the case below the text in m_failure.
            return 0;
        }
        if (!room) {
            run.m_failure = "timed out while the body was not read";
            return 0;
        }
        transfer.buffer.append(data, length);
        // Unlocked first, so that a woken reader does not run straight into a mutex still held
        // here.
        lock.unlock();
        transfer.changed.notify_all();
        return length;
    }

    static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& run = *static_cast<TransferRun*>(self);
        // A non-zero result makes libcurl abort the transfer.
        return run.cancelled() ? 1 : 0;
    }

    // Refers to the settings inside State, which the thread keeps alive by holding its own pointer
    // to State.
    const HttpClientSettings& m_settings;
    std::shared_ptr<Transfer> m_transfer;
    HttpRequest m_request;
    Url m_url;

    // libcurl writes here during a transfer, so the buffer has to live as long as the handle uses
    // it; run() cleans the handle up before this object goes.
    std::array<char, CURL_ERROR_SIZE + 1> m_error{};
    std::string m_failure;  // a failure found here rather than by libcurl
    // From here on the members describe the current hop. perform() resets them, and only the
    // transfer's thread uses them, so they need no mutex.
    long m_status = 0;
    std::string m_pending_reason;
    HeaderList m_pending_headers;
    std::optional<std::string> m_location;
    // Set only once a complete head has proved to be a redirect, whereas m_location holds whatever
    // Location the current head has shown so far. run() takes a value here as the order to follow.
    std::optional<std::string> m_redirect_to;
    long m_redirect_status = 0;
    bool m_head_published = false;
};

}  // namespace

HttpClient::HttpClient(HttpClientSettings settings)
    : m_state(std::make_shared<State>(std::move(settings))) {
    // libcurl's global setup belongs to the whole process, so it runs once however many clients
    // are created.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::~HttpClient() {
    // The mutex is held while the transfers are cancelled, which keeps to the lock order. The wait
    // below gives it up, so that the threads can lower their count.
    std::unique_lock lock(m_state->mutex);
    for (auto& [handle, transfer] : m_state->handles) {
        cancel_transfer(*transfer);
    }
    m_state->handles.clear();
    // Transfers notice the cancellation within a second (libcurl's progress callback).
    m_state->threads_done.wait_for(lock, std::chrono::seconds(5),
                                   [this] { return m_state->running_threads == 0; });
}

Result<std::string> HttpClient::open(const std::string& owner, HttpRequest request) {
    const HttpClientSettings& settings = m_state->settings;
    // Comes first, so a URL off the list is refused before anything else about the request is
    // looked at.
    VELMO_ASSIGN_OR_RETURN(auto url, settings.allow_list.check(request.url));
    if (!is_token(request.method)) {
        return Error{"invalid HTTP method"};
    }
    request.method = normalised_method(request.method);
    // These methods are not in the normalised set and keep the page's spelling, so "trace" has to
    // be compared without regard to case.
    for (std::string_view forbidden : {"CONNECT", "TRACE", "TRACK"}) {
        if (equals_ignoring_ascii_case(request.method, forbidden)) {
            return Error{"HTTP method " + request.method + " is not allowed"};
        }
    }
    // Relies on the normalised method: "get" with a body is refused as well.
    if ((request.method == "GET" || request.method == "HEAD") && !request.body.empty()) {
        return Error{"a " + request.method + " request cannot have a body"};
    }
    HeaderList headers;
    for (auto& [name, value] : request.headers) {
        // A malformed header refuses the whole request, while a forbidden but well-formed one is
        // dropped silently and the request goes ahead.
        if (!is_token(name) || !is_header_value(value)) {
            return Error{"invalid HTTP header " + name};
        }
        if (!is_forbidden_request_header(name)) {
            headers.emplace_back(std::move(name), std::string(trim(value)));
        }
    }
    request.headers = std::move(headers);
    request.url = url.href();

    auto request_handle = random_handle();
    if (!request_handle) {
        return Error{"HTTP request failed: the system entropy source failed"};
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->owner = owner;
    transfer->request_handle = *request_handle;
    // The time runs from here, before the thread starts, and includes any delay until the page
    // reads the body.
    transfer->deadline = Clock::now() + settings.total_timeout;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->sweep_abandoned();
        // Counts handles, not transfers: a request whose head has been taken has two. The sweep
        // above runs first, so that abandoned entries do not use up the limit.
        if (m_state->handles.size() >= settings.max_open_requests) {
            return Error{"HTTP request failed: too many open requests"};
        }
        m_state->handles.emplace(*request_handle, transfer);
        // Raised under the same lock as the table entry and before the thread exists, so the
        // destructor cannot miss a thread that is about to start.
        ++m_state->running_threads;
    }
    // The thread holds its own pointers to State and the Transfer, because neither the client nor
    // the table has to outlast it. The lambda is mutable so that the request and URL can be moved
    // out of it.
    std::thread([state = m_state, transfer, request = std::move(request),
                 url = std::move(url)]() mutable {
        TransferRun(state->settings, transfer, std::move(request), std::move(url)).run();
        {
            const std::lock_guard lock(transfer->mutex);
            transfer->thread_done = true;
            transfer->last_touched = Clock::now();
        }
        transfer->changed.notify_all();
        {
            const std::lock_guard lock(state->mutex);
            --state->running_threads;
        }
        state->threads_done.notify_all();
    }).detach();
    return *request_handle;
}

Result<HttpResponseHead> HttpClient::send(const std::string& owner,
                                          const std::string& request_handle) {
    const auto transfer = m_state->find(owner, request_handle);
    // The table also finds transfers by response handle, which is not valid here.
    if (!transfer || transfer->request_handle != request_handle) {
        return Error{std::string(kUnknownHandle)};
    }
    std::unique_lock lock(transfer->mutex);
    // No time limit is needed here: the transfer's own timeouts end in fail(), which changes the
    // phase and wakes this wait.
    transfer->changed.wait(lock, [&] {
        return transfer->cancelled || transfer->phase != Transfer::Phase::kWaitingForHead;
    });
    transfer->last_touched = Clock::now();
    if (transfer->cancelled) {
        // release() takes State's mutex and then this one, so this one must be free first. The
        // handles go together with the reported error, and a second call finds nothing.
        lock.unlock();
        m_state->release(*transfer);
        return Error{std::string(kRequestCancelled)};
    }
    if (transfer->phase == Transfer::Phase::kFailed) {
        const std::string failure = transfer->failure;
        lock.unlock();
        m_state->release(*transfer);
        return Error{failure};
    }
    // The head is handed out once, since a second call would replace the response handle already
    // in use.
    if (!transfer->response_handle.empty()) {
        return Error{"the response of this request was already taken"};
    }
    auto response_handle = random_handle();
    if (!response_handle) {
        return Error{"HTTP request failed: the system entropy source failed"};
    }
    transfer->response_handle = *response_handle;
    // The handle is put into the copy alone; the transfer keeps it in its own member, where
    // release() looks for it.
    HttpResponseHead head = transfer->head;
    head.handle = *response_handle;
    lock.unlock();
    const std::lock_guard state_lock(m_state->mutex);
    m_state->handles.emplace(*response_handle, transfer);
    return head;
}

Result<std::string> HttpClient::read_body(const std::string& owner,
                                          const std::string& response_handle) {
    const auto transfer = m_state->find(owner, response_handle);
    if (!transfer || transfer->response_handle != response_handle) {
        return Error{std::string(kUnknownHandle)};
    }
    std::unique_lock lock(transfer->mutex);
    // A failed or ended transfer may still have bytes waiting, so the buffer counts as a reason to
    // wake in its own right.
    transfer->changed.wait(lock, [&] {
        return transfer->cancelled || !transfer->buffer.empty() ||
               transfer->phase == Transfer::Phase::kEnded ||
               transfer->phase == Transfer::Phase::kFailed;
    });
    transfer->last_touched = Clock::now();
    if (transfer->cancelled) {
        lock.unlock();
        m_state->release(*transfer);
        return Error{std::string(kRequestCancelled)};
    }
    // Checked before the phase, so the page gets all bytes that arrived before it hears of the end
    // or of a failure.
    if (!transfer->buffer.empty()) {
        std::string chunk;
        // Takes everything at once and leaves the buffer empty. The notification below then lets a
        // body callback that was waiting for room go on.
        chunk.swap(transfer->buffer);
        lock.unlock();
        transfer->changed.notify_all();
        return chunk;
    }
    const bool failed = transfer->phase == Transfer::Phase::kFailed;
    const std::string failure = transfer->failure;
    lock.unlock();
    // The end and a failure are each reported once. The handles are gone afterwards, and another
    // read gets the unknown handle error.
    m_state->release(*transfer);
    if (failed) {
        return Error{failure};
    }
    // An empty chunk means the end of the body, which is unambiguous because waiting bytes are
    // returned above.
    return std::string();
}

Status HttpClient::cancel(const std::string& owner, const std::string& request_handle) {
    const auto transfer = m_state->find(owner, request_handle);
    if (!transfer || transfer->request_handle != request_handle) {
        return Error{std::string(kUnknownHandle)};
    }
    cancel_transfer(*transfer);
    // A send() or read_body() still waiting reports the cancellation and releases the handles.
    bool waiting_reader;
    {
        const std::lock_guard lock(transfer->mutex);
        // If the head has arrived but send() has not taken it, or the request has failed
        // unnoticed, this is false and the handles are released here. Otherwise they stay, so that
        // the next send() or read_body() can report the cancellation.
        waiting_reader = transfer->phase == Transfer::Phase::kWaitingForHead ||
                         !transfer->response_handle.empty();
    }
    if (!waiting_reader) {
        m_state->release(*transfer);
    }
    return Status::success();
}

Status HttpClient::cancel_body(const std::string& owner, const std::string& response_handle) {
    const auto transfer = m_state->find(owner, response_handle);
    if (!transfer || transfer->response_handle != response_handle) {
        return Error{std::string(kUnknownHandle)};
    }
    cancel_transfer(*transfer);
    // Released at once, unlike in cancel(). A read_body() already waiting holds its own pointer
    // and still reports the cancellation, while a later one gets the unknown handle error.
    m_state->release(*transfer);
    return Status::success();
}

std::size_t HttpClient::open_requests() const {
    const std::lock_guard lock(m_state->mutex);
    // Like the limit in open(), this counts a request twice once its head has been taken.
    return m_state->handles.size();
}

Result<HttpClientSettings> built_in_http_client_settings(const config::DeploymentProfile& profile) {
    // With exceptions switched off, invalid JSON gives a discarded value instead of a throw.
    json profile_json = json::parse(config::kDeploymentProfileJson, nullptr, false);
    VELMO_ASSIGN_OR_RETURN(auto origins, allow_list_origins_from_profile(profile_json));
    VELMO_ASSIGN_OR_RETURN(auto allow_list, http_client_allow_list(origins));
    // Only the local profile gets a proxy and the test authority; for others both stay empty.
    // Settings not named below keep the defaults of their struct.
    const bool local = profile.name == "local";
    return HttpClientSettings{
        .allow_list = std::move(allow_list),
        .proxy = local ? profile.proxy : std::nullopt,
        .test_authority_pem = local ? std::string(kLocalAuthorityPem) : std::string(),
        .user_agent =
            std::string(config::kPackageName) + "/" + std::string(config::running_version()),
    };
}

namespace {

Result<HeaderList> decode_headers(const CommandCall& call) {
    VELMO_ASSIGN_OR_RETURN(auto headers, call.arguments.optional<json>("headers"));
    HeaderList list;
    // Leaving the headers out is allowed and gives an empty list, unlike a value of the wrong
    // shape, which is an error.
    if (!headers) {
        return list;
    }
    const std::string problem = "invalid args `headers` for command `" + call.arguments.command() +
                                "`: expected [name, value] pairs";
    if (!headers->is_array()) {
        return Error{problem};
    }
    // Pairs such as ["accept", "text/html"] keep the order and allow repeated names, which a JSON
    // object would not.
    for (const json& pair : *headers) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
            return Error{problem};
        }
        list.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return list;
}

CommandResult status_result(const Status& status) {
    VELMO_RETURN_IF_ERROR(status);
    // Success has nothing to report, so the page receives null.
    return json(nullptr);
}

json head_json(const HttpResponseHead& head) {
    json headers = json::array();
    for (const auto& [name, value] : head.headers) {
        // Sent as pairs, so that repeated headers such as Set-Cookie stay separate.
        headers.push_back(json::array({name, value}));
    }
    return json{{"status", head.status},
                {"statusText", head.status_text},
                {"headers", headers},
                {"url", head.url},
                {"rid", head.handle}};
}

}  // namespace

void register_http_service(bridge::CommandRegistry& registry, std::shared_ptr<HttpClient> client) {
    // Starting a request only checks it and starts its thread: quick enough for the main thread.
    registry.add_synchronous(
        "plugin:http|fetch", [client](const CommandCall& call) -> CommandResult {
            // The window label passed on below becomes the owner, so a handle works only for the
            // window that opened it. Without a method the request is a GET.
            VELMO_ASSIGN_OR_RETURN(auto method, call.arguments.optional<std::string>("method"));
            VELMO_ASSIGN_OR_RETURN(auto url, call.arguments.required<std::string>("url"));
            VELMO_ASSIGN_OR_RETURN(auto headers, decode_headers(call));
            VELMO_ASSIGN_OR_RETURN(
                auto handle,
                client->open(call.window_label, HttpRequest{.method = method.value_or("GET"),
                                                            .url = url,
                                                            .headers = std::move(headers),
                                                            .body = call.body}));
            return json(handle);
        });
    registry.add_asynchronous(
        "plugin:http|fetch_send", [client](const CommandCall& call) -> CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto rid, call.arguments.required<std::string>("rid"));
            // Blocks until the head is there, which is why this command and the body reader are
            // asynchronous. The cancel commands are synchronous and can get through meanwhile.
            VELMO_ASSIGN_OR_RETURN(auto head, client->send(call.window_label, rid));
            return head_json(head);
        });
    registry.add_asynchronous(
        "plugin:http|fetch_read_body", [client](const CommandCall& call) -> CommandResult {
            // This is the "rid" from the head returned by fetch_send, not the one from fetch.
            VELMO_ASSIGN_OR_RETURN(auto rid, call.arguments.required<std::string>("rid"));
            VELMO_ASSIGN_OR_RETURN(auto chunk, client->read_body(call.window_label, rid));
            const std::string& bytes = chunk;
            // Sent as binary, because body bytes need not be valid UTF-8 as a JSON string would
            // have to be.
            return json::binary(json::binary_t::container_type(bytes.begin(), bytes.end()));
        });
    registry.add_synchronous(
        "plugin:http|fetch_cancel", [client](const CommandCall& call) -> CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto rid, call.arguments.required<std::string>("rid"));
            return status_result(client->cancel(call.window_label, rid));
        });
    registry.add_synchronous(
        "plugin:http|fetch_cancel_body", [client](const CommandCall& call) -> CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto rid, call.arguments.required<std::string>("rid"));
            return status_result(client->cancel_body(call.window_label, rid));
        });
}

void register_http_service(bridge::CommandRegistry& registry,
                           const config::DeploymentProfile& profile) {
    auto settings = built_in_http_client_settings(profile);
    if (settings) {
        register_http_service(registry, std::make_shared<HttpClient>(std::move(settings).value()));
        return;
    }
    // The commands are still registered, so a page that calls one gets this reason instead of an
    // unknown command. The text is copied into each handler.
    const std::string reason = "HTTP client unavailable: " + settings.error();
    for (const char* operation :
         {"plugin:http|fetch", "plugin:http|fetch_send", "plugin:http|fetch_read_body",
          "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body"}) {
        registry.add_synchronous(
            operation, [reason](const CommandCall&) -> CommandResult { return Error{reason}; });
    }
}

}  // namespace velmo::host_services
