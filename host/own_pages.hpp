#pragma once

#include <string>
#include <string_view>

namespace quillo {

// The pages' templates, embedded at build time.
extern const std::string_view kOfflinePage;      // offline_page.html
extern const std::string_view kNotIsolatedPage;  // not_isolated_page.html
extern const std::string_view kOwnPageStyle;     // own_page.css, shared by both

// The page a window shows in place of the page at `failed_address`, which could not be reached:
// plain words, and a Try Again button (also F5 and Control+R) that goes to the address again.
std::string offline_page(std::string_view failed_address);

// The page a window of an app served cross-origin isolated shows in place of a document at
// `address` that is not: plain words, the address, and a Go Back button (see
// not_isolated_page_steps()).
std::string not_isolated_page(std::string_view address);

// The script that tells that page, once it is in the window's history, how many steps back the
// nearest page at another address is; with 0, its button becomes Try Again, which asks for the
// address again.
std::string not_isolated_page_steps(int back_steps);

}  // namespace quillo
