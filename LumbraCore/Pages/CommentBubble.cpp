/*
 * Builds the page's JSON object from a comment bubble. The keys are spelled out here, so renaming
 * a C++ field doesn't change what the page reads.
 */
#include "Pages/CommentBubble.h"

namespace lumbra {

JSONValue CommentBubble::bridgeValue() const {
    return JSONValue::object({{"id", id},
                              {"file", file},
                              {"x", x},
                              {"y", y},
                              {"initials", initials},
                              {"count", count},
                              {"unread", unread},
                              {"active", active},
                              {"title", title}});
}

}  // namespace lumbra
