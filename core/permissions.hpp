#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>

namespace quillo {

// Where a call comes from: a page the shell serves or the hosted app's site (local), or any
// other page (remote, carrying its URL).
struct Origin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  boost::urls::url url;  // Set for remote origins only.

  static Origin local() { return {}; }
  static Origin remote(boost::urls::url_view url) { return {Kind::Remote, boost::urls::url(url)}; }
  bool is_local() const { return kind == Kind::Local; }
};

// Local when the page is "korvo://localhost" (a domain host, never an IP address), shares
// scheme, host and port with the hosted app base while the base is hierarchical (any path; an
// omitted port equals the scheme's default port, so "http://h" and "http://h:80" are one site),
// or uses one of `registered_schemes`; remote otherwise. Schemes and hosts compare ignoring case.
Origin classify_origin(boost::urls::url_view page, boost::urls::url_view base,
                       std::span<const std::string> registered_schemes = {});

// A remote URL pattern, a small subset of the URL Pattern standard: "scheme://host[:port][/path]"
// where each component is a glob in which "*" stands for any run of characters (and nothing else
// is special), matched against the same component of the page URL. Scheme and host compare
// ignoring case. A pattern without a port matches the scheme's default port only (a URL's default
// port counts as no port); one without a path matches every path. Query and fragment are not
// compared, and a pattern that carries one, or user information, is refused.
class UrlPattern {
 public:
  // Parses a pattern; nullopt when it does not have the form above.
  static std::optional<UrlPattern> parse(std::string_view pattern);
  // Whether every component of `url` matches the pattern's.
  bool matches(boost::urls::url_view url) const;

 private:
  std::string scheme_, host_, port_, path_;
};

// One way in which a command may be reached. Label patterns are globs ("*", "?", "[...]")
// matched case-sensitively against the whole label.
struct GrantEntry {
  std::optional<UrlPattern> remote;  // Absent: the grant is for local pages.
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope;
};

// The allowed and denied values a command's scope carries.
struct ScopeRecord {
  std::vector<boost::json::value> allow;
  std::vector<boost::json::value> deny;
};

// The outcome of one access check.
struct AccessDecision {
  bool allowed = false;
  std::vector<GrantEntry> matched;  // In table order; empty when refused.
};

// The compiled permission data and the access check. Read-only after construction: built on the
// context thread at start-up, then checked on the main thread only.
class PermissionTable {
 public:
  using Grants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

  // An empty table, which refuses every command.
  PermissionTable() = default;
  PermissionTable(Grants allowed, Grants denied,
                  std::map<std::uint64_t, ScopeRecord> command_scopes,
                  std::map<std::string, ScopeRecord> global_scopes, bool declares_own_commands);
  PermissionTable(PermissionTable&&) noexcept = default;
  PermissionTable& operator=(PermissionTable&&) noexcept = default;

  // Denials first (labels ignored), then grants whose origin matches and whose window or web-view
  // label pattern matches. A command the table does not know is refused.
  AccessDecision check(std::string_view command, std::string_view window_label,
                       std::string_view webview_label, const Origin& origin) const;

  // Whether the application supplies permission data for its own (non-group) commands.
  bool declares_own_commands() const { return declares_own_commands_; }
  // The scope records, by scope number and by group name.
  const std::map<std::uint64_t, ScopeRecord>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, ScopeRecord>& global_scopes() const { return global_scopes_; }

 private:
  Grants allowed_;
  Grants denied_;
  std::map<std::uint64_t, ScopeRecord> command_scopes_;
  std::map<std::string, ScopeRecord> global_scopes_;
  bool declares_own_commands_ = false;
};

// This build's table: it grants nothing.
PermissionTable make_permission_table();

}  // namespace quillo
