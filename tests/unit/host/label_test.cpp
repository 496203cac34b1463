/*
 * Runs check_label over a table of labels, each paired with whether it must be accepted, and
 * compares the verdict. A rejected label must also give one exact error text, whatever the reason
 * for its rejection. The table covers letters and numerals of several scripts, punctuation,
 * symbols and malformed UTF-8.
 */
#include "host/label.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace quillo {
namespace {

struct LabelCase {
  std::string label;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter.
// PrintToString escapes what can't be printed, so a NUL or a stray byte stays visible in a
// failure.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << testing::PrintToString(c.label); }

class LabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelTest, FollowsTheCharacterRule) {
  const auto& [label, accepted] = GetParam();
  const Result<void> result = check_label(label);
  EXPECT_EQ(result.ok(), accepted) << label;
  if (!accepted) {
    EXPECT_EQ(result.error().message,
              "runtime error: Window labels must only include alphanumeric characters, `-`, `/`, "
              "`:` and `_`.");
  }
}

// The NUL case passes its length, 3: built from the bare literal, the string would end at the NUL
// and be just "a", a valid label.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelTest,
    testing::Values(LabelCase{"", true}, LabelCase{"main", true}, LabelCase{"main/sub:1_a-b", true},
                    LabelCase{"主窗口", true}, LabelCase{"fenêtre", true}, LabelCase{"Ωmega", true},
                    LabelCase{"\u0663", true},  // ARABIC-INDIC DIGIT THREE, Nd.
                    LabelCase{"\u216B", true},  // ROMAN NUMERAL TWELVE, Nl.
                    LabelCase{"\u00BD", true},  // VULGAR FRACTION ONE HALF, No.
                    LabelCase{"main window", false}, LabelCase{"main.window", false},
                    LabelCase{"a\tb", false}, LabelCase{"a@b", false}, LabelCase{"a\\b", false},
                    LabelCase{"a\u00A0b", false},              // No-break space.
                    LabelCase{"a\u2014b", false},              // Em dash: punctuation.
                    LabelCase{"\U0001F600", false},            // Emoji: a symbol.
                    LabelCase{std::string("a\0b", 3), false},  // Embedded NUL.
                    LabelCase{"\xC3", false},                  // Truncated sequence.
                    LabelCase{"a\xFFz", false},                // Never valid in UTF-8.
                    LabelCase{"\xC0\xAF", false},              // Overlong "/".
                    LabelCase{"\xC1\x81", false}));            // Overlong "A".

}  // namespace
}  // namespace quillo
