/*
 * Tests the Z85 codec in both directions: known vectors, a round trip over all byte values, and
 * refusals with their exact messages. Four bytes map to five characters, so a length that does not
 * fit whole groups is an error on either side and nothing is padded.
 */
#include "core/z85.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillo {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Z85, EncodesAndDecodesKnownVectors) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  const Case cases[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // ZeroMQ RFC 32.
      {{}, ""},
      {{0x00, 0x00, 0x00, 0x00}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = z85_encode(c.bytes);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, c.text);
    auto bytes = z85_decode(c.text);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(*bytes, c.bytes);
  }
}

TEST(Z85, RoundTripsEveryByteValue) {
  Bytes bytes(256);
  // Counts down from 255 to 0, so the groups mix different bytes. 256 bytes make 64 groups of
  // five, hence 320 characters.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(255 - i);
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->size(), 320u);
  auto decoded = z85_decode(*text);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, bytes);
}

TEST(Z85, RefusesLengthsOutsideWholeGroups) {
  for (std::size_t length : {1u, 3u, 5u, 17u}) {
    SCOPED_TRACE(length);
    auto text = z85_encode(Bytes(length));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message,
              "Z85 input length " + std::to_string(length) + " is not a multiple of 4");
  }
}

TEST(Z85, RefusesBadText) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The length is checked before the characters. "%nSc0" encodes 0xFFFFFFFF, so "%nSc1" is one too
  // many, and its offset 5 is where the second group starts. "#####" is the largest group the
  // alphabet can write, 85^5 - 1 = 4437053124, also above 32 bits. Offsets count bytes: the
  // two-byte letter plus xxx has length five and fails at 0.
  const Case cases[] = {
      {"Hell", "Z85 text length 4 is not a multiple of 5"},
      {"HelloWorld!", "Z85 text length 11 is not a multiple of 5"},
      {"Hello Worl", "Z85 text has a character outside the alphabet at offset 5"},
      {"Hel\"o", "Z85 text has a character outside the alphabet at offset 3"},
      {std::string("Hel\0o", 5), "Z85 text has a character outside the alphabet at offset 3"},
      {"\xC3\xA9xxx", "Z85 text has a character outside the alphabet at offset 0"},
      {"00000%nSc1", "Z85 group at offset 5 exceeds 32 bits"},
      {"#####", "Z85 group at offset 0 exceeds 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto bytes = z85_decode(c.text);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message, c.message);
  }
}

}  // namespace
}  // namespace quillo
