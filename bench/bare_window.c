/* The yardstick for the resource benchmark: one GTK window holding one
 * WebKitGTK view with a trivial page and every setting at WebKit's default.
 * The page carries a block in the colour the measuring script looks for to
 * tell when the first frame is on screen.
 *
 *   bench_bare_window [--no-compositing] [page.html]
 *
 * --no-compositing paints without the compositor, as our shell does; a page
 * file replaces the trivial page (for replicas of what our pages animate). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head>"
    "<body style=\"margin:0;background:#0b0b0d;color:#fff;font-family:monospace\">"
    "<div style=\"margin:40px auto;width:196px;height:196px;background:#ff6444\"></div>"
    "<p style=\"text-align:center\">20:00</p></body></html>";

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    gboolean compositing = TRUE;
    const char *page_file = NULL;
    for (int i = 1; i < argc; i++) {
        if (g_strcmp0(argv[i], "--no-compositing") == 0)
            compositing = FALSE;
        else
            page_file = argv[i];
    }
    gchar *html = NULL;
    if (page_file != NULL && !g_file_get_contents(page_file, &html, NULL, NULL)) {
        g_printerr("cannot read %s\n", page_file);
        return 1;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget *view = webkit_web_view_new();
    if (!compositing) {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html != NULL ? html : kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    g_free(html);
    return 0;
}
