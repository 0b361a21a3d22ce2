/*
 * Runs whole picture downloads against a small HTTP server on loopback, so the fetch, the response
 * checks, the staged file and the final placement are exercised together. Each test builds a raw
 * response, starts a server for it, calls the fixture's `download` and then looks at the returned
 * status, the collected progress reports and the folder's contents. A server answers a single
 * connection, so a further request needs a new one. The expected messages repeat the picture
 * profile's texts literally and have to change with them.
 */
#include "download_pipeline/download_pipeline.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

#include "core/hex.h"
#include "testing/temporary_folder.h"

namespace velmo::download_pipeline {
namespace {

namespace fs = std::filesystem;

// Answers one connection on loopback with fixed bytes, then closes it.
class CannedServer {
  public:
    // The port is left at 0, so the kernel picks a free one and tests don't collide on a fixed
    // number. `getsockname` then reads back the choice for `url`. The socket already listens when
    // the constructor returns, so a client may connect before the thread reaches `accept`. The
    // thread starts last because it uses `m_listener`.
    explicit CannedServer(std::string response) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, response = std::move(response)] { answer(response); });
    }
    // The shutdown wakes an `accept` still waiting when no client ever came; without it `join`
    // would hang. The descriptor is closed only after the join, so its number can't be reused
    // while the thread still holds it.
    ~CannedServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    // `path` has to bring its own leading slash.
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

  private:
    void answer(const std::string& response) const {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        std::string request;
        char buffer[4096];
        // The request may arrive in several pieces, so it is read up to the blank line that ends
        // its head. Closing a socket with unread input can reset the connection and cost the
        // client the response.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::string_view rest = response;
        while (!rest.empty()) {
            // A client that refuses the response may hang up early. MSG_NOSIGNAL turns the
            // resulting SIGPIPE, which would end the test program, into an ordinary error that
            // stops the loop.
            const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        ::close(connection);
    }

    // Set before the thread starts and closed after it has ended, so the two threads share it
    // without a lock.
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

// Begins with the bytes `has_signature` wants for "jpg" and continues with a pattern computed from
// the index, so equal sizes give equal bodies and misplaced data shows up. The byte at index 4,
// for example, is (4 * 131 + 7) & 0xff = 19. Sizes below 4 still give 4 bytes.
std::string jpeg_body(std::size_t size) {
    std::string body("\xff\xd8\xff\xe0", 4);
    for (std::size_t i = body.size(); i < size; ++i) {
        body += static_cast<char>((i * 131 + 7) & 0xff);
    }
    return body;
}

std::string sha256_of(std::string_view bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
    return lowercase_hex(digest);
}

// `head` comes without a final line break; the blank line added here ends the header block.
std::string response(std::string_view head, std::string_view body) {
    return std::string(head) + "\r\n\r\n" + std::string(body);
}

class PictureDownload : public ::testing::Test {
  protected:
    // `sodium_init` returns 1 when an earlier test has already initialised the library, so only a
    // negative result is a failure.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }

    Status download(const std::string& url, std::string expected_sha256) {
        const DownloadJob job{
            .profile = picture_profile(),
            .url = url,
            .host = "127.0.0.1",
            .extension = "jpg",
            .destination = destination(),
            .expected_sha256 = std::move(expected_sha256),
        };
        const DownloadServices services{
            .network = {},
            .report =
                [this](const ProgressReport& report) {
                    // The lock lets the sink run on a thread other than the test's. The tests read
                    // `m_reports` without it, once `download` has returned.
                    const std::lock_guard lock(m_mutex);
                    m_reports.push_back(report);
                    return Status::success();
                },
            .rename_fault = {},
        };
        return run_download(job, services);
    }

    fs::path destination() const { return m_folder.path("room.jpg"); }
    std::string destination_text() const { return m_folder.read("room.jpg"); }
    std::set<std::string> names() const { return m_folder.names(); }

    velmo::testing::TemporaryFolder m_folder;
    std::mutex m_mutex;
    std::vector<ProgressReport> m_reports;
};

TEST_F(PictureDownload, ReportsInOrderAndPlacesTheVerifiedFile) {
    const std::string body = jpeg_body(300'000);
    CannedServer server(response("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     std::to_string(body.size()),
                                 body));
    const Status done = download(server.url("/velmo/picture-gallery/a.jpg"), sha256_of(body));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(destination_text(), body);
    // The exact set also proves that no temporary or backup file is left beside the picture.
    EXPECT_EQ(names(), std::set<std::string>{"room.jpg"});

    ASSERT_GE(m_reports.size(), 2u);
    EXPECT_EQ(m_reports.front().downloaded_bytes, 0u);
    EXPECT_EQ(m_reports.front().total_bytes, body.size());
    EXPECT_EQ(m_reports.front().percentage, 0.0);
    EXPECT_EQ(m_reports.back().downloaded_bytes, body.size());
    EXPECT_EQ(m_reports.back().percentage, 100.0);
    for (std::size_t i = 1; i < m_reports.size(); ++i) {
        EXPECT_GE(m_reports[i].downloaded_bytes, m_reports[i - 1].downloaded_bytes);
    }
}

TEST_F(PictureDownload, WithoutADeclaredLengthReportsCarryNoTotal) {
    const std::string body = jpeg_body(4096);
    // With no Content-Length, the closing of the connection is what marks the end of the body.
    CannedServer server(
        response("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close", body));
    const Status done = download(server.url("/a.jpg"), sha256_of(body));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(destination_text(), body);
    ASSERT_FALSE(m_reports.empty());
    for (const auto& report : m_reports) {
        EXPECT_EQ(report.total_bytes, std::nullopt);
        EXPECT_EQ(report.percentage, std::nullopt);
    }
}

// Every refusal leaves the existing destination as it was and nothing else in the folder.
TEST_F(PictureDownload, FailuresKeepTheExistingFileAndLeaveNothingBehind) {
    const std::string body = jpeg_body(4096);
    const std::string digest = sha256_of(body);
    const std::string length = std::to_string(body.size());
    struct Case {
        std::string what;
        std::string response;
        std::string expected;  // the message, or its beginning when it ends in "："
        bool reports;          // a temporary file was created and reported
    };
    // Each row is meant to fail at one particular check. 134217729 is one byte above 128 * 1024 *
    // 1024. The cut body declares 8192 bytes but sends 4096. The digest row swaps only the last
    // byte, so length and signature still pass. The signature row replaces six bytes with six, and
    // although its digest is wrong too, the signature message must win. 31 bytes is one below the
    // picture minimum. Rows without a Content-Type get past the type check, which accepts a
    // missing header.
    const Case cases[] = {
        {"not found", response("HTTP/1.1 404 Not Found\r\nContent-Length: 0", ""),
         "图片服务器返回异常（404 Not Found）", false},
        {"redirect", response("HTTP/1.1 302 Found\r\nLocation: /b.jpg\r\nContent-Length: 0", ""),
         "图片服务器返回异常（302 Found）", false},
        {"wrong type",
         response("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + length, body),
         "服务器返回的内容不是可下载图片", false},
        {"declared over the cap",
         response("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 134217729", body),
         "图片文件超过 128 MB 安全上限", false},
        {"cut body",
         response("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 8192", body),
         "图片下载中断：", true},
        {"wrong digest",
         response("HTTP/1.1 200 OK\r\nContent-Length: " + length, body.substr(0, 4095) + "!"),
         "图片完整性校验失败，请重新下载", true},
        {"wrong signature",
         response("HTTP/1.1 200 OK\r\nContent-Length: " + length, "GIF89a" + body.substr(6)),
         "下载内容不是有效的图片文件", true},
        {"too small", response("HTTP/1.1 200 OK\r\nContent-Length: 31", body.substr(0, 31)),
         "下载内容不是有效的图片文件", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Written anew for every row, so a row that damaged the file can't affect the next one.
        m_folder.write("room.jpg", "the user's old picture");
        m_reports.clear();
        const auto server = std::make_unique<CannedServer>(row.response);
        const Status done = download(server->url("/a.jpg"), digest);
        ASSERT_FALSE(done.ok());
        // A text ending in the full-width colon is followed by the underlying error's own words,
        // which vary, so only the beginning is compared.
        if (row.expected.ends_with("：")) {
            EXPECT_TRUE(done.error().starts_with(row.expected)) << done.error();
        } else {
            EXPECT_EQ(done.error(), row.expected);
        }
        EXPECT_EQ(!m_reports.empty(), row.reports);
        EXPECT_EQ(destination_text(), "the user's old picture");
        EXPECT_EQ(names(), std::set<std::string>{"room.jpg"});
    }
}

TEST_F(PictureDownload, NoServerIsAConnectionFailure) {
    std::string url;
    {
        // The server is destroyed at the end of this block without having been contacted, which
        // leaves a well-formed address whose port no longer listens.
        const CannedServer gone(response("HTTP/1.1 200 OK", ""));
        url = gone.url("/a.jpg");
    }
    // The digest only needs the right shape, since the download fails before there are any bytes
    // to hash.
    const Status done = download(url, std::string(64, 'a'));
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.error().starts_with("图片连接失败：")) << done.error();
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace velmo::download_pipeline
