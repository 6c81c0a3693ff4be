#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Support/FileAddress.h"

namespace lumbra {
namespace {

// A file address is read once: scheme in any case, no host or "localhost", the path
// decoded exactly once with its ".." kept, the query and fragment set aside as written.
TEST(FileAddress, ReadsTheFileOnce) {
    struct Case {
        const char* url;
        std::optional<FileAddress> read;
    };
    const Case cases[] = {
        {"file:///a/b.html", FileAddress{"/a/b.html", "/a/b.html", std::nullopt, std::nullopt}},
        {"FILE://LocalHost/a/b.html", FileAddress{"/a/b.html", "/a/b.html", std::nullopt, std::nullopt}},
        {"file:///etc/passwd?/../../p/x", FileAddress{"/etc/passwd", "/etc/passwd", "/../../p/x", std::nullopt}},
        {"file:///etc/passwd#/../../p/x", FileAddress{"/etc/passwd", "/etc/passwd", std::nullopt, "/../../p/x"}},
        {"file:///p/index.html?tab=2#/settings", FileAddress{"/p/index.html", "/p/index.html", "tab=2", "/settings"}},
        {"file:///p/a;b.html", FileAddress{"/p/a;b.html", "/p/a;b.html", std::nullopt, std::nullopt}},
        {"file:///p/q%3F/../x", FileAddress{"/p/q?/../x", "/p/q%3F/../x", std::nullopt, std::nullopt}},
        {"file:///p/h%23x.html", FileAddress{"/p/h#x.html", "/p/h%23x.html", std::nullopt, std::nullopt}},
        {"file:///p/..%2f..%2Fetc", FileAddress{"/p/../../etc", "/p/..%2F..%2Fetc", std::nullopt, std::nullopt}},
        {"file:///p/%252f", FileAddress{"/p/%2f", "/p/%252f", std::nullopt, std::nullopt}},
        {"file:///p/100%25.html", FileAddress{"/p/100%.html", "/p/100%25.html", std::nullopt, std::nullopt}},
        // GLib decodes escapes of unreserved characters in the path as written, and escapes spaces.
        {"file:///p/%2e%2e/%7e%41 b", FileAddress{"/p/../~A b", "/p/../~A%20b", std::nullopt, std::nullopt}},
        {"file://server/p/x.html", std::nullopt},
        {"file:p/x.html", std::nullopt},
        {"file:///p/%zz", std::nullopt},
        {"file:///p/%00.html", std::nullopt},
        {"https://example.com/p/x.html", std::nullopt},
        {"/p/x.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileAddress::read(c.url), c.read) << c.url;
}

}  // namespace
}  // namespace lumbra
