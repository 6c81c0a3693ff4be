#pragma once

// The beginning of a plan, its inline Markdown styled, on the field colour: what a
// library card shows above a plan's title. The file's beginning is read again each time
// the card is shown, off the main loop (a plan may be anything a project holds, a FIFO
// or a file on a slow disk); until it is read the card keeps what it showed. It asks
// for no height of its own: it fills the height its card gives it and what does not fit
// is clipped.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtkmm/label.h>

namespace lumbra {

class PlanPreview : public Gtk::Label {
public:
    static constexpr std::size_t shownCharacters = 600;

    explicit PlanPreview(const std::filesystem::path& file);

    void show(const std::filesystem::path& file);
    // True from a `show` until its read is on screen.
    bool isReading() const { return shown_ != asked_; }

    // The first 600 characters of the file, read from its first 64 KiB; empty when it
    // can't be read (no regular file) or is no UTF-8. Never waits for a writer.
    static std::string text(const std::filesystem::path& file);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;

private:
    // Reads hold it weakly, so none lands on a preview that is gone.
    std::shared_ptr<PlanPreview*> self_ = std::make_shared<PlanPreview*>(this);
    std::uint64_t asked_ = 0, shown_ = 0;
};

}  // namespace lumbra
