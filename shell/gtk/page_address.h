// The addresses of the program's own pages, and the one check that a page is
// one of them.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace shell::gtk {

inline constexpr std::string_view kScheme = "verdalune";
inline constexpr std::string_view kPageOrigin = "verdalune://localhost";

// True for an address of our own pages: scheme verdalune, host localhost.
bool is_app_page_uri(std::string_view uri);

// "index.html" -> "verdalune://localhost/index.html".
std::string page_uri(std::string_view page);

// Whether the view shows one of our own pages now. What a page may do is
// decided from its view's address, never from anything the page sends.
bool shows_own_page(WebKitWebView* view);

}  // namespace shell::gtk
