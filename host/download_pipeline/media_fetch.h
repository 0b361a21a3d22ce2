#pragma once

// One GET of a media file with a libcurl handle of its own: no redirects followed, no
// credentials, no extra headers, the profile's user agent and time-outs, and the build profile's
// proxy and local trust. The body is handed over chunk by chunk as it arrives.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"

namespace velmo::download_pipeline {

// The network of this build: the local stack's proxy and certificate authority (for ".test" names
// only), or neither.
struct MediaNetwork {
    std::optional<std::string> proxy;
    std::string test_authority_pem;
};

struct MediaRequest {
    std::string url;   // the checked URL's serialisation
    std::string host;  // its host name
    std::string user_agent;
    std::chrono::milliseconds connect_timeout;
    std::chrono::milliseconds total_timeout;
    std::string accept;  // an Accept header when not empty
};

struct MediaResponseHead {
    int status = 0;
    std::optional<std::string> content_type;
    std::optional<std::uint64_t> content_length;  // an exact length the response declared
};

// What the caller does with the response: refuse the head, or take each chunk. A refusal ends the
// transfer with the caller's message.
struct MediaReceiver {
    std::function<Status(const MediaResponseHead&)> head;
    std::function<Status(std::span<const std::uint8_t>)> chunk;
};

struct MediaFetchFailure {
    enum class Stage {
        Setup,     // the client could not be built
        Connect,   // no response head arrived (no connection, TLS, a time-out)
        Body,      // the body broke off or timed out
        Receiver,  // the receiver refused: `message` is its own
    };
    Stage stage;
    std::string message;
};

// Runs the transfer on the calling thread; none when the body ended normally.
std::optional<MediaFetchFailure> fetch_media(const MediaRequest& request,
                                             const MediaNetwork& network,
                                             const MediaReceiver& receiver);

// The declared length of a response head's headers: Content-Length digits, unless the body is
// chunked (Transfer-Encoding) or the values disagree.
std::optional<std::uint64_t> declared_length(std::optional<std::string_view> content_length,
                                             bool transfer_encoded);

}  // namespace velmo::download_pipeline
