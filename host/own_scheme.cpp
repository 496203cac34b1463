/*
 * Answers requests for the application's own scheme from a table of assets. answer_own_scheme()
 * reduces the address to a path, decodes it and looks it up; a hit sends the bytes with status
 * 200, a miss a 500 naming the path. Both answers allow window_origin to read them.
 */
#include "host/own_scheme.hpp"

#include "bridge/url_text.hpp"
#include "core/app_config.hpp"

namespace quillo {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

std::string own_scheme_path(std::string_view uri) {
  // Cut before any decoding, so an encoded "%3F" stays part of the path.
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::string_view prefix = kOwnSchemeBase;
  if (!uri.starts_with(prefix)) return {};
  return std::string(uri.substr(prefix.size()));
}

std::string asset_lookup_path(std::string_view path) {
  // At most one slash goes at each end: "/docs/" becomes "docs", and "/" ends up as "index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

std::optional<std::string> find_asset(const AssetTable& assets, std::string_view lookup_path) {
  const std::string path(lookup_path);
  // The first hit wins: "docs", then "docs.html", then "docs/index.html".
  for (std::string candidate : {path, path + ".html", path + "/index.html"}) {
    if (assets.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

SchemeResponse answer_own_scheme(std::string_view uri, std::string_view window_origin,
                                 const AssetTable& assets) {
  const std::string path = asset_lookup_path(own_scheme_path(uri));
  if (const auto key = find_asset(assets, path)) {
    // Serving assets (types, security headers) is not needed while none are compiled in; the
    // bytes go out as they are.
    return {200,
            {{"Access-Control-Allow-Origin", std::string(window_origin)}},
            bytes_of(assets.find(*key)->second)};
  }
  return {
      500,
      {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", std::string(window_origin)}},
      bytes_of("asset not found: " + path)};
}

}  // namespace quillo
