/*
 * Decides whether a page may run a command in a given window or web view. classify_origin() turns
 * a page URL into a local or remote Origin, and PermissionTable::check() holds that origin and the
 * two labels against its denial entries, then its grant entries. An entry for remote pages carries
 * a UrlPattern, which parse() stores with scheme and host lower-cased and a default port dropped;
 * matches() brings the page URL into the same form before comparing, so the two must stay in step.
 */
#include "core/permissions.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/app_config.hpp"

namespace quillo {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    // tolower() is undefined for negative values, which a plain char above 0x7F can be, hence the
    // inner cast.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lowered;
}

// The ports a scheme implies when none is written; the URL standard's special schemes.
std::string_view default_port(std::string_view lowered_scheme) {
  if (lowered_scheme == "http" || lowered_scheme == "ws") return "80";
  if (lowered_scheme == "https" || lowered_scheme == "wss") return "443";
  if (lowered_scheme == "ftp") return "21";
  // Other schemes have no default, so a port written for them stays significant.
  return {};
}

// A written default port means the same site as no port, as it does for a browser.
std::string effective_port(std::string_view lowered_scheme, std::string_view port) {
  // For "https", "443" becomes empty while "8443" stays as it is.
  if (port == default_port(lowered_scheme)) return {};
  return std::string(port);
}

std::string effective_port(boost::urls::url_view url) {
  return effective_port(ascii_lower(url.scheme()), url.has_port() ? url.port() : "");
}

// Glob in which only "*" is special; iterative, so a hostile pattern cannot exhaust the stack.
bool star_match(std::string_view pattern, std::string_view text) {
  // On a mismatch the latest star takes one more character and matching resumes just behind it.
  // For "a*c" on "abbc" the star first covers nothing (resume 1), then "b", then "bb", after which
  // "c" matches. Earlier stars need no second look, because the latest one can absorb whatever
  // they could.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so what is left of the pattern may only be stars, which match
  // nothing.
  return p == pattern.size();
}

// Empty text passes; parse() relies on this for a missing port and checks for an empty host
// itself.
bool only_chars(std::string_view text, std::string_view allowed_punctuation, bool letters) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isdigit(u) || (letters && std::isalpha(u)) ||
           allowed_punctuation.find(c) != std::string_view::npos;
  });
}

// fnmatch() reads C strings, so a label or pattern with an embedded NUL would be cut short and
// could match more than it says; such text never matches.
bool label_matches(const std::string& pattern, std::string_view label) {
  if (pattern.find('\0') != std::string::npos || label.find('\0') != std::string_view::npos) {
    return false;
  }
  // The view need not end in NUL, so it is copied first. An fnmatch() error counts as no match,
  // like any other non-zero result.
  return ::fnmatch(pattern.c_str(), std::string(label).c_str(), 0) == 0;
}

// An empty list matches no label, so an entry with both lists empty grants nothing.
bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return label_matches(pattern, label); });
}

bool origin_matches(const GrantEntry& entry, const Origin& origin) {
  if (!entry.remote) return origin.is_local();
  return !origin.is_local() && entry.remote->matches(origin.url);
}

bool same_site(boost::urls::url_view page, boost::urls::url_view base) {
  // A base such as "data:text/html,x" has no host or port to compare, so without this test every
  // other "data:" page would count as the same site.
  const bool base_hierarchical = base.has_authority() || base.encoded_path().starts_with('/');
  return base_hierarchical && page.has_authority() == base.has_authority() &&
         ascii_lower(page.scheme()) == ascii_lower(base.scheme()) &&
         ascii_lower(page.encoded_host()) == ascii_lower(base.encoded_host()) &&
         effective_port(page) == effective_port(base);
}

}  // namespace

Origin classify_origin(boost::urls::url_view page, boost::urls::url_view base,
                       std::span<const std::string> registered_schemes) {
  if (!page.has_scheme()) return Origin::remote(page);
  const std::string scheme = ascii_lower(page.scheme());
  if (scheme == kOwnScheme && page.host_type() == boost::urls::host_type::name &&
      ascii_lower(page.encoded_host()) == "localhost") {
    return Origin::local();
  }
  if (same_site(page, base)) return Origin::local();
  // The scheme alone decides here; host, port and path are not looked at.
  for (const std::string& registered : registered_schemes) {
    if (ascii_lower(registered) == scheme) return Origin::local();
  }
  return Origin::remote(page);
}

std::optional<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  const auto separator = pattern.find("://");
  if (separator == 0 || separator == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = pattern.substr(0, separator);
  const std::string_view rest = pattern.substr(separator + 3);
  if (!only_chars(scheme, "+-.*", true) || rest.find_first_of("?#@") != std::string_view::npos) {
    return std::nullopt;
  }

  const auto slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  std::string_view host = authority;
  std::string_view port;
  // Colons inside brackets belong to the IPv6 address, so the port is looked for only after "]".
  // "[::1]:8080" gives host "[::1]" and port "8080"; the brackets stay because encoded_host() has
  // them too.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    port = after.empty() ? after : after.substr(1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || !only_chars(port, "*", false)) return std::nullopt;

  UrlPattern result;
  result.scheme_ = ascii_lower(scheme);
  result.host_ = ascii_lower(host);
  // Needs the lower-cased scheme set above. A glob scheme such as "http*" has no default, so its
  // port is kept as written.
  result.port_ = effective_port(result.scheme_, port);
  result.path_ =
      slash == std::string_view::npos ? std::string("*") : std::string(rest.substr(slash));
  return result;
}

bool UrlPattern::matches(boost::urls::url_view url) const {
  std::string_view path = url.encoded_path();
  if (path.empty() && url.has_authority()) path = "/";
  // Each glob sees one component only, so a star in the host cannot run on into the port or path.
  // Within the path a star does cross "/", and case counts.
  return star_match(scheme_, ascii_lower(url.scheme())) &&
         star_match(host_, ascii_lower(url.encoded_host())) &&
         star_match(port_, effective_port(url)) && star_match(path_, path);
}

PermissionTable::PermissionTable(Grants allowed, Grants denied,
                                 std::map<std::uint64_t, ScopeRecord> command_scopes,
                                 std::map<std::string, ScopeRecord> global_scopes,
                                 bool declares_own_commands)
    : allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      command_scopes_(std::move(command_scopes)),
      global_scopes_(std::move(global_scopes)),
      declares_own_commands_(declares_own_commands) {}

AccessDecision PermissionTable::check(std::string_view command, std::string_view window_label,
                                      std::string_view webview_label, const Origin& origin) const {
  if (const auto denied = denied_.find(command); denied != denied_.end()) {
    for (const GrantEntry& entry : denied->second) {
      // One matching denial settles the check: the default decision is refused with no matches,
      // and no grant is consulted.
      if (origin_matches(entry, origin)) return {};
    }
  }

  AccessDecision decision;
  if (const auto allowed = allowed_.find(command); allowed != allowed_.end()) {
    for (const GrantEntry& entry : allowed->second) {
      if (origin_matches(entry, origin) &&
          (any_label_matches(entry.webview_patterns, webview_label) ||
           any_label_matches(entry.window_patterns, window_label))) {
        // The search goes on after the first match, so that the caller receives every matching
        // entry with its scope number.
        decision.matched.push_back(entry);
      }
    }
  }
  decision.allowed = !decision.matched.empty();
  return decision;
}

PermissionTable make_permission_table() { return PermissionTable(); }

}  // namespace quillo
