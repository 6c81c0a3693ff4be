/*
 * Draws a texture inside a frame of set size. Measuring reports the frame alone, while drawing
 * asks `cover` for the picture's rectangle and clips to the frame what reaches past it.
 */
#include "ChatScreen/ChipThumbnail.h"

#include <gtkmm/snapshot.h>

#include <algorithm>

namespace lumbra {

namespace {
// The presentation role marks the picture as decoration, so assistive technology passes over it.
const WidgetClass::Info thumbnailClass{"chip-thumbnail", GTK_ACCESSIBLE_ROLE_PRESENTATION};
}

ChipThumbnail::ChipThumbnail(Glib::RefPtr<Gdk::Texture> texture, int width, int height, double radius)
    : Glib::ObjectBase("LumbraChipThumbnail"),
      WidgetClass(thumbnailClass),
      Gtk::Widget(),
      texture_(std::move(texture)),
      width_(width),
      height_(height),
      radius_(radius) {}

ChipThumbnail::Placement ChipThumbnail::cover(double width, double height, double imageWidth, double imageHeight) {
    // A picture with no width or height has no ratio to scale by; it gets the frame's own
    // rectangle, which avoids dividing by zero.
    if (imageWidth <= 0 || imageHeight <= 0) return {0, 0, width, height};
    // A 200 × 100 picture in a 40 × 40 frame has ratios 0.2 and 0.4; 0.4 wins, giving 80 × 40
    // placed at x = -20, y = 0, with 20 cut off at each side.
    double scale = std::max(width / imageWidth, height / imageHeight);
    double shownWidth = imageWidth * scale, shownHeight = imageHeight * scale;
    return {(width - shownWidth) / 2, (height - shownHeight) / 2, shownWidth, shownHeight};
}

Gtk::SizeRequestMode ChipThumbnail::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ChipThumbnail::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                  int& naturalBaseline) const {
    // Minimum and natural are equal, so the frame asks for neither less nor more than its size; -1
    // below means it has no baseline.
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_;
    minimumBaseline = naturalBaseline = -1;
}

void ChipThumbnail::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // Without a texture nothing is drawn, but the frame still takes up its room.
    if (!texture_) return;
    // The frame is drawn where it was laid out, even if it was given more room.
    double left = (get_width() - width_) / 2.0, top = (get_height() - height_) / 2.0;
    auto shown = cover(width_, height_, texture_->get_width(), texture_->get_height());
    GskRoundedRect frame;
    graphene_rect_t area = GRAPHENE_RECT_INIT(float(left), float(top), float(width_), float(height_));
    gsk_rounded_rect_init_from_rect(&frame, &area, float(radius_));
    auto* shot = snapshot->gobj();
    // The clip stays on the snapshot until the matching pop, so no return may come between the
    // two.
    gtk_snapshot_push_rounded_clip(shot, &frame);
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(left + shown.x), float(top + shown.y), float(shown.width),
                                                float(shown.height));
    gtk_snapshot_append_texture(shot, texture_->gobj(), &bounds);
    gtk_snapshot_pop(shot);
}

}  // namespace lumbra
