#include "host/isolation.hpp"

namespace quillo {
namespace {

constexpr std::string_view kSpace = " \t";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Whether `value` is `token`, alone or followed at once by `;` and one report-to endpoint in a
// plain quoted string, with spaces around the whole and after the `;` only.
bool is_policy(std::optional<std::string_view> value, std::string_view token) {
  if (!value) return false;
  std::string_view item = trimmed(*value);
  if (!item.starts_with(token)) return false;
  item.remove_prefix(token.size());
  if (item.empty()) return true;
  if (item.front() != ';') return false;
  item.remove_prefix(1);
  item = trimmed(item);
  constexpr std::string_view kReportTo = "report-to=\"";
  if (item.size() <= kReportTo.size() + 1 || !item.starts_with(kReportTo) || !item.ends_with('"'))
    return false;
  const std::string_view endpoint =
      item.substr(kReportTo.size(), item.size() - kReportTo.size() - 1);
  return endpoint.find_first_of("\"\\") == std::string_view::npos;
}

}  // namespace

bool isolates(const IsolationHeaders& headers) {
  return is_policy(headers.opener_policy, "same-origin") &&
         is_policy(headers.embedder_policy, "require-corp");
}

}  // namespace quillo
