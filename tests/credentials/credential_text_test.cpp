// The credential file's text form: Base64 written and read strictly, and the
// UTF-8 check of what comes out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "framework/plugins/base64_bytes.h"
#include "credentials/utf8_text.h"

namespace talvexia {
namespace {

using fw::decode_base64;
using fw::encode_base64;

// The iterator pair copies the whole string, embedded zero bytes included, and each char becomes
// its unsigned value: "\xfb" gives 251 even where char is signed.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Plain lengths 0 to 6 run through each padding case twice. The last pair reaches the two symbols
// that are neither letters nor digits: fb ff splits into 111110, 111111 and 1111 filled up with
// 00, which are 62, 63 and 60, so "+/8" and one "=".
TEST(Base64Text, EncodesTheRfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {"\xfb\xff", "+/8="}};
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(encode_base64(bytes_of(plain)), text);
    auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), bytes_of(plain));
  }
}

TEST(Base64Text, EveryLengthAndByteSurvivesARoundTrip) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::size_t length = 0; length < 70; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string text = encode_base64(bytes);
    // Every started group of three bytes takes four symbols, and the integer division rounds up: 4
    // bytes give (4 + 2) / 3 * 4 = 8, and none give 0.
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(decode_base64(text).value(), bytes);
  }
}

TEST(Base64Text, StrictDecoderAcceptsOnlyTheEncodersForm) {
  // The flag is needed because an empty expected text is also a valid decoding result, so the text
  // alone can't tell success from a fault.
  struct Case {
    std::string text;
    std::string expected;  // the decoded bytes as text, or the fault's description
    bool valid;
  };
  // The order of the checks is pinned too. "QUJD\n" has five characters, yet its bad symbol is
  // reported, not its length; "QQ=" has bad padding and a bad length, and the length is reported.
  // Offsets count bytes from zero, and symbols are shown as unsigned decimals. In "QR==" the R is
  // 17, 010001: the decoder needs only its top two bits, and the low four are not zero, while Q is
  // 16, 010000, and passes.
  const std::vector<Case> cases = {
      {"", "", true},
      {"QQ==", "A", true},
      {"QUI=", "AB", true},
      {"QUJD", "ABC", true},
      // Outside the alphabet: blanks and line breaks anywhere, the URL-safe symbols.
      {"QUJD\n", "Invalid symbol 10, offset 4.", false},
      {"QUI=\n", "Invalid symbol 10, offset 4.", false},
      {"QUJD\r\n", "Invalid symbol 13, offset 4.", false},
      {" QUJD", "Invalid symbol 32, offset 0.", false},
      {"QU\tJD", "Invalid symbol 9, offset 2.", false},
      {"QUJDQUJD\nQUJD", "Invalid symbol 10, offset 8.", false},
      {"QU-D", "Invalid symbol 45, offset 2.", false},
      {"QU_D", "Invalid symbol 95, offset 2.", false},
      {"QU.D", "Invalid symbol 46, offset 2.", false},
      {std::string("QU\0D", 4), "Invalid symbol 0, offset 2.", false},
      {"\xc3\xa9QUJ", "Invalid symbol 195, offset 0.", false},
      // Length: padding must be there.
      {"Q", "Invalid input length.", false},
      {"QQ", "Invalid input length.", false},
      {"QUI", "Invalid input length.", false},
      {"QQ=", "Invalid input length.", false},
      {"QUJDQ", "Invalid input length.", false},
      // Padding: at most two, and only at the end.
      {"Q===", "Invalid padding.", false},
      {"====", "Invalid padding.", false},
      {"QUJD====", "Invalid padding.", false},
      {"QQ==QUJD", "Invalid padding.", false},
      {"Q=QQ", "Invalid padding.", false},
      {"QUI=QQ==", "Invalid padding.", false},
      // The unused low bits of the last symbol must be zero (one canonical text per blob).
      {"QR==", "Invalid last symbol 82, offset 1.", false},
      {"QX==", "Invalid last symbol 88, offset 1.", false},
      {"QUJ=", "Invalid last symbol 74, offset 2.", false},
      {"QUL=", "Invalid last symbol 76, offset 2.", false},
  };
  for (const auto& c : cases) {
    // The quotes make leading blanks and line breaks visible in a failure message.
    SCOPED_TRACE("\"" + c.text + "\"");
    auto decoded = decode_base64(c.text);
    if (c.valid) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded.value(), bytes_of(c.expected));
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.expected);
    }
  }
}

TEST(Utf8Text, FindsTheFirstInvalidSequenceAndItsIndex) {
  // The byte count is how much of the broken sequence was still well formed: in e2 82 "(" two
  // bytes fit and the third does not, so it says 2. If the text ends there instead, the sequence
  // is called incomplete. When adding rows, end a \x escape before a character that is itself a
  // hex digit, or it is read as part of the escape; "(" ends it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain ascii", ""},
      {"\x7f", ""},
      {"é日🎉", ""},
      {"\xf4\x8f\xbf\xbf", ""},  // U+10FFFF, the last code point
      {"\xed\x9f\xbf", ""},      // U+D7FF, just below the surrogates
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong "/"
      {"\xe0\x80\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate U+D800
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xc3(", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok\xf0\x9f\x8e(", "invalid utf-8 sequence of 3 bytes from index 2"},
      {"\xc3", "incomplete utf-8 byte sequence from index 0"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0\x9f\x8e", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, expected] : cases) {
    auto fault = find_utf8_fault(bytes);
    // No fault becomes an empty string, which is why valid rows expect "".
    EXPECT_EQ(fault.value_or(""), expected) << "bytes of length " << bytes.size();
  }
}

}  // namespace
}  // namespace talvexia
