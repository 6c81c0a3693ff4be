// The floor for the app's start-up: a bare libadwaita app with about the shape of the
// main window (a header bar over a paned list of 20 rows and a text view) and nothing
// else. What it takes to draw its first frame is what GTK, libadwaita and the display
// cost any app; bench_app_startup holds `lumbra` to within a ratio of it.
// With LUMBRA_TRACE=1 it writes "[floor] " lines to standard error as the app writes
// its "[app] " lines: when the toolkit is ready and at its first drawn frame.
// With --spinner its header bar holds one spinning GtkSpinner, nothing else moving:
// the floor bench_app_activity holds the app's animations to.
#include <adwaita.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gboolean withSpinner;

static void trace(const char* text) {
    const char* enabled = getenv("LUMBRA_TRACE");
    if (!enabled || *enabled != '1') return;
    fprintf(stderr, "[floor] %s\n", text);
    fflush(stderr);
}

static void afterPaint(GdkFrameClock* clock, gpointer data) {
    g_signal_handlers_disconnect_by_func(clock, afterPaint, data);
    trace("first frame");
}

static void realized(GtkWidget* window, gpointer data) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(afterPaint), data);
}

static void startup(GApplication* app, gpointer data) {
    (void)app;
    (void)data;
    trace("toolkit ready");
}

static void activate(GApplication* app, gpointer data) {
    (void)data;
    GtkWidget* window = adw_application_window_new(GTK_APPLICATION(app));
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);

    GtkWidget* list = gtk_list_box_new();
    for (int i = 0; i < 20; ++i) {
        char text[32];
        snprintf(text, sizeof text, "Row %d", i + 1);
        GtkWidget* label = gtk_label_new(text);
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_list_box_append(GTK_LIST_BOX(list), label);
    }
    GtkWidget* listScroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(listScroller), list);
    gtk_widget_set_size_request(listScroller, 280, -1);

    GtkWidget* text = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), "Text", -1);
    GtkWidget* textScroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(textScroller), text);

    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_start_child(GTK_PANED(paned), listScroller);
    gtk_paned_set_end_child(GTK_PANED(paned), textScroller);
    gtk_widget_set_vexpand(paned, TRUE);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* header = adw_header_bar_new();
    if (withSpinner) {
        GtkWidget* spinner = gtk_spinner_new();
        gtk_spinner_start(GTK_SPINNER(spinner));
        adw_header_bar_pack_end(ADW_HEADER_BAR(header), spinner);
    }
    gtk_box_append(GTK_BOX(content), header);
    gtk_box_append(GTK_BOX(content), paned);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);

    g_signal_connect(window, "realize", G_CALLBACK(realized), NULL);
    gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char* argv[]) {
    AdwApplication* app = adw_application_new("app.lumbra.StartupFloor", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "startup", G_CALLBACK(startup), NULL);
    g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
    withSpinner = argc > 1 && strcmp(argv[1], "--spinner") == 0;
    // GApplication is given no option it doesn't know.
    int status = g_application_run(G_APPLICATION(app), withSpinner ? 1 : argc, argv);
    g_object_unref(app);
    return status;
}
