/*
 * Parses and prints semantic versions and derives the package record from the configuration.
 * parse_semver works from the end of the text: it removes the build metadata, then the pre-release
 * part, and reads the three numbers from what is left. Its helpers return a description of the
 * problem, empty on success, and parse_semver adds the quoted version text to it.
 * make_package_info passes such an error on, so a record always carries a parsed version.
 */
#include "core/package_info.hpp"

#include <charconv>
#include <tuple>
#include <utility>

namespace quillo {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Empty text passes, so callers rule it out beforehand.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Returns the problem with `text` as a version number, or an empty string when there is none.
std::string parse_number(std::string_view text, std::string_view what, std::uint64_t& out) {
  if (text.empty()) return std::string(what) + " version is empty";
  if (!all_digits(text)) return std::string(what) + " version is not a number";
  // A lone "0" is valid; "01" is not.
  if (text.size() > 1 && text.front() == '0') {
    return std::string(what) + " version has a leading zero";
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Overflow is the one error left, as the text is known to be digits and not empty. The largest
  // value accepted is 18446744073709551615.
  if (error == std::errc::result_out_of_range) {
    return std::string(what) + " version does not fit in 64 bits";
  }
  return {};
}

// Splits dot-separated identifiers, or returns the problem with them.
std::string parse_identifiers(std::string_view text, std::string_view what, bool numeric_rule,
                              std::vector<std::string>& out) {
  while (true) {
    const auto dot = text.find('.');
    const std::string_view identifier = text.substr(0, dot);
    // Also catches a trailing dot: after "a." the remaining text is empty and the next round stops
    // here.
    if (identifier.empty()) return std::string(what) + " has an empty identifier";
    for (char c : identifier) {
      if (!is_identifier_char(c)) {
        return std::string(what) + " has a character other than 0-9, A-Z, a-z and \"-\"";
      }
    }
    // In a pre-release "007" is refused, while "0" and "0a" pass. Build metadata switches the rule
    // off.
    if (numeric_rule && identifier.size() > 1 && identifier.front() == '0' &&
        all_digits(identifier)) {
      return std::string(what) + " has a numeric identifier with a leading zero";
    }
    out.emplace_back(identifier);
    if (dot == std::string_view::npos) return {};
    text.remove_prefix(dot + 1);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // Testing the joined text works as a first-item check because parsed identifiers are never
    // empty.
    if (!joined.empty()) joined += '.';
    joined += part;
  }
  return joined;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto fail = [&](const std::string& problem) {
    return Error{"invalid version \"" + std::string(text) + "\": " + problem};
  };
  if (text.empty()) return fail("the text is empty");

  SemVer version;
  std::string_view rest = text;
  // '+' and '-' can only start the build and pre-release parts: neither appears in the numbers,
  // and '+' appears nowhere else.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    if (auto problem =
            parse_identifiers(rest.substr(plus + 1), "build metadata", false, version.build);
        !problem.empty()) {
      return fail(problem);
    }
    // Must happen before the search for a minus, since build metadata may contain one.
    // "1.2.3-rc.1+b-7" leaves "1.2.3-rc.1" here, and then "1.2.3" once "rc" and "1" are taken.
    rest = rest.substr(0, plus);
  }
  if (const auto minus = rest.find('-'); minus != std::string_view::npos) {
    if (auto problem =
            parse_identifiers(rest.substr(minus + 1), "pre-release", true, version.pre_release);
        !problem.empty()) {
      return fail(problem);
    }
    rest = rest.substr(0, minus);
  }

  const auto first_dot = rest.find('.');
  const auto second_dot =
      first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
  // Covers no dot as well as a single one, because a missing first dot is carried over as a
  // missing second.
  if (second_dot == std::string_view::npos) {
    return fail("expected three numbers separated by dots (major.minor.patch)");
  }
  const std::string_view patch = rest.substr(second_dot + 1);
  if (patch.find('.') != std::string_view::npos) {
    return fail("expected three numbers separated by dots (major.minor.patch)");
  }
  // The tuples hold pointers into version, so each number is written straight to its field. For
  // "1.20.3" the dots are at 1 and 4, and the minor part has 4 - 1 - 1 = 2 characters.
  for (auto [part, what, out] :
       {std::tuple{rest.substr(0, first_dot), "major", &version.major},
        std::tuple{rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor", &version.minor},
        std::tuple{patch, "patch", &version.patch}}) {
    if (auto problem = parse_number(part, what, *out); !problem.empty()) return fail(problem);
  }
  return version;
}

std::string to_string(const SemVer& version) {
  std::string text = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                     std::to_string(version.patch);
  // An empty part adds no separator, so a parsed version prints as the exact text it came from.
  if (!version.pre_release.empty()) text += '-' + join(version.pre_release);
  if (!version.build.empty()) text += '+' + join(version.build);
  return text;
}

Result<PackageInfo> make_package_info(const AppConfig& config) {
  if (!config.productName) return Error{"the configuration has no product name"};
  if (!config.version) return Error{"the configuration has no version"};
  auto version = parse_semver(*config.version);
  if (!version) return version.error();

  PackageInfo info;
  info.name = *config.productName;
  // Moves the identifier lists out of the result, which is not read again.
  info.version = std::move(version).value();
  info.description = "Quillo for Windows and macOS: a small window around " +
                     std::string(hosted_app_base_url(config).buffer());
  info.packageName = "quillo-desktop";
  return info;
}

}  // namespace quillo
