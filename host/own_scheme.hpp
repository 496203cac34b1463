#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/scheme_handler.hpp"

namespace quillo {

// Compiled page assets by path ("index.html", "js/app.js"), as the compiled context holds them;
// empty in this build.
using AssetTable = std::map<std::string, std::string>;

// The request path: the URI cut at the first "?" or "#", less the "korvo://localhost" prefix;
// empty when the URI does not start with that prefix.
std::string own_scheme_path(std::string_view uri);

// The path an asset is looked up by: one trailing "/" removed, percent-decoded, one leading "/"
// removed, and "index.html" when nothing is left. Malformed escapes are kept as written.
std::string asset_lookup_path(std::string_view path);

// The key of the asset for a lookup path: the path itself, with ".html" appended, or with
// "/index.html" appended, whichever the table holds first.
std::optional<std::string> find_asset(const AssetTable& assets, std::string_view lookup_path);

// Answers a "korvo://" request. A missing asset gets status 500 with a text/plain body
// "asset not found: <lookup path>"; every answer allows the window's origin.
SchemeResponse answer_own_scheme(std::string_view uri, std::string_view window_origin,
                                 const AssetTable& assets);

}  // namespace quillo
