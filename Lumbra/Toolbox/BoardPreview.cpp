#include "Toolbox/BoardPreview.h"

#include <gtkmm/snapshot.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Chat/CanvasFiles.h"
#include "Pages/CanvasSchemeHandler.h"
#include "Pages/PageScheme.h"

namespace lumbra {

namespace {

// The fill behind every board, the same in light and dark: the canvas's paper.
constexpr GdkRGBA paper{247.0f / 255, 246.0f / 255, 243.0f / 255, 1};

// Serves `page` the boards of `folder` through the canvas scheme.
void serveCanvas(WebKitWebView* page, const std::filesystem::path& folder) {
    PageScheme::serve(page, CanvasFiles::scheme, [handler = CanvasSchemeHandler{folder, {}}](const auto& url) {
        return handler.reply(url);
    });
}

const WidgetClass::Info previewClass{"board-preview", GTK_ACCESSIBLE_ROLE_PRESENTATION};

}  // namespace

BoardPreview::BoardPreview(std::filesystem::path folder, CanvasBoard board)
    : Glib::ObjectBase("LumbraBoardPreview"), WidgetClass(previewClass), Gtk::Widget() {
    set_overflow(Gtk::Overflow::HIDDEN);
    show(std::move(folder), std::move(board));
}

BoardPreview::~BoardPreview() { dropPage(); }

void BoardPreview::show(std::filesystem::path folder, CanvasBoard board) {
    folder_ = std::move(folder);
    board_ = std::move(board);
    if (nearView_ && key(folder_, board_) != key_) load();
}

void BoardPreview::setNearView(bool near) {
    nearView_ = nearView_ || near;
    if (nearView_ && key(folder_, board_) != key_) load();
}

double BoardPreview::scale(double width, double height, const CanvasBoard& board) {
    if (board.width <= 0 || board.height <= 0) return 1;
    return std::min(width / double(board.width), height / double(board.height));
}

std::optional<std::string> BoardPreview::url(const std::string& file) {
    std::string encoded = file;
    if (char* escaped = g_uri_escape_string(file.c_str(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH, false)) {
        encoded = escaped;
        g_free(escaped);
    }
    auto address = std::string(CanvasFiles::boardsBase) + encoded;
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return address;
}

std::string BoardPreview::key(const std::filesystem::path& folder, const CanvasBoard& board) {
    std::ostringstream text;
    text.precision(17);
    text << folder.string() << "/" << board.file << "/" << board.modified;
    return text.str();
}

void BoardPreview::load() {
    // The old page stays on screen until the new one replaces it.
    key_ = key(folder_, board_);
    auto* page = WEBKIT_WEB_VIEW(webkit_web_view_new());
    serveCanvas(page, folder_);
    gtk_widget_set_can_target(GTK_WIDGET(page), false);
    gtk_widget_set_focusable(GTK_WIDGET(page), false);
    if (auto address = url(board_.file)) webkit_web_view_load_uri(page, address->c_str());
    dropPage();
    page_ = WEBKIT_WEB_VIEW(g_object_ref_sink(page));
    gtk_widget_set_parent(GTK_WIDGET(page_), GTK_WIDGET(gobj()));
    queue_allocate();
}

void BoardPreview::dropPage() {
    if (!page_) return;
    gtk_widget_unparent(GTK_WIDGET(page_));
    g_object_unref(page_);
    page_ = nullptr;
}

Gtk::SizeRequestMode BoardPreview::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void BoardPreview::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
    // The preview takes whatever room it is given.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void BoardPreview::size_allocate_vfunc(int width, int height, int) {
    if (!page_) return;
    double zoom = scale(width, height, board_);
    int pageWidth = std::max(1, int(std::lround(double(board_.width) * zoom)));
    int pageHeight = std::max(1, int(std::lround(double(board_.height) * zoom)));
    // Zooming the page lays it out at the board's own size inside the smaller frame.
    if (zoom > 0 && std::abs(webkit_web_view_get_zoom_level(page_) - zoom) > 1e-6)
        webkit_web_view_set_zoom_level(page_, zoom);
    GtkAllocation frame{(width - pageWidth) / 2, (height - pageHeight) / 2, pageWidth, pageHeight};
    int minimumWidth = 0, minimumHeight = 0;
    gtk_widget_measure(GTK_WIDGET(page_), GTK_ORIENTATION_HORIZONTAL, -1, &minimumWidth, nullptr, nullptr, nullptr);
    gtk_widget_measure(GTK_WIDGET(page_), GTK_ORIENTATION_VERTICAL, -1, &minimumHeight, nullptr, nullptr, nullptr);
    gtk_widget_size_allocate(GTK_WIDGET(page_), &frame, -1);
}

void BoardPreview::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    graphene_rect_t all = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
    gtk_snapshot_append_color(snapshot->gobj(), &paper, &all);
    if (page_) gtk_widget_snapshot_child(GTK_WIDGET(gobj()), GTK_WIDGET(page_), snapshot->gobj());
}

}  // namespace lumbra
