#pragma once

#include <string>
#include <string_view>

namespace quillo {

// The page's template, embedded at build time from offline_page.html.
extern const std::string_view kOfflinePage;  // offline_page.html

// The page a window shows in place of the page at `failed_address`, which could not be reached:
// plain words, and a Try Again button (also F5 and Control+R) that goes to the address again.
std::string offline_page(std::string_view failed_address);

}  // namespace quillo
