#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumbra {

// A file a reply streams to the page: its open descriptor, closed with the last copy of
// the reply, and its size.
class OpenFile {
public:
    OpenFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }
    std::int64_t size() const { return size_; }

private:
    int fd_;
    std::int64_t size_;
};

// The answer of one of the app's page schemes: an HTTP/1.1 response whose headers are
// its content type, its length, "Cache-Control: no-store" and `extraHeaders`, then the
// body: `body`, or the whole of `file` when it is set, streamed without being read into
// memory.
struct SchemeReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::shared_ptr<const OpenFile> file;
    std::vector<std::pair<std::string, std::string>> extraHeaders;

    // A 404 with a one-line plain-text body.
    static SchemeReply notFound(std::string text) { return {404, "text/plain", std::move(text), nullptr, {}}; }
    // No response at all: the request fails with `text` as its error, so a page that
    // can't be had is a failed load, not a page showing the text. Status 0.
    static SchemeReply failed(std::string text) { return {0, "text/plain", std::move(text), nullptr, {}}; }
    bool isFailure() const { return status == 0; }
    // The regular file open at `fd` (taken over), streamed as `contentType`; `missing`
    // for anything else, the descriptor closed.
    static SchemeReply streamed(int fd, std::string contentType, SchemeReply missing) {
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) ::close(fd);
            return missing;
        }
        return {200, std::move(contentType), {}, std::make_shared<OpenFile>(fd, std::int64_t(info.st_size)), {}};
    }

    std::int64_t length() const { return file ? file->size() : static_cast<std::int64_t>(body.size()); }

    std::vector<std::pair<std::string, std::string>> headers() const {
        std::vector<std::pair<std::string, std::string>> out = {
            {"Content-Type", contentType}, {"Content-Length", std::to_string(length())}, {"Cache-Control", "no-store"}};
        out.insert(out.end(), extraHeaders.begin(), extraHeaders.end());
        return out;
    }

    friend bool operator==(const SchemeReply&, const SchemeReply&) = default;
};

}  // namespace lumbra
