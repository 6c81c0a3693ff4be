/*
 * Turns a permission request's JSON input into groups of option tiles and sends the picks back
 * inside the allowed input. The constructor parses the questions and builds the tiles; a click
 * runs choose, which writes the label into the transcript item's state, then refresh, which sets
 * the tiles and the answer button from that state. Since picks and the answered flag live in the
 * item and not in the widgets, another form built for the same item shows them again. Submit needs
 * a pick for every question and raises the flag before it answers through the mirror.
 */
#include "ChatScreen/QuestionsForm.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "Agent/ChatMirror.h"
#include "Styles/Accessibility.h"
#include "ChatScreen/CardButton.h"
#include "ChatScreen/PangoText.h"
#include "ChatScreen/PermissionCard.h"
#include "Tokens/Spacing.h"
#include "Tokens/Typography.h"

namespace lumbra {

// An input without a list of questions gives an empty vector. An entry whose text isn't a string
// is kept with an empty text, so it still waits for a pick.
std::vector<QuestionsForm::Question> QuestionsForm::questions(const JSONValue& input) {
    std::vector<Question> out;
    const auto* list = input["questions"].array();
    if (!list) return out;
    for (const JSONValue& entry : *list) {
        Question question;
        if (const auto* text = entry["question"].stringIf()) question.text = *text;
        if (const auto* options = entry["options"].array()) {
            for (const JSONValue& option : *options) {
                const auto* label = option["label"].stringIf();
                // A missing label becomes an empty string, while a missing description stays
                // unset, and the constructor then adds no second line to the tile.
                question.options.push_back({label ? *label : std::string(), option["description"].string()});
            }
        }
        out.push_back(std::move(question));
    }
    return out;
}

// Looks up the text alone, so one pick completes two questions that share a text, and the label
// isn't compared with the options. An empty list counts as complete.
bool QuestionsForm::isComplete(const std::vector<Question>& questions, const Answers& answers) {
    for (const auto& question : questions)
        if (!answers.contains(question.text)) return false;
    return true;
}

JSONValue QuestionsForm::submittedInput(const JSONValue& input, const Answers& answers) {
    JSONValue::Object out;
    // Copying the members first sends the questions back along with the picks: picking "Red" for
    // "Colour" adds "answers": {"Colour": "Red"} beside them. An "answers" member already in the
    // input is replaced.
    if (const auto* members = input.object()) out = *members;
    JSONValue::Object chosen;
    for (const auto& [question, label] : answers) chosen[question] = JSONValue(label);
    out["answers"] = JSONValue(std::move(chosen));
    return JSONValue(std::move(out));
}

QuestionsForm::QuestionsForm(const Glib::RefPtr<TranscriptItem>& item, ChatMirror& mirror)
    : Gtk::Box(Gtk::Orientation::VERTICAL), item_(item), mirror_(mirror) {
    add_css_class("questions-form");
    set_spacing(int(Spacing::pt14));
    const auto* permission = item->item().as<ChatItem::Permission>();
    if (permission) questions_ = questions(permission->permission.request.input);
    for (const auto& question : questions_) {
        auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, int(Spacing::pt8));
        auto* title = Gtk::make_managed<Gtk::Label>(PangoText::valid(question.text));
        title->add_css_class(Typography::rowTitle.cssClass());
        title->set_wrap(true);
        title->set_xalign(0);
        group->append(*title);
        for (const auto& option : question.options) {
            auto* tile = Gtk::make_managed<Gtk::Button>();
            tile->add_css_class("option-tile");
            tile->set_has_frame(false);
            auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, int(Spacing::pt2));
            auto* label = Gtk::make_managed<Gtk::Label>(PangoText::valid(option.label));
            label->add_css_class(Typography::captionBold.cssClass());
            label->set_wrap(true);
            label->set_xalign(0);
            stack->append(*label);
            // The name read out joins both lines: label "Red" and description "Warm" give "Red,
            // Warm", and without a label the description stands alone, with no leading comma.
            std::string name = option.label;
            if (option.description) {
                auto* description = Gtk::make_managed<Gtk::Label>(PangoText::valid(*option.description));
                description->add_css_class(Typography::caption.cssClass());
                description->add_css_class("option-description");
                description->set_wrap(true);
                description->set_xalign(0);
                stack->append(*description);
                name += name.empty() ? *option.description : ", " + *option.description;
            }
            tile->set_child(*stack);
            Accessibility::setLabel(*tile, PangoText::valid(name));
            tile->signal_clicked().connect(
                [this, text = question.text, chosen = option.label] { choose(text, chosen); });
            // The pointer doesn't own the tile; the group it is appended to does. Refresh uses
            // these pointers, so a tile must not be removed while it is listed here.
            tiles_.push_back({question.text, option.label, tile});
            group->append(*tile);
        }
        append(*group);
    }
    answer_ = Gtk::make_managed<CardButton>("Answer", true, [this] { submit(); });
    answer_->set_halign(Gtk::Align::START);
    append(*answer_);
    // Has to come last: refresh goes through all the tiles and dereferences answer_. It also
    // restores picks that the item already holds.
    refresh();
}

// A second pick for a question overwrites the first. Once the request is answered a pick is
// dropped, so the state keeps what was sent.
void QuestionsForm::choose(const std::string& question, const std::string& label) {
    if (item_->state.answered) return;
    item_->state.answers[question] = label;
    refresh();
}

void QuestionsForm::refresh() {
    const auto& answers = item_->state.answers;
    for (const auto& tile : tiles_) {
        auto found = answers.find(tile.question);
        bool chosen = found != answers.end() && found->second == tile.label;
        if (chosen)
            tile.widget->add_css_class("chosen");
        else
            tile.widget->remove_css_class("chosen");
        Accessibility::setPressed(*tile.widget, chosen);
        tile.widget->set_sensitive(!item_->state.answered);
    }
    answer_->set_sensitive(!item_->state.answered && isComplete(questions_, answers));
}

void QuestionsForm::submit() {
    const auto* permission = item_->item().as<ChatItem::Permission>();
    // Submit is public, so it checks for itself what the button's sensitivity otherwise ensures.
    if (!permission || item_->state.answered || !isComplete(questions_, item_->state.answers)) return;
    // Set before the answer goes out, so a further call, even one made while answering, stops at
    // the check above.
    item_->state.answered = true;
    // Comes before refresh, which makes the tiles and the button insensitive: an insensitive
    // widget can't keep the focus.
    PermissionCard::passFocusOn(*this);
    refresh();
    const auto& request = permission->permission.request;
    ClaudePermissionDecision::Allow allowed;
    allowed.input.emplace(submittedInput(request.input, item_->state.answers));
    mirror_.answer(request, ClaudePermissionDecision{std::move(allowed)});
}

}  // namespace lumbra
