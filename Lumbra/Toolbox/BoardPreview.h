#pragma once

// A canvas board drawn small: a live page of the board file, laid out and drawn at the
// board's own size and shown scaled to fit the preview (enlarged when the board is
// smaller), so it looks like a small copy of the board, text and all, centred on the
// canvas's fixed light fill. Until the page has drawn, a pulsing skeleton in the field
// colour stands in its place. The page takes no pointer events, so clicks reach the card
// beneath. A new page is made only when the board's file or modification time changes;
// until then an unchanged board is never reloaded. No page is made before the preview
// first comes near the visible part of its list.

#include <filesystem>
#include <optional>
#include <string>

#include <gtkmm/widget.h>

#include "Chat/CanvasBoard.h"
#include "Styles/WidgetClass.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lumbra {

class BoardPreview : public WidgetClass, public Gtk::Widget {
public:
    BoardPreview(std::filesystem::path folder, CanvasBoard board);
    ~BoardPreview() override;

    // Shows another board (or the same one rewritten); loads only when the key changed.
    void show(std::filesystem::path folder, CanvasBoard board);
    // A page is made only once the preview comes near the visible part of its list;
    // from then on it stays.
    void setNearView(bool near);
    // Whether a page is yet to be made for the board shown, once the preview is near.
    bool awaitsPage() const { return key(folder_, board_) != key_; }

    // The zoom that fits a board into `width` × `height` points, whole board visible.
    static double scale(double width, double height, const CanvasBoard& board);
    // The board's address under the canvas scheme: its file name percent-encoded for a
    // URL path; absent when that forms no URL.
    static std::optional<std::string> url(const std::string& file);
    // What a page is made for: the folder, the file and its modification time.
    static std::string key(const std::filesystem::path& folder, const CanvasBoard& board);

    WebKitWebView* page() const { return page_; }
    // Whether the page has drawn the board: until then the skeleton shows.
    bool drawn() const { return drawn_; }
    const std::string& loadedKey() const { return key_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    std::filesystem::path folder_;
    CanvasBoard board_;
    std::string key_;
    WebKitWebView* page_ = nullptr;
    bool nearView_ = false;
    bool drawn_ = false;
    Gtk::Widget* skeleton_ = nullptr;
    guint drawnTick_ = 0;
    GCancellable* frameWait_ = nullptr;
    sigc::connection frameTimeout_;

    void load();
    void waitForFrames();
    void loaded();
    void dropPage();
    void letGo();
};

}  // namespace lumbra
