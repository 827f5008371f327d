/*
 * Builds addresses of the program's own pages and checks that an address, or a view's current one,
 * has that scheme and host.
 */
#include "shell/gtk/page_address.h"

namespace shell::gtk {

bool is_app_page_uri(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    const std::string_view rest = uri.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/';
}

std::string page_uri(std::string_view page) {
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return std::string(kPageOrigin) + "/" + std::string(page);
}

bool shows_own_page(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && is_app_page_uri(uri);
}

}  // namespace shell::gtk
