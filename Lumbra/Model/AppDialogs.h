#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumbra {

// The modal questions the app model asks while adding a project. The app's windows
// answer them with the platform's dialogs; tests answer them directly. Each answer
// comes once, later, on the main loop.
class AppDialogs {
public:
    // A folder chooser for folders only, where new folders can be made.
    struct FolderRequest {
        std::string acceptLabel;
        std::string message;
        friend bool operator==(const FolderRequest&, const FolderRequest&) = default;
    };
    // A question with a confirming button and a cancelling one.
    struct Question {
        std::string message;
        std::string detail;
        std::string confirmLabel;
        std::string cancelLabel;
        friend bool operator==(const Question&, const Question&) = default;
    };

    virtual ~AppDialogs() = default;
    // Answers the chosen folder, or nothing when the person cancels.
    virtual void chooseFolder(const FolderRequest& request,
                              std::function<void(std::optional<std::filesystem::path>)> answer) = 0;
    // Answers whether the person chose the confirming button.
    virtual void ask(const Question& question, std::function<void(bool)> answer) = 0;
};

}  // namespace lumbra
