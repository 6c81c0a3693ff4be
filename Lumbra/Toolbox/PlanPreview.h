#pragma once

// The beginning of a plan, its inline Markdown styled, on the field colour: what a
// library card shows above a plan's title. The file's beginning is read again each time
// the card is shown; what does not fit is clipped.

#include <filesystem>
#include <string>

#include <gtkmm/label.h>

namespace lumbra {

class PlanPreview : public Gtk::Label {
public:
    static constexpr std::size_t shownCharacters = 600;

    explicit PlanPreview(const std::filesystem::path& file);

    void show(const std::filesystem::path& file);

    // The first 600 characters of the file, read from its first 64 KiB; empty when it
    // can't be read or is no UTF-8.
    static std::string text(const std::filesystem::path& file);
};

}  // namespace lumbra
