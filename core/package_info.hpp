#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_config.hpp"
#include "core/result.hpp"

namespace quillo {

// A Semantic Versioning 2.0.0 version: major.minor.patch, then optional pre-release and build
// identifiers (stored without their "-" and "+" and without the separating dots).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses `text` strictly: numbers without leading zeros that fit in 64 bits, non-empty
// identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading zeros, and
// nothing else (no surrounding space, no "v" prefix). The error names the first problem found.
Result<SemVer> parse_semver(std::string_view text);

// The version's text form: "1.2.3", then "-" and the dotted pre-release identifiers, then "+"
// and the dotted build identifiers, each only when present.
std::string to_string(const SemVer& version);

// The product's identity, as the About item shows it.
struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string packageName;
};

// Builds the identity from `config`; fails when its product name or version is missing or the
// version does not parse.
Result<PackageInfo> make_package_info(const AppConfig& config);

}  // namespace quillo
