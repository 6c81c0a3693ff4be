#include "Toolbox/PlanPreview.h"

#include "Chat/Library.h"
#include "Chat/ProjectFolder.h"
#include "ChatScreen/MarkdownBlocks.h"
#include "Styles/Accessibility.h"
#include "Support/BackgroundQueue.h"
#include "Support/Characters.h"
#include "Support/MainThread.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// One reader for every plan preview: reads are short and never wait for a writer.
BackgroundQueue& reader() {
    static auto* queue = new BackgroundQueue();
    return *queue;
}

}  // namespace

PlanPreview::PlanPreview(const std::filesystem::path& file) : Glib::ObjectBase("LumbraPlanPreview") {
    add_css_class("plan-preview");
    add_css_class(Typography::caption.cssClass());
    add_css_class("fg-textSecondary");
    add_css_class("bg-field");
    set_xalign(0);
    set_yalign(0);
    set_wrap(true);
    set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    set_hexpand(true);
    set_vexpand(true);
    set_valign(Gtk::Align::FILL);
    set_halign(Gtk::Align::FILL);
    // The text is the preview of a card that is named for assistive technology already.
    Accessibility::setHidden(*this, true);
    show(file);
}

void PlanPreview::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
    // Its width doesn't follow the height it is given: measured for the card's height, a
    // label is as wide as the whole text needs to fit in it, wider than the card.
    bool across = orientation == Gtk::Orientation::HORIZONTAL;
    Gtk::Label::measure_vfunc(orientation, across ? -1 : forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (!across) {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }
}

void PlanPreview::show(const std::filesystem::path& file) {
    auto read = ++asked_;
    reader().post([weak = std::weak_ptr<PlanPreview*>(self_), file, read] {
        runOnMain([weak, read, markdown = text(file)] {
            auto self = weak.lock();
            // A later `show` has a read of its own under way.
            if (!self || read != (*self)->asked_) return;
            (*self)->shown_ = read;
            (*self)->set_markup(MarkdownBlocks::markup(MarkdownBlocks::inlineText(markdown),
                                                       typeface::query(Typeface::mono).family));
        });
    });
}

std::string PlanPreview::text(const std::filesystem::path& file) {
    // 600 characters are far fewer bytes than this; a plan of any size costs no more
    // than one read of its head.
    auto folder = ProjectFolder::ofPlan(file);
    auto content = (folder ? folder->readPlanHead(file.filename().string(), Library::previewBytes) : std::nullopt).value_or("");
    // A read cut short may end inside a character.
    if (content.size() == Library::previewBytes)
        for (int i = 0; i < 3 && !characters::isUTF8(content); ++i) content.pop_back();
    if (!characters::isUTF8(content)) return {};
    return std::string(characters::prefix(content, shownCharacters));
}

}  // namespace lumbra
