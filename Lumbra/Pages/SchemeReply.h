#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumbra {

// The answer of one of the app's page schemes: an HTTP/1.1 response whose headers are
// exactly its content type, its length and "Cache-Control: no-store", then the whole body.
struct SchemeReply {
    int status = 200;
    std::string contentType;
    std::string body;

    // A 404 with a one-line plain-text body.
    static SchemeReply notFound(std::string text) { return {404, "text/plain", std::move(text)}; }

    std::vector<std::pair<std::string, std::string>> headers() const {
        return {{"Content-Type", contentType},
                {"Content-Length", std::to_string(body.size())},
                {"Cache-Control", "no-store"}};
    }

    friend bool operator==(const SchemeReply&, const SchemeReply&) = default;
};

}  // namespace lumbra
