// The updater's own HTTP client over libcurl: which addresses it may reach
// (https, or http to a loopback host; no redirects), the manifest fetched into
// memory, and a package streamed piece by piece to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace fw {

enum class LoopbackHttp { Allowed, Refused };

// The address in curl's normalised form when the updater may fetch it: https,
// or, when allowed, http to a loopback host.
Result<std::string> check_update_url(std::string_view url, LoopbackHttp loopback_http);

struct UpdateTransferLimits {
  // A larger answer is refused, when announced before any of it is taken.
  std::uint64_t max_bytes = 256u << 20;
  // Slower than this for `low_speed_seconds` (a trickle, or no answer at all) fails.
  long low_speed_bytes_per_second = 1024;
  long low_speed_seconds = 60;
};

struct UpdateRequest {
  std::string url;  // as returned by check_update_url
  std::string user_agent;
  UpdateTransferLimits limits;
};

// The body of a 200 answer.
Result<std::string> fetch_text(const UpdateRequest& request);

struct DownloadSink {
  // Once, before the first piece: the announced size, when the server gave one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // Each piece as it arrives; an error stops the transfer and is returned.
  std::function<Result<void>(std::span<const std::uint8_t> piece)> piece;
};

// Streams the body of a 200 answer to `sink`; fails on any other answer, a cut
// connection, a body over the size limit or a transfer below the speed limit.
Result<void> download(const UpdateRequest& request, const DownloadSink& sink);

}  // namespace fw
