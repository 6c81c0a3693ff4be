/*
 * Fills the toolbox column with a view of the selected project's front tab. The column listens to
 * the project selection and the workspace, and through front_ to the front tab of the selected
 * project's toolbox; each of these signals ends in refresh(), which throws the content away and
 * builds it again. Canvas, plan and library tabs get an icon and a title, while a browser tab gets
 * a real BrowserPane when the toolbox has a session for it.
 */
#include "Shell/StandInColumns.h"

#include <gtkmm/box.h>

#include "ChatScreen/CardButton.h"
#include "Components/Hairline.h"
#include "Components/TokenLabel.h"
#include "Icons/IconImage.h"
#include "Model/AppModel.h"
#include "Toolbox/BrowserPane.h"
#include "Tokens/Palette.h"
#include "Tokens/Typography.h"

namespace lumbra::StandInColumns {

namespace {

// Expanding makes the stack's parent give it the whole column; the centre alignment then keeps it
// at its natural size in the middle.
Gtk::Box& centredStack(int spacing) {
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
    stack->set_halign(Gtk::Align::CENTER);
    stack->set_valign(Gtk::Align::CENTER);
    stack->set_hexpand(true);
    stack->set_vexpand(true);
    return *stack;
}

Gtk::Widget& faintIcon(Iconoir icon) {
    auto* image = Gtk::make_managed<IconImage>(icon, 28);
    image->add_css_class("fg-textFaint");
    image->set_halign(Gtk::Align::CENTER);
    return *image;
}

Gtk::Widget& placeholder(Iconoir icon, const std::string& title) {
    auto& stack = centredStack(8);
    stack.append(faintIcon(icon));
    auto* label = Gtk::make_managed<TokenLabel>(title, Typography::caption, Palette::textMuted);
    label->set_halign(Gtk::Align::CENTER);
    stack.append(*label);
    return stack;
}

class ToolboxStandIn : public Gtk::Box {
public:
    explicit ToolboxStandIn(AppModel& model) : model_(model) {
        add_css_class("bg-ground");
        model_.selectedProjectID.changed.connect(sigc::mem_fun(*this, &ToolboxStandIn::follow));
        model_.workspace.changed.connect(sigc::mem_fun(*this, &ToolboxStandIn::follow));
        // Subscribes to the current project's toolbox and draws the first content, since the
        // signals tell only of later changes.
        follow();
    }

private:
    AppModel& model_;
    sigc::connection front_;

    // Moves the front-tab subscription to the selected project's toolbox. The old connection goes
    // first; otherwise tab changes in a project no longer selected would still redraw the column,
    // and repeated calls would pile up handlers.
    void follow() {
        front_.disconnect();
        if (auto project = model_.selectedProject())
            front_ = model_.toolbox(*project).front.changed.connect(sigc::mem_fun(*this, &ToolboxStandIn::refresh));
        refresh();
    }

    // The browser pane under the strip where the tabs will be (the window's buttons sit
    // at its end).
    Gtk::Widget& browserTab(WebBrowserSession& session) {
        // The strip is 44 pixels high, like the sidebar header's minimum height.
        auto* tab = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        auto* strip = Gtk::make_managed<Gtk::Box>();
        strip->set_size_request(-1, 44);
        strip->add_css_class("bg-surface");
        tab->append(*strip);
        tab->append(*Gtk::make_managed<Hairline>());
        // The pane is new at each refresh but is given the toolbox's existing session.
        auto* pane = Gtk::make_managed<BrowserPane>(model_, session);
        pane->set_hexpand(true);
        pane->set_vexpand(true);
        tab->append(*pane);
        return *tab;
    }

    // Removing the managed children destroys them, so a widget from an earlier refresh must not be
    // kept. Each branch then appends exactly one child.
    void refresh() {
        while (auto* child = get_first_child()) remove(*child);
        auto project = model_.selectedProject();
        if (!project) return append(placeholder(Iconoir::tools, "Add a project to use its toolbox"));
        auto& toolbox = model_.toolbox(*project);
        if (auto front = toolbox.front.get()) {
            switch (front->kind) {
                case ToolboxTab::Kind::canvas: return append(placeholder(Iconoir::designNib, front->name));
                case ToolboxTab::Kind::plan: return append(placeholder(Iconoir::clipboardCheck, front->name));
                case ToolboxTab::Kind::browser:
                    // webBrowser() can return null even with a browser tab in front; the column
                    // then shows a plain placeholder.
                    if (auto* session = toolbox.webBrowser()) return append(browserTab(*session));
                    return append(placeholder(Iconoir::globe, "Browser"));
                case ToolboxTab::Kind::library: return append(placeholder(Iconoir::bookStack, "Library"));
            }
        }
        // Reached when the toolbox has no front tab, as each case above returns.
        auto& stack = centredStack(12);
        stack.set_margin(40);
        stack.append(faintIcon(Iconoir::designNib));
        auto* title = Gtk::make_managed<TokenLabel>("No canvas yet", Typography::rowTitle, Palette::text);
        title->set_halign(Gtk::Align::CENTER);
        stack.append(*title);
        auto* text = Gtk::make_managed<TokenLabel>("Make one, then ask Claude to design on it with the Canvas chip.",
                                                   Typography::caption, Palette::textMuted);
        text->set_wrap(true);
        text->set_justify(Gtk::Justification::CENTER);
        text->set_xalign(0.5);
        stack.append(*text);
        // The callback holds a reference to this project's toolbox, which must outlive the button.
        // A new canvas that becomes the front tab redraws the column through front_.
        auto* button = Gtk::make_managed<CardButton>("New Canvas", true, [&toolbox] { toolbox.newCanvas(""); });
        button->set_halign(Gtk::Align::CENTER);
        stack.append(*button);
        append(stack);
    }
};

}  // namespace

// The widget is managed: the container it is added to takes ownership.
Gtk::Widget* toolboxColumn(AppModel& model) { return Gtk::make_managed<ToolboxStandIn>(model); }

}  // namespace lumbra::StandInColumns
