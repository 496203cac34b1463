/*
 * Checks that invoke keys are 20-character Z85 text, fresh on each call, and that random bytes are
 * fetched in bounded pieces. The byte source is a function argument, so the tests can pass one
 * that records request sizes in a global or one that fails, while calls without it use the real
 * source.
 */
#include "core/invoke_key.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quillo {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  auto first = generate_invoke_key();
  auto second = generate_invoke_key();
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok()) << second.error().message;
  for (const std::string& key : {*first, *second}) {
    EXPECT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(kZ85Alphabet), std::string::npos) << key;
  }
  EXPECT_NE(*first, *second);
}

// Global because a plain function has no captures to keep its log in; the test clears it before
// use.
std::vector<std::size_t> g_requests;

int recording_source(void* buffer, std::size_t length) {
  g_requests.push_back(length);
  std::memset(buffer, 0xAB, length);
  return 0;
}

// Sets errno as a failing system call does, since the expected message is built from it.
int failing_source(void*, std::size_t) {
  errno = EIO;
  return -1;
}

TEST(InvokeKey, AsksTheSourceForAtMost256BytesAtATime) {
  g_requests.clear();
  std::vector<std::uint8_t> bytes(600);
  ASSERT_TRUE(fill_random(bytes, &recording_source).ok());
  // 600 bytes split into 256 + 256 + 88: full requests first, then the remainder.
  EXPECT_EQ(g_requests, (std::vector<std::size_t>{256, 256, 88}));
  EXPECT_EQ(bytes.back(), 0xAB);

  // The real source refuses requests above 256 bytes, so this only passes when they are split.
  std::vector<std::uint8_t> large(1000);
  auto filled = fill_random(large);
  EXPECT_TRUE(filled.ok()) << filled.error().message;
}

TEST(InvokeKey, NamesTheSystemErrorWhenTheSourceFails) {
  auto key = generate_invoke_key(&failing_source);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().message,
            "cannot read random bytes from the operating system: Input/output error (errno 5)");
}

}  // namespace
}  // namespace quillo
