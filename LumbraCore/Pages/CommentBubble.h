#pragma once

#include <cstdint>
#include <string>

#include "Support/JSONValue.h"

namespace lumbra {

// One comment thread's bubble on a board of the canvas page.
struct CommentBubble {
    std::string id;
    std::string file;  // the board it sits on
    double x = 0;
    double y = 0;
    std::string initials;
    std::int64_t count = 0;
    bool unread = false;
    bool active = false;
    std::string title;

    // The page form.
    JSONValue bridgeValue() const;

    friend bool operator==(const CommentBubble&, const CommentBubble&) = default;
};

}  // namespace lumbra
