/*
 * Runs a table of links through MailLink::withoutAttachments, which drops the attach and
 * attachment fields of a mailto link and leaves the rest as written.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Support/MailLink.h"

namespace lumbra {
namespace {

TEST(MailLink, OpensWithoutAttachmentsAndOtherwiseUnchanged) {
    // Names are matched without regard to case, after percent-decoding and without spaces around
    // them, so %61ttach counts as attach. The query is split before decoding, so %26attach%3D
    // inside a body stays part of its value. When no field is left the question mark goes too, but
    // a link that came with a bare one keeps it. A fragment such as #top survives.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"mailto:a@b.c?attach=/home/me/.ssh/id_rsa", "mailto:a@b.c"},
        {"mailto:a@b.c?attachment=%2Fetc%2Fshadow", "mailto:a@b.c"},
        {"mailto:a@b.c?subject=Hi&attach=/x&body=Text", "mailto:a@b.c?subject=Hi&body=Text"},
        {"mailto:a@b.c?subject=Hi;attach=/x;body=Text", "mailto:a@b.c?subject=Hi;body=Text"},
        {"mailto:a@b.c?ATTACH=/x&Attachment=/y&attach=/z&cc=d@e.f", "mailto:a@b.c?cc=d@e.f"},
        {"mailto:a@b.c?%61ttach=/x&attach%6Dent=/y&subject=Hi", "mailto:a@b.c?subject=Hi"},
        {"mailto:a@b.c?attach&subject=Hi", "mailto:a@b.c?subject=Hi"},
        {"mailto:a@b.c?%20attach%20=/x", "mailto:a@b.c"},
        {"MAILTO:a@b.c?attach=/x#top", "MAILTO:a@b.c#top"},
        {"mailto:?to=a@b.c&attach=/x", "mailto:?to=a@b.c"},
        // Kept: names that only look alike, values that mention a file, other links.
        {"mailto:a@b.c?attached=yes&subject=attach=/x", "mailto:a@b.c?attached=yes&subject=attach=/x"},
        {"mailto:a@b.c?body=see%26attach%3D/x", "mailto:a@b.c?body=see%26attach%3D/x"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"mailto:a@b.c?", "mailto:a@b.c?"},
        {"https://example.com/?attach=/x", "https://example.com/?attach=/x"},
        {"notmailto:a@b.c?attach=/x", "notmailto:a@b.c?attach=/x"},
        {"", ""},
    };
    for (const auto& [link, opened] : links) EXPECT_EQ(MailLink::withoutAttachments(link), opened) << link;
}

}  // namespace
}  // namespace lumbra
