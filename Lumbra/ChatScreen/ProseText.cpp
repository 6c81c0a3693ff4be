#include "ChatScreen/ProseText.h"

#include <algorithm>

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>

#include "ChatScreen/AssistantText.h"
#include "ChatScreen/CodeText.h"
#include "ChatScreen/MarkdownBlocks.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/SightColumn.h"
#include "Styles/Accessibility.h"
#include "Styles/AppearanceScope.h"
#include "Tokens/Palette.h"
#include "Tokens/Typeface.h"
#include "Tokens/Typography.h"

namespace lumbra {

namespace {

// No Tab stop: moving the focus into the text, or on inside it, always passes.
void classInit(void* klass, void*) {
    GTK_WIDGET_CLASS(klass)->focus = [](GtkWidget*, GtkDirectionType) -> gboolean { return FALSE; };
}

int characters(std::string_view text) { return int(g_utf8_strlen(text.data(), gssize(text.size()))); }

}  // namespace

ProseText::ProseText() : Glib::ObjectBase("LumbraProseText"), Glib::ExtraClassInit(classInit) {
    view_.add_css_class("markdown-text");
    view_.add_css_class("prose-text");
    view_.add_css_class(Typography::body.cssClass());
    CodeText::prepare(view_);
    view_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    Accessibility::setLabel(view_, "Paragraph");
    set_hexpand(true);
    view_.set_parent(*this);
    auto buffer = view_.get_buffer();
    // The inline spans look as a label's markup shows them (MarkdownBlocks::markup).
    emphasis_ = buffer->create_tag();
    emphasis_->property_style() = Pango::Style::ITALIC;
    strong_ = buffer->create_tag();
    strong_->property_weight() = int(Pango::Weight::BOLD);
    code_ = buffer->create_tag();
    code_->property_family() = std::string(typeface::query(Typeface::mono).family);
    code_->property_font_features() = typeface::monoFeatures;
    code_->property_scale() = Typography::mono.size / Typography::body.size;
    code_->property_line_height() = 0.9f;
    strikethrough_ = buffer->create_tag();
    strikethrough_->property_strikethrough() = true;
    link_ = buffer->create_tag();
    link_->property_underline() = Pango::Underline::SINGLE;
    hidden_ = buffer->create_tag();
    hidden_->property_invisible() = true;

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int presses, double x, double y) {
        if (presses == 1 && !view_.get_buffer()->get_has_selection()) openLinkAt(x, y);
    });
    view_.add_controller(click);
    signal_map().connect(sigc::mem_fun(*this, &ProseText::colourLinks));
    AppearanceScope::changed().connect(sigc::mem_fun(*this, &ProseText::colourLinks));
    // GTK wants a widget's children gone by the time it is disposed, which comes before
    // this object's destructor when the widget's parent lets go of it.
    signal_destroy().connect(sigc::mem_fun(*this, &ProseText::forget));
    SightColumn::followCaret(view_, *this);
    // The view scrolls itself to keep the caret or a drag in sight, and to keep its top
    // line in place as the lines above it are laid out. It is put back at once: it may
    // scroll while GTK lays out the window, too late to be laid out again before the
    // next click comes.
    view_.get_vadjustment()->signal_value_changed().connect([this] {
        if (placing_) return;
        placing_ = true;
        view_.get_vadjustment()->set_value(shown_.first);
        placing_ = false;
    });
}

ProseText::~ProseText() { forget(); }

void ProseText::forget() {
    laidOut_.disconnect();
    resize_.disconnect();
    if (view_.get_parent()) view_.unparent();
}

void ProseText::colourLinks() {
    link_->property_foreground_rgba() = Gdk::RGBA(AppearanceScope::resolve(*this, Palette::blueText).css());
}

void ProseText::openLinkAt(double x, double y) {
    int bufferX = 0, bufferY = 0;
    view_.window_to_buffer_coords(Gtk::TextWindowType::WIDGET, int(x), int(y), bufferX, bufferY);
    Gtk::TextBuffer::iterator at;
    if (!view_.get_iter_at_location(at, bufferX, bufferY) || !at.has_tag(link_)) return;
    int offset = at.get_offset();
    auto link = std::find_if(links_.begin(), links_.end(),
                             [&](const Link& link) { return link.begin <= offset && offset < link.end; });
    if (link != links_.end()) AssistantText::openLink(*this, link->url);
}

std::size_t ProseText::kept(std::string_view markdown) const {
    if (!markdown.starts_with(given_) || pieces_.empty()) return 0;
    // A piece is cut from the bytes at its start alone, so every piece stays whose cut
    // is still made in full: all but the last as a rule.
    std::size_t keep = pieces_.size() - 1;
    while (keep > 0 && markdown.size() <= pieces_[keep - 1].start + PangoText::pieceBytes) --keep;
    return keep;
}

std::size_t ProseText::adding(std::string_view markdown) const {
    std::size_t keep = kept(markdown);
    return markdown.size() - (keep > 0 ? pieces_[keep].start : 0);
}

void ProseText::show(std::string_view markdown) {
    std::size_t keep = kept(markdown);
    std::size_t from = keep > 0 ? pieces_[keep].start : 0;
    int end = keep > 0 ? pieces_[keep - 1].end : 0;
    auto buffer = view_.get_buffer();
    if (end < buffer->get_char_count()) buffer->erase(buffer->get_iter_at_offset(end), buffer->end());
    pieces_.resize(keep);
    std::erase_if(links_, [&](const Link& link) { return link.end > end; });
    given_ = markdown;
    auto pieces = PangoText::pieces(std::string_view(given_).substr(from));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::size_t start = std::size_t(pieces[i].data() - given_.data());
        bool lineGoesOn = i + 1 < pieces.size() && pieces[i + 1].data() == pieces[i].data() + pieces[i].size();
        append(start, pieces[i].size(), lineGoesOn);
    }
}

void ProseText::append(std::size_t start, std::size_t length, bool lineGoesOn) {
    auto buffer = view_.get_buffer();
    if (!pieces_.empty()) {
        // Cut at a line feed, the piece starts a line as the paragraph does there; cut
        // inside a line, it starts a line of the view only.
        const Piece& before = pieces_.back();
        if (start > before.start + before.length)
            buffer->insert(buffer->end(), "\n");
        else
            buffer->insert_with_tag(buffer->end(), separator, hidden_);
    }
    std::string_view raw = std::string_view(given_).substr(start, length);
    auto styled = MarkdownBlocks::inlineText(raw);
    // A piece cut after a space inside a line keeps it, though Markdown drops the white
    // space that ends a paragraph (as it does at the end of a line).
    std::size_t last = raw.find_last_not_of(" \t");
    std::string_view trailing = last == std::string_view::npos ? std::string_view() : raw.substr(last + 1);
    if (lineGoesOn && !styled.text.ends_with(trailing)) styled.text.append(trailing);
    int base = buffer->get_char_count();
    buffer->insert(buffer->end(), styled.text);
    std::string_view text = styled.text;
    for (const auto& span : styled.spans) {
        int begin = base + characters(text.substr(0, span.begin));
        int end = begin + characters(text.substr(span.begin, span.end - span.begin));
        Glib::RefPtr<Gtk::TextTag> tag;
        switch (span.style) {
            case MarkdownBlocks::Span::Style::emphasis: tag = emphasis_; break;
            case MarkdownBlocks::Span::Style::strong: tag = strong_; break;
            case MarkdownBlocks::Span::Style::code: tag = code_; break;
            case MarkdownBlocks::Span::Style::strikethrough: tag = strikethrough_; break;
            case MarkdownBlocks::Span::Style::link:
                tag = link_;
                links_.push_back(Link{begin, end, span.url});
                break;
        }
        buffer->apply_tag(tag, buffer->get_iter_at_offset(begin), buffer->get_iter_at_offset(end));
    }
    pieces_.push_back(Piece{start, length, buffer->get_char_count()});
}

std::string ProseText::text() const { return view_.get_buffer()->get_text(false); }

Gtk::SizeRequestMode ProseText::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void ProseText::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                              int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    // Like the transcript's labels it takes the width it is given, and wraps in it. Its
    // height is the view's layout at that width, as far as GTK has laid it out.
    minimum = natural = 0;
    if (orientation == Gtk::Orientation::VERTICAL) minimum = natural = measured_ = viewHeight();
}

int ProseText::viewHeight() const {
    int minimum = 0, natural = 0, ignored = 0;
    view_.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
    return natural;
}

CodeText::Span ProseText::sight(int height) const {
    // Rows of pixels, as a code block's lines one pixel high.
    return CodeText::inSight(*this, height, 1, height);
}

void ProseText::size_allocate_vfunc(int width, int height, int) {
    CodeText::Span span = sight(height);
    placing_ = true;
    Gtk::Allocation allocation(0, span.first, width, span.count);
    view_.size_allocate(allocation, -1);
    // Scrolled after it has its size, so the part shown is not held to the old one's.
    // Scrolling lays out the lines that came into sight, and the view asks to be laid
    // out again; GTK loses what is asked for while the parents are being laid out, so
    // it is done here.
    if (auto adjustment = view_.get_vadjustment(); int(adjustment->get_value()) != span.first) {
        adjustment->set_value(span.first);
        view_.size_allocate(allocation, -1);
    }
    placing_ = false;
    shown_ = span;
    // Laying out the lines that came into sight may change the view's height, which the
    // parents are asked to make room for once they are laid out.
    if (viewHeight() != measured_ && !resize_.connected())
        resize_ = Glib::signal_idle().connect(
            [this] {
                queue_resize();
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
}

void ProseText::on_map() {
    Gtk::Widget::on_map();
    laidOut_ = SightColumn::relayoutInSight(*this, [this] { return sight(get_height()) != shown_; });
}

void ProseText::on_unmap() {
    laidOut_.disconnect();
    Gtk::Widget::on_unmap();
}

}  // namespace lumbra
