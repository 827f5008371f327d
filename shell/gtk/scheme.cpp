/*
 * Serves the program's page scheme from its bundled assets. register_page_scheme installs
 * on_request on the web context with the App as its data, then marks the scheme as secure and
 * CORS-enabled. Each request must name an app page and a path found among the assets. It is
 * answered with a 200 response carrying the asset's bytes and MIME type, or failed with a
 * not-found error. No destroy function is given, so the App must outlive the handler's use.
 */
#include "shell/gtk/scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/assets.h"
#include "shell/gtk/gptr.h"
#include "shell/gtk/page_address.h"

namespace shell::gtk {

namespace {

// The text goes through "%s", so percent signs in an address are not read as format directives.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
    const auto error =
        GErrorPtr::adopt(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", what.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    App& app = *static_cast<App*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_app_page_uri(uri)) {
        finish_not_found(request, std::string("no page at ") + (uri ? uri : "(none)"));
        return;
    }
    // A missing path is looked up as "/". With no asset store at all, every page is answered as
    // not found.
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<LookedUpAsset> asset;
    if (app.context.assets) asset = lookup_asset(*app.context.assets, path ? path : "/");
    if (!asset) {
        finish_not_found(request, std::string("asset not found: ") + (path ? path : "/"));
        return;
    }
    // The bytes are handed over without a copy; the GBytes frees them.
    auto* bytes_owner = new_data<std::string>(std::move(asset->bytes));
    const auto bytes = GBytesPtr::adopt(g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(), free_data<std::string>, bytes_owner));
    // The length is taken up front so the response can announce it.
    const gsize size = g_bytes_get_size(bytes.get());
    const auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response =
        adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", asset->mime_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes it
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(App& app) {
    const std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(app.web_context.get(), scheme.c_str(), on_request, &app,
                                           nullptr);
    WebKitSecurityManager* security =
        webkit_web_context_get_security_manager(app.web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Marked secure and CORS-enabled so pages served here are treated like secure origins and can
    // make cross-origin requests within the scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::gtk
