#include "core/app_config.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "core/build_config.hpp"

namespace quillo {
namespace {

boost::urls::url url(std::string_view text) {
  auto parsed = boost::urls::parse_uri_reference(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? boost::urls::url(*parsed) : boost::urls::url();
}

TEST(AppConfig, HoldsThisBuildsValues) {
  auto config = make_app_config();
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->productName, "Quillo");
  EXPECT_EQ(config->version, "0.5.0");
  EXPECT_EQ(config->identifier, build::kAppId);
  EXPECT_FALSE(config->mainBinaryName);

  const auto* remote = std::get_if<RemoteFrontend>(&config->frontendLocation);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->url.buffer(), build::kAppUrl);
  EXPECT_EQ(hosted_app_base_url(*config).buffer(), build::kAppUrl);
  EXPECT_FALSE(config->devServerUrl);

  ASSERT_EQ(config->windows.size(), 1u);
  const WindowSpec& main = config->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quillo");
  EXPECT_TRUE(main.center);
  EXPECT_EQ(main.width, 1280.0);
  EXPECT_EQ(main.height, 840.0);
  EXPECT_EQ(main.minWidth, 380.0);
  EXPECT_EQ(main.minHeight, 500.0);
  EXPECT_FALSE(main.maxWidth);
  EXPECT_FALSE(main.maxHeight);
  EXPECT_FALSE(main.x);
  EXPECT_FALSE(main.y);
  EXPECT_TRUE(main.create);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.decorations);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.focus);
  EXPECT_TRUE(main.shadow);
  EXPECT_EQ(main.titleBarStyle, TitleBarStyle::Visible);
  ASSERT_TRUE(std::holds_alternative<AppRelativePath>(main.url));
  EXPECT_EQ(std::get<AppRelativePath>(main.url).path, "index.html");

  EXPECT_FALSE(config->contentSecurityPolicy);
  EXPECT_FALSE(config->freezePrototype);
  EXPECT_FALSE(config->assetScheme.enabled);
  EXPECT_TRUE(std::holds_alternative<BrownfieldPattern>(config->bridgePattern));
  EXPECT_TRUE(config->capabilities.empty());
  EXPECT_FALSE(config->responseHeaders);
  EXPECT_FALSE(config->globalApiObject);
  EXPECT_FALSE(config->macosPrivateApi);
  EXPECT_FALSE(config->trayIcon);
  EXPECT_TRUE(config->pluginSettings.empty());
  EXPECT_EQ(config->bundleIcons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(config->bundleCopyright);
}

TEST(AppConfig, WindowSpecDefaultsDescribeThePlainMainWindow) {
  const WindowSpec window_config;
  EXPECT_EQ(window_config.label, "main");
  EXPECT_EQ(window_config.title, "Korvo App");
  EXPECT_EQ(window_config.width, 800.0);
  EXPECT_EQ(window_config.height, 600.0);
  ASSERT_TRUE(std::holds_alternative<AppRelativePath>(window_config.url));
  EXPECT_EQ(std::get<AppRelativePath>(window_config.url).path, "index.html");
  EXPECT_TRUE(window_config.create);
  EXPECT_TRUE(window_config.resizable);
  EXPECT_TRUE(window_config.decorations);
  EXPECT_TRUE(window_config.visible);
  EXPECT_TRUE(window_config.focus);
  EXPECT_TRUE(window_config.dragDropEnabled);
  EXPECT_TRUE(window_config.allowLinkPreview);
  EXPECT_TRUE(window_config.generalAutofillEnabled);
  EXPECT_FALSE(window_config.center);
  EXPECT_FALSE(window_config.fullscreen);
  EXPECT_FALSE(window_config.minWidth);
  EXPECT_FALSE(window_config.minHeight);
  EXPECT_FALSE(window_config.preventOverflow);
  EXPECT_FALSE(window_config.theme);
  EXPECT_EQ(window_config.scrollBarStyle, ScrollBarStyle::Default);
}

TEST(AppConfig, KeepsTheAddressAsParsedAndRefusesWhatIsNotAnHttpUrl) {
  auto kept = make_app_config("http://localhost:8080/app/?v=1", "org.example.Test");
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(hosted_app_base_url(*kept).buffer(), "http://localhost:8080/app/?v=1");
  EXPECT_EQ(kept->identifier, "org.example.Test");

  struct Case {
    std::string_view address;
    std::string message;
  };
  const Case cases[] = {
      {"", "the hosted app address \"\" is not an absolute URL: "},
      {"/app/", "the hosted app address \"/app/\" is not an absolute URL: "},
      {"https://quillo example.com/app/",
       "the hosted app address \"https://quillo example.com/app/\" is not an absolute URL: "},
      {"https://quillo.example.com/app/#top",
       "the hosted app address \"https://quillo.example.com/app/#top\" is not an absolute URL: "},
      {"ftp://quillo.example.com/app/",
       "the hosted app address \"ftp://quillo.example.com/app/\" is not an http or https URL "
       "with a host"},
      {"https:/app/",
       "the hosted app address \"https:/app/\" is not an http or https URL with a host"},
      {"https:///app/",
       "the hosted app address \"https:///app/\" is not an http or https URL with a host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto config = make_app_config(c.address, "com.example.Quillo");
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error().message.substr(0, c.message.size()), c.message);
  }
}

TEST(AppConfig, UsesTheOwnSchemeAsBaseWhenTheFrontendIsNotRemote) {
  AppConfig config;
  EXPECT_EQ(hosted_app_base_url(config).buffer(), "korvo://localhost");
  config.frontendLocation = LocalFolderFrontend{"/srv/app"};
  EXPECT_EQ(hosted_app_base_url(config).buffer(), "korvo://localhost");
}

TEST(AppConfig, ResolvesPageAddressesAgainstTheBase) {
  struct Case {
    std::string_view base;
    PageAddress address;
    std::string_view expected;
  };
  const Case cases[] = {
      {"https://quillo.example.com/app/", AppRelativePath{"index.html"},
       "https://quillo.example.com/app/"},
      {"https://quillo.example.com/app/", AppRelativePath{"about.html"},
       "https://quillo.example.com/app/about.html"},
      {"https://quillo.example.com/app/", AppRelativePath{"docs/page.html?x=1#top"},
       "https://quillo.example.com/app/docs/page.html?x=1#top"},
      {"https://quillo.example.com/app/", AppRelativePath{"/x"}, "https://quillo.example.com/x"},
      {"https://quillo.example.com/app/", AppRelativePath{"../up.html"},
       "https://quillo.example.com/up.html"},
      {"https://quillo.example.com/app/", AppRelativePath{"./index.html"},
       "https://quillo.example.com/app/index.html"},
      {"https://quillo.example.com/app/", url("https://other.example.org/a?b#c"),
       "https://other.example.org/a?b#c"},
      {"korvo://localhost", AppRelativePath{"index.html"}, "korvo://localhost"},
      {"korvo://localhost", AppRelativePath{"about.html"}, "korvo://localhost/about.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto resolved = resolve_page_address(c.address, url(c.base));
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(resolved->buffer(), c.expected);
  }
}

TEST(AppConfig, RefusesPagePathsThatAreNotRelativeReferences) {
  for (std::string_view path : {"a:b.html", "bad%zz.html", "with space.html"}) {
    SCOPED_TRACE(path);
    auto resolved = resolve_page_address(AppRelativePath{std::string(path)},
                                         url("https://quillo.example.com/app/"));
    ASSERT_FALSE(resolved.ok());
    const std::string prefix =
        "the page address \"" + std::string(path) + "\" is not a relative URL";
    EXPECT_EQ(resolved.error().message.substr(0, prefix.size()), prefix);
  }
}

TEST(AppConfig, OriginIsSchemeHostAndExplicitPort) {
  struct Case {
    std::string_view address;
    std::string_view origin;
  };
  const Case cases[] = {
      {"https://quillo.example.com/app/", "https://quillo.example.com"},
      {"http://localhost:8080/app/?x#y", "http://localhost:8080"},
      {"https://user:pw@quillo.example.com:443/", "https://quillo.example.com:443"},
      {"korvo://localhost", "korvo://localhost"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(origin_of(url(c.address)), c.origin) << c.address;
  }
}

}  // namespace
}  // namespace quillo
