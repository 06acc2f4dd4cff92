// Hand-over frames as the running instance reads them off its socket from a
// later launch (or anyone of the same user): a complete frame, encoded again
// from what was read, reads back the same; a shorter piece is never complete.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/single_instance.h"

namespace si = platform::single_instance;

namespace {

bool same(const si::HandOver& a, const si::HandOver& b) {
  return a.working_folder == b.working_folder && a.arguments == b.arguments &&
         a.activation == b.activation;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const si::FrameParse parse = si::parse_frame(received);
  if (parse.state == si::FrameState::Invalid) return 0;
  if (size >= si::kFrameHeaderBytes && parse.frame_bytes < si::kFrameHeaderBytes) std::abort();
  if (parse.state == si::FrameState::Incomplete) {
    if (size >= si::kFrameHeaderBytes && parse.frame_bytes <= size) std::abort();
    return 0;
  }
  if (parse.frame_bytes > size) std::abort();
  if (parse.frame_bytes > si::kFrameHeaderBytes &&
      si::parse_frame(received.substr(0, parse.frame_bytes - 1)).state != si::FrameState::Incomplete)
    std::abort();

  const si::HandOver& first = parse.hand_over;
  const std::string frame = si::encode_frame(
      si::kArgumentsTag, si::arguments_message_data(first.working_folder, first.arguments),
      first.activation);
  const si::FrameParse again = si::parse_frame(frame);
  if (again.state != si::FrameState::Complete || again.frame_bytes != frame.size() ||
      !same(again.hand_over, first))
    std::abort();
  return 0;
}
