#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glibmm/refptr.h>
#include <gtkmm/box.h>

#include "ChatScreen/TranscriptItem.h"
#include "Support/JSONValue.h"

namespace lumbra {

class CardButton;
class ChatMirror;

// The card content of Claude Code's multiple-choice questions: each question with its
// options as tiles, and one "Answer" for all of them, enabled once every question has
// a choice.
class QuestionsForm : public Gtk::Box {
public:
    struct Option {
        std::string label;
        std::optional<std::string> description;
        friend bool operator==(const Option&, const Option&) = default;
    };
    struct Question {
        std::string text;
        std::vector<Option> options;
        friend bool operator==(const Question&, const Question&) = default;
    };
    // Question text → chosen label; questions with the same text share one answer.
    using Answers = std::map<std::string, std::string>;

    // The questions of a request's input; members of the wrong kind count as absent.
    static std::vector<Question> questions(const JSONValue& input);
    static bool isComplete(const std::vector<Question>& questions, const Answers& answers);
    // The input sent back: the request's own (an empty object when it is none) with
    // "answers" set to the chosen labels.
    static JSONValue submittedInput(const JSONValue& input, const Answers& answers);

    // The form of the pending questions request of `item`, answering through `mirror`.
    QuestionsForm(const Glib::RefPtr<TranscriptItem>& item, ChatMirror& mirror);

    // Allows the request with the answers, once.
    void submit();

private:
    struct Tile {
        std::string question;
        std::string label;
        Gtk::Widget* widget;
    };
    Glib::RefPtr<TranscriptItem> item_;
    ChatMirror& mirror_;
    std::vector<Question> questions_;
    std::vector<Tile> tiles_;
    CardButton* answer_ = nullptr;

    void choose(const std::string& question, const std::string& label);
    void refresh();
};

}  // namespace lumbra
