#include "host/content_disposition.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace quillo {
namespace {

struct DispositionCase {
  std::string header;
  Disposition expected;
};

void PrintTo(const DispositionCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.header);
}

class DispositionTest : public testing::TestWithParam<DispositionCase> {};

TEST_P(DispositionTest, ReadsTheDispositionType) {
  EXPECT_EQ(parse_disposition(GetParam().header), GetParam().expected);
}

constexpr auto kInline = Disposition::Inline;
constexpr auto kAttachment = Disposition::Attachment;

INSTANTIATE_TEST_SUITE_P(
    Headers, DispositionTest,
    testing::Values(
        DispositionCase{"attachment", kAttachment},
        DispositionCase{"attachment; filename=\"data.json\"", kAttachment},
        DispositionCase{"ATTACHMENT;filename=data.csv", kAttachment},
        DispositionCase{"AttachMent", kAttachment},
        DispositionCase{" \tattachment ; filename*=UTF-8''d%C3%A9j%C3%A0.txt", kAttachment},
        DispositionCase{"attachment;", kAttachment},
        // Parameters cannot turn an attachment into something else, even when malformed.
        DispositionCase{"attachment; filename=\"inline", kAttachment},
        // A type the shell does not know is handled as an attachment (RFC 6266, 4.2).
        DispositionCase{"form-data; name=x", kAttachment},
        DispositionCase{"attachmentx", kAttachment}, DispositionCase{"inline", kInline},
        DispositionCase{"INLINE; filename=report.pdf", kInline},
        DispositionCase{"inline ;filename=\"attachment\"", kInline},
        // No disposition type at all: as if there were no header.
        DispositionCase{"", kInline}, DispositionCase{"  ", kInline},
        DispositionCase{"; filename=a.json", kInline}, DispositionCase{"filename=a.json", kInline},
        DispositionCase{"\"attachment\"", kInline}, DispositionCase{"attach ment", kInline}));

}  // namespace
}  // namespace quillo
