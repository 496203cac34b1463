/*
 * Builds the configuration record and works out page addresses and origins. The hosted app address
 * is checked before any field is filled, so a record that is returned holds an http or https URL
 * with a non-empty host. hosted_app_base_url gives that URL back, and resolve_page_address takes
 * such a base to make a window's address absolute. Text that does not parse comes back as an error
 * quoting it.
 */
#include "core/app_config.hpp"

#include <boost/url/parse.hpp>

#include "core/build_config.hpp"

namespace quillo {
namespace {

WindowSpec main_window() {
  WindowSpec window_config;
  window_config.label = "main";
  window_config.title = "Quillo";
  window_config.center = true;
  window_config.width = 1280.0;
  window_config.height = 840.0;
  window_config.minWidth = 380.0;
  window_config.minHeight = 500.0;
  return window_config;
}

}  // namespace

bool is_http_scheme(boost::urls::url_view url) {
  const auto id = url.scheme_id();
  return id == boost::urls::scheme::http || id == boost::urls::scheme::https;
}

Result<AppConfig> make_app_config() { return make_app_config(build::kAppUrl, build::kAppId); }

Result<AppConfig> make_app_config(std::string_view app_url, std::string_view identifier) {
  // The absolute-URI grammar has no fragment, so an address with a "#" part fails here too.
  auto parsed = boost::urls::parse_absolute_uri(app_url);
  if (!parsed) {
    return Error{"the hosted app address \"" + std::string(app_url) +
                 "\" is not an absolute URL: " + parsed.error().message()};
  }
  if (!is_http_scheme(*parsed) || !parsed->has_authority() || parsed->encoded_host().empty()) {
    return Error{"the hosted app address \"" + std::string(app_url) +
                 "\" is not an http or https URL with a host"};
  }

  AppConfig config;
  config.productName = "Quillo";
  config.version = build::kVersion;  // The project version in CMakeLists.txt.
  config.identifier = std::string(identifier);
  // The parse result only points into app_url; building a url copies the text, so the record can
  // outlive the argument.
  config.frontendLocation = RemoteFrontend{boost::urls::url(*parsed)};
  config.windows.push_back(main_window());
  config.bridgePattern = BrownfieldPattern{};
  config.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                        "icons/icon.icns", "icons/icon.ico"};
  return config;
}

boost::urls::url hosted_app_base_url(const AppConfig& config) {
  if (const auto* remote = std::get_if<RemoteFrontend>(&config.frontendLocation)) {
    return remote->url;
  }
  return boost::urls::url(kOwnSchemeBase);
}

Result<boost::urls::url> resolve_page_address(const PageAddress& address,
                                              boost::urls::url_view base) {
  if (const auto* absolute = std::get_if<boost::urls::url>(&address)) {
    return *absolute;
  }
  const std::string& path = std::get<AppRelativePath>(address).path;
  // The entry page names the base itself, so a base without a trailing file name still loads.
  if (path == "index.html") {
    // Resolving would replace the last path segment: base path "/app" would turn into
    // "/index.html".
    return boost::urls::url(base);
  }
  auto reference = boost::urls::parse_relative_ref(path);
  if (!reference) {
    return Error{"the page address \"" + path +
                 "\" is not a relative URL: " + reference.error().message()};
  }
  boost::urls::url resolved;
  if (auto joined = boost::urls::resolve(base, *reference, resolved); !joined) {
    return Error{"the page address \"" + path + "\" cannot be resolved against \"" +
                 std::string(base.buffer()) + "\": " + joined.error().message()};
  }
  return resolved;
}

std::string origin_of(boost::urls::url_view url) {
  std::string origin = std::string(url.scheme()) + "://" + std::string(url.encoded_host());
  if (url.has_port() && !url.port().empty()) {
    origin += ':';
    origin += url.port();
  }
  return origin;
}

}  // namespace quillo
