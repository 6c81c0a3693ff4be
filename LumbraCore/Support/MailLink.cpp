/*
 * Drops the attach and attachment parameters from a mailto URL's query and returns other URLs as
 * they came. withoutAttachments walks the query, from the first "?" up to any "#", and
 * isAttachment judges each parameter by its name.
 */
#include "Support/MailLink.h"

#include <memory>

#include <glib.h>

#include "Support/Characters.h"

namespace lumbra::MailLink {

namespace {

bool isAttachment(std::string_view parameter) {
    std::string_view name = parameter.substr(0, parameter.find('='));
    std::unique_ptr<char, decltype(&g_free)> decoded(
        g_uri_unescape_segment(name.data(), name.data() + name.size(), nullptr), g_free);
    // A name that doesn't decode is judged as written.
    std::string plain = decoded ? std::string(decoded.get()) : std::string(name);
    // The name is decoded before it is trimmed and lowercased, so "%41ttach" matches as well.
    auto key = characters::lowercased(characters::trimWhitespace(plain));
    return key == "attach" || key == "attachment";
}

}  // namespace

std::string withoutAttachments(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || characters::lowercased(url.substr(0, colon)) != "mailto") return std::string(url);
    auto question = url.find('?', colon);
    if (question == std::string_view::npos) return std::string(url);
    auto hash = url.find('#', question);
    auto query = url.substr(question + 1, hash == std::string_view::npos ? std::string_view::npos : hash - question - 1);
    // Mail programs part parameters at "&", some also at ";".
    std::string kept;
    bool dropped = false;
    std::size_t start = 0;
    // `<=` also visits the empty parameter after a trailing separator, so "a=1&" keeps its "&".
    while (start <= query.size()) {
        auto end = query.find_first_of("&;", start);
        if (end == std::string_view::npos) end = query.size();
        auto parameter = query.substr(start, end - start);
        if (isAttachment(parameter)) {
            dropped = true;
        } else {
            // Reuses the separator that stood before this parameter: "a=1&attach=f;b=2" becomes
            // "a=1;b=2". `kept` is empty at the first parameter, so `start` is at least 1 here.
            if (!kept.empty()) kept += query[start - 1];
            kept += parameter;
        }
        start = end + 1;
    }
    if (!dropped) return std::string(url);
    std::string out(url.substr(0, question));
    // When no parameter is left, the "?" goes too.
    if (!kept.empty()) out += "?" + kept;
    if (hash != std::string_view::npos) out += url.substr(hash);
    return out;
}

}  // namespace lumbra::MailLink
