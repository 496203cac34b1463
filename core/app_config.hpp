#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

#include "core/result.hpp"

namespace quillo {

// The URL schemes every web view serves: the shell's own and the bridge's transport.
inline constexpr std::string_view kOwnScheme = "korvo";
inline constexpr std::string_view kIpcScheme = "ipc";

// The shell's own scheme address; it stands in for the hosted app when the frontend is not remote.
inline constexpr const char* kOwnSchemeBase = "korvo://localhost";
static_assert(std::string_view(kOwnSchemeBase).starts_with(kOwnScheme));

// A window's forced appearance; absent means following the system.
enum class Theme { Light, Dark };
// How the title bar sits over the content.
enum class TitleBarStyle { Visible, Transparent, Overlay };
// Scroll bar look of the web view.
enum class ScrollBarStyle { Default, FluentOverlay };
// What the engine does to timers and animations of a hidden page.
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

// Space, in points, kept free around a window that would overflow the work area.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// `true` shrinks the window to the work area; a margin shrinks it to the work area minus the
// margin.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

// A position in points.
struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// A colour as straight RGBA bytes.
struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

// Window materials; no field is used by any window of this build.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

// A page address: a path relative to the hosted app, or an absolute URL used unchanged.
struct AppRelativePath {
  std::string path;
};
using PageAddress = std::variant<AppRelativePath, boost::urls::url>;

// One window to create. Every member starts at its documented default.
struct WindowSpec {
  std::string label = "main";
  bool create = true;
  PageAddress url = AppRelativePath{"index.html"};
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Korvo App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  bool noRedirectionBitmap = false;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<boost::urls::url> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::filesystem::path> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  bool limitNavigationsToAppBoundDomains = false;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;
};

// Where the pages come from: a remote site (this build), a folder or a list of files.
struct RemoteFrontend {
  boost::urls::url url;
};
struct LocalFolderFrontend {
  std::filesystem::path folder;
};
struct FileListFrontend {
  std::vector<std::filesystem::path> files;
};
using FrontendLocation =
    std::variant<std::monostate, RemoteFrontend, LocalFolderFrontend, FileListFrontend>;

// The scheme that would serve files from the user's disk, and the paths it may serve.
struct AssetScheme {
  bool enabled = false;
  std::vector<std::string> scope;
};

// How page messages reach the shell: straight (brownfield) or through an isolation frame.
struct IsolationPattern {
  std::filesystem::path folder;
};
struct BrownfieldPattern {};
using BridgePattern = std::variant<BrownfieldPattern, IsolationPattern>;

// The configuration record compiled into the program. Built once, then only read.
struct AppConfig {
  // Identity.
  std::optional<std::string> productName;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> mainBinaryName;

  // Frontend location.
  FrontendLocation frontendLocation;
  std::optional<boost::urls::url> devServerUrl;

  std::vector<WindowSpec> windows;

  // Security.
  std::optional<std::string> contentSecurityPolicy;
  std::optional<std::string> devContentSecurityPolicy;
  bool freezePrototype = false;
  AssetScheme assetScheme;
  BridgePattern bridgePattern = BrownfieldPattern{};
  std::vector<boost::json::value> capabilities;
  std::optional<std::map<std::string, std::string>> responseHeaders;

  // Platform switches.
  bool globalApiObject = false;
  bool macosPrivateApi = false;
  std::optional<boost::json::value> trayIcon;
  std::map<std::string, boost::json::value> pluginSettings;

  // Packaging.
  std::vector<std::string> bundleIcons;
  std::optional<std::string> bundleCopyright;
};

// Builds this program's configuration from the values fixed when it was built. Fails when the
// compiled-in hosted app address is not an absolute http or https URL.
Result<AppConfig> make_app_config();

// Same, with the address and identifier given; make_app_config() passes the compiled-in ones.
// The address is kept as the URL parser serialises it, without normalisation.
Result<AppConfig> make_app_config(std::string_view app_url, std::string_view identifier);

// The base for page addresses and origin checks: the remote frontend URL, or "korvo://localhost"
// when the frontend is not a remote URL.
boost::urls::url hosted_app_base_url(const AppConfig& config);

// The absolute address a window loads: "index.html" is the base itself, any other relative path
// is resolved against the base as RFC 3986 section 5 describes ("/x" replaces the base's path),
// an absolute URL is used unchanged. Fails when the path is not a valid relative reference.
Result<boost::urls::url> resolve_page_address(const PageAddress& address,
                                              boost::urls::url_view base);

// scheme "://" host, plus ":" port when the URL carries an explicit port.
std::string origin_of(boost::urls::url_view url);

// Whether the URL's scheme is http or https.
bool is_http_scheme(boost::urls::url_view url);

}  // namespace quillo
