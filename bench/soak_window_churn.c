/* Window churn without our shell: a GTK window holding a WebKitWebView that
 * shares the web process of a first view, shown, then destroyed, over and
 * over; prints the glibc heap in use every 50 windows. It separates what the
 * engine keeps per window from what our shell keeps (soak_events opens and
 * closes the eye-care window every third session).
 *
 *   soak_window_churn [windows, default 400] [load: 1 loads a page, 0 not]
 */
#include <gtk/gtk.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static int loaded;

static void on_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) loaded = 1;
}

int main(int argc, char **argv) {
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no display (run under xvfb-run)\n");
        return 1;
    }
    const int windows = argc > 1 ? atoi(argv[1]) : 400;
    const int load = argc > 2 ? atoi(argv[2]) : 1;
    WebKitWebContext *context = webkit_web_context_new_ephemeral();
    GtkWidget *keep = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitWebView *first =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
    gtk_container_add(GTK_CONTAINER(keep), GTK_WIDGET(first));
    gtk_widget_show_all(keep);
    webkit_web_view_load_html(first, "<p>first</p>", "http://localhost/");
    for (int i = 0; i < windows; ++i) {
        GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        WebKitUserContentManager *content = webkit_user_content_manager_new();
        WebKitWebView *view = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "related-view", first, "user-content-manager", content, NULL));
        g_object_unref(content);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        loaded = 0;
        if (load) {
            g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
            webkit_web_view_load_html(view, "<p>hello</p>", "http://localhost/");
        }
        gtk_widget_show_all(window);
        for (int k = 0; k < 5000 && load && !loaded; ++k) g_main_context_iteration(NULL, TRUE);
        while (g_main_context_pending(NULL)) g_main_context_iteration(NULL, FALSE);
        gtk_widget_destroy(window);
        while (g_main_context_pending(NULL)) g_main_context_iteration(NULL, FALSE);
        if (i % 50 == 49)
            printf("%d windows: %.2f MB of heap in use\n", i + 1,
                   (double)mallinfo2().uordblks / 1048576.0);
    }
    gtk_widget_destroy(keep);
    g_object_unref(context);
    return 0;
}
