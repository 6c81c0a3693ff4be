#pragma once

// Mail links that come from pages, plans and the assistant's text, made safe to hand to
// the desktop's mail program.

#include <string>
#include <string_view>

namespace lumbra::MailLink {

// A "mailto:" link (scheme in any case) without its "attach" and "attachment"
// parameters, whatever their case or percent-encoding: some mail programs attach the
// file such a parameter names. Every other link, and every other parameter, unchanged.
std::string withoutAttachments(std::string_view url);

}  // namespace lumbra::MailLink
