// The hand-over message: its data under both tags (invalid UTF-8, missing and
// trailing NULs) and the frame that carries it, whole, cut short or malformed.
#include <gtest/gtest.h>

#include "platform/single_instance.h"

namespace {

namespace si = platform::single_instance;
using namespace std::string_literals;

// The bytes EF BF BD, which decoding puts in the place of invalid input.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(HandOverMessage, ArgumentsDataIsTheFolderThenANulBeforeEachArgument) {
  EXPECT_EQ(si::arguments_message_data("/home/ada",
                                       {"/usr/bin/talvexia", "brisqueltane://callback?code=1"}),
            "/home/ada\0/usr/bin/talvexia\0brisqueltane://callback?code=1"s);
  // The NUL stands before an argument, not between two, so no arguments ("/w") and one empty
  // argument ("/w" and a NUL) stay distinct.
  EXPECT_EQ(si::arguments_message_data("/w", {}), "/w");
  EXPECT_EQ(si::arguments_message_data("/w", {""}), "/w\0"s);
}

// One input with its expected result: `tag` and `data` go into the decoder, `folder` and
// `arguments` must come out.
struct DecodeCase {
  const char* name;
  std::uint32_t tag;
  std::string data;
  std::string folder;
  std::vector<std::string> arguments;
};

TEST(HandOverMessage, DataSplitsIntoFolderAndArguments) {
  // Literals with a NUL inside need the s suffix, or they would end there. The number of
  // replacements matters: FF FE gives two, the cut-off C3 after "caf" one, C0 AF two and the
  // surrogate ED A0 80 three. Under 0x606 the text is first cut at its first NUL and then split at
  // the bars, so "/w|/exe", a NUL and "|ignored|too" leave just "/w" and "/exe".
  const DecodeCase cases[] = {
      {"nul separated", 0x607, "/w\0/exe\0brisqueltane://x"s, "/w", {"/exe", "brisqueltane://x"}},
      {"no nul: folder only", 0x607, "/w", "/w", {}},
      {"empty", 0x607, "", "", {}},
      {"trailing nul: an empty last argument", 0x607, "/w\0/exe\0"s, "/w", {"/exe", ""}},
      {"bars are plain text under 0x607", 0x607, "/w|x\0a|b"s, "/w|x", {"a|b"}},
      {"invalid utf-8 becomes U+FFFD",
       0x607,
       "/w\0\xFF\xFE\0caf\xC3"s,
       "/w",
       {kReplacement + kReplacement, "caf" + kReplacement}},
      {"overlong and surrogate forms",
       0x607,
       "\xC0\xAF\0\xED\xA0\x80"s,
       kReplacement + kReplacement,
       {kReplacement + kReplacement + kReplacement}},
      {"valid utf-8 kept",
       0x607,
       "/h\xC3\xA9\0\xF0\x9F\x94\x97"s,
       "/h\xC3\xA9",
       {"\xF0\x9F\x94\x97"}},
      {"bar separated", 0x606, "/w|/exe|brisqueltane://x", "/w", {"/exe", "brisqueltane://x"}},
      {"bar separated ends at the first nul", 0x606, "/w|/exe\0|ignored|too"s, "/w", {"/exe"}},
      {"bar separated, nul first", 0x606, "\0/w|/exe"s, "", {}},
      {"bar separated, folder only", 0x606, "/w", "/w", {}},
      {"bar separated, invalid utf-8", 0x606, "/w|\x80x"s, "/w", {kReplacement + "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = si::decode_message_data(c.tag, c.data);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->working_folder, c.folder);
    EXPECT_EQ(decoded->arguments, c.arguments);
  }
}

TEST(HandOverMessage, OtherTagsAreNotHandOvers) {
  // The direct neighbours of the two valid tags, and 0x1607, which shares its low bytes' digits
  // with 0x607 and would pass if the upper part were ignored.
  for (const std::uint32_t tag : {0u, 0x605u, 0x608u, 0x1607u}) {
    EXPECT_FALSE(si::decode_message_data(tag, "/w\0/exe"s).has_value()) << tag;
  }
}

TEST(HandOverFrame, RoundTripsWithTheActivationToken) {
  const si::ActivationToken token{si::ActivationKind::StartupNotification, "launcher-42_TIME1234"};
  const std::string data = si::arguments_message_data("/w", {"/exe", "brisqueltane://x"});
  const std::string frame = si::encode_frame(si::kArgumentsTag, data, token);
  // Header, data and token follow each other without padding or a terminator.
  ASSERT_EQ(frame.size(), si::kFrameHeaderBytes + data.size() + token.value.size());
  // Tag and data length lead, little-endian.
  EXPECT_EQ(frame.substr(0, 4), "\x07\x06\0\0"s);
  // The data is 24 bytes long (2 for "/w", 5 for a NUL and "/exe", 17 for a NUL and the link), so
  // the bytes are 18 00 00 00 in hex. Writing the size as one character works for lengths below
  // 256.
  EXPECT_EQ(frame.substr(4, 4), (std::string{static_cast<char>(data.size()), 0, 0, 0}));

  const auto parse = si::parse_frame(frame);
  ASSERT_EQ(parse.state, si::FrameState::Complete);
  EXPECT_EQ(parse.frame_bytes, frame.size());
  EXPECT_EQ(parse.hand_over.working_folder, "/w");
  EXPECT_EQ(parse.hand_over.arguments, (std::vector<std::string>{"/exe", "brisqueltane://x"}));
  EXPECT_EQ(parse.hand_over.activation, token);
}

TEST(HandOverFrame, BytesCutShortAreIncompleteUntilTheLastOne) {
  const std::string frame =
      si::encode_frame(si::kBarSeparatedTag, "/w|/exe", {si::ActivationKind::XdgActivation, "tok"});
  // The edges are where a reader can go wrong: nothing, one byte, one short of the header, exactly
  // the header, and one short of the whole frame.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, si::kFrameHeaderBytes - 1,
                             si::kFrameHeaderBytes, frame.size() - 1}) {
    // The whole frame has 26 bytes: 16 of header, 7 of data and 3 of token. From 16 bytes on,
    // frame_bytes must say 26; before that it stays 0, as the lengths are not all in yet.
    const auto parse = si::parse_frame(std::string_view(frame).substr(0, length));
    EXPECT_EQ(parse.state, si::FrameState::Incomplete) << length;
    // Once the header is in, the reader knows how much more to take.
    EXPECT_EQ(parse.frame_bytes, length >= si::kFrameHeaderBytes ? frame.size() : 0u) << length;
  }
  EXPECT_EQ(si::parse_frame(frame).state, si::FrameState::Complete);
}

// Writes the four header fields by hand, so that a test can claim lengths and kinds that do not
// match what follows.
std::string header(std::uint32_t tag, std::uint32_t data_bytes, std::uint32_t kind,
                   std::uint32_t token_bytes) {
  std::string out;
  for (std::uint32_t value : {tag, data_bytes, kind, token_bytes}) {
    // Lowest byte first: 0x608 becomes 08 06 00 00.
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  return out;
}

TEST(HandOverFrame, MalformedFramesAreRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown tag", header(0x608, 0, 0, 0)},
      {"data over the limit", header(0x607, si::kMaxDataBytes + 1, 0, 0)},
      {"unknown activation kind", header(0x607, 0, 3, 4) + "tokn"},
      {"token over the limit", header(0x607, 0, 1, si::kMaxTokenBytes + 1)},
      {"token without a kind", header(0x607, 0, 0, 1) + "t"},
      {"kind without a token", header(0x607, 0, 2, 0)},
      {"token with a blank", header(0x607, 2, 1, 3) + "/w" + "a b"},
      {"token with a non-ascii byte", header(0x607, 2, 1, 2) + "/w" + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // The cases over a limit bring no data along, so they must be refused from the header alone
    // and not reported as Incomplete while the reader waits for more.
    EXPECT_EQ(si::parse_frame(c.bytes).state, si::FrameState::Invalid) << c.name;
  }
  // At the limit itself the frame is only waiting for its bytes.
  EXPECT_EQ(si::parse_frame(header(0x607, si::kMaxDataBytes, 0, 0)).state,
            si::FrameState::Incomplete);
}

TEST(ActivationToken, ComesFromTheLaunchEnvironmentXdgActivationFirst) {
  // Both are cleared first, since the desktop session running the tests may have set them.
  unsetenv("XDG_ACTIVATION_TOKEN");
  unsetenv("DESKTOP_STARTUP_ID");
  EXPECT_EQ(si::activation_token_from_environment(), si::ActivationToken{});
  setenv("DESKTOP_STARTUP_ID", "host-1_TIME99", 1);
  EXPECT_EQ(si::activation_token_from_environment(),
            (si::ActivationToken{si::ActivationKind::StartupNotification, "host-1_TIME99"}));
  setenv("XDG_ACTIVATION_TOKEN", "wl-token", 1);
  EXPECT_EQ(si::activation_token_from_environment(),
            (si::ActivationToken{si::ActivationKind::XdgActivation, "wl-token"}));
  // A value that could not travel is not passed on.
  setenv("XDG_ACTIVATION_TOKEN", "bad token", 1);
  // "bad token" contains a blank, which a frame does not accept in a token. The choice falls back
  // to DESKTOP_STARTUP_ID, still set from above, instead of ending with no token.
  EXPECT_EQ(si::activation_token_from_environment().kind, si::ActivationKind::StartupNotification);
  // The environment belongs to the whole process, so values left here would reach later tests.
  unsetenv("XDG_ACTIVATION_TOKEN");
  unsetenv("DESKTOP_STARTUP_ID");
}

}  // namespace
