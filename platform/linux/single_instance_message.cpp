// The hand-over message: its data for each tag and the frame that carries it.
#include <cstdlib>

#include "platform/single_instance.h"
#include "platform/utf16.h"

namespace platform::single_instance {
namespace {

// Malformed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence.
std::string lossy_utf8(std::string_view bytes) { return utf8_from_utf16(utf16_from_utf8(bytes)); }

// The first piece is the working folder, each later one an argument, empty ones included. "/w|a|"
// split at the bar gives the folder "/w" and the arguments "a" and ""; data without a separator is
// a folder with no arguments.
HandOver split_pieces(std::string_view data, char separator) {
  HandOver hand_over;
  std::size_t start = 0;
  std::size_t end = data.find(separator);
  hand_over.working_folder = lossy_utf8(data.substr(0, end));
  while (end != std::string_view::npos) {
    start = end + 1;
    end = data.find(separator, start);
    hand_over.arguments.push_back(
        lossy_utf8(data.substr(start, end == std::string_view::npos ? end : end - start)));
  }
  return hand_over;
}

// Low byte first whatever the machine's own order: 0x0102 is written as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Reads what put_u32 wrote. The caller makes sure that four bytes exist at the offset; the
// unsigned cast keeps a byte above 0x7F from sign-extending over the higher bits.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

bool known_kind(std::uint32_t kind) {
  return kind == static_cast<std::uint32_t>(ActivationKind::None) ||
         kind == static_cast<std::uint32_t>(ActivationKind::XdgActivation) ||
         kind == static_cast<std::uint32_t>(ActivationKind::StartupNotification);
}

// Tokens are opaque but printable: they end up in protocol messages and
// environment variables.
bool printable_token(std::string_view token) {
  // The range leaves out the space as well. Where char is signed, bytes above 0x7F are negative
  // and fail the first test; otherwise they fail the second.
  for (const char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

// The XDG token wins when both variables are usable. One that is empty, too long or unprintable is
// passed over, so the other still gets its chance.
ActivationToken activation_token_from_environment() {
  for (const auto& [variable, kind] :
       {std::pair{"XDG_ACTIVATION_TOKEN", ActivationKind::XdgActivation},
        std::pair{"DESKTOP_STARTUP_ID", ActivationKind::StartupNotification}}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view token(value);
    if (token.size() > kMaxTokenBytes || !printable_token(token)) continue;
    return {kind, std::string(token)};
  }
  return {};
}

// Counterpart of split_pieces with a NUL separator: the folder "/w" with "a" and "b" becomes /w
// NUL a NUL b. A NUL inside an argument would come back as one more argument.
std::string arguments_message_data(std::string_view working_folder,
                                   const std::vector<std::string>& arguments) {
  std::string data(working_folder);
  for (const auto& argument : arguments) {
    data.push_back('\0');
    data.append(argument);
  }
  return data;
}

std::optional<HandOver> decode_message_data(std::uint32_t tag, std::string_view data) {
  if (tag == kArgumentsTag) return split_pieces(data, '\0');
  // This form ends at the first NUL, and whatever follows is ignored: "/w|a", NUL, "x" gives the
  // folder "/w" and the argument "a".
  if (tag == kBarSeparatedTag) return split_pieces(data.substr(0, data.find('\0')), '|');
  return std::nullopt;
}

// Layout: tag, data size, activation kind and token size as four 32-bit numbers, then the data,
// then the token. Without an activation the token is left out even if a value is set, because
// parse_frame refuses a token that has no kind.
std::string encode_frame(std::uint32_t tag, std::string_view data,
                         const ActivationToken& activation) {
  const std::string_view token =
      activation.kind == ActivationKind::None ? std::string_view() : activation.value;
  std::string frame;
  frame.reserve(kFrameHeaderBytes + data.size() + token.size());
  put_u32(frame, tag);
  put_u32(frame, static_cast<std::uint32_t>(data.size()));
  put_u32(frame, static_cast<std::uint32_t>(activation.kind));
  put_u32(frame, static_cast<std::uint32_t>(token.size()));
  frame.append(data);
  frame.append(token);
  return frame;
}

// Given all bytes received so far, after every read. An early return in the default state asks for
// more; frame_bytes stays 0 until the header has been accepted, which is how read_from knows what
// to read next.
FrameParse parse_frame(std::string_view received) {
  FrameParse parse;
  if (received.size() < kFrameHeaderBytes) return parse;
  const std::uint32_t tag = get_u32(received, 0);
  const std::uint32_t data_bytes = get_u32(received, 4);
  const std::uint32_t kind = get_u32(received, 8);
  const std::uint32_t token_bytes = get_u32(received, 12);
  // Judged on the header alone, so an oversized length is refused before any of its body is
  // buffered, and the sum below stays bounded.
  if ((tag != kArgumentsTag && tag != kBarSeparatedTag) || data_bytes > kMaxDataBytes ||
      !known_kind(kind) || token_bytes > kMaxTokenBytes || (kind == 0) != (token_bytes == 0)) {
    parse.state = FrameState::Invalid;
    return parse;
  }
  parse.frame_bytes = kFrameHeaderBytes + data_bytes + token_bytes;
  if (received.size() < parse.frame_bytes) return parse;
  const std::string_view token = received.substr(kFrameHeaderBytes + data_bytes, token_bytes);
  if (!printable_token(token)) {
    parse.state = FrameState::Invalid;
    return parse;
  }
  // The tag was checked above, so there is a value to dereference. This assignment replaces the
  // whole hand-over, so the activation has to be set after it.
  parse.hand_over = *decode_message_data(tag, received.substr(kFrameHeaderBytes, data_bytes));
  parse.hand_over.activation = {static_cast<ActivationKind>(kind), std::string(token)};
  parse.state = FrameState::Complete;
  return parse;
}

}  // namespace platform::single_instance
