#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra {

enum class FoundBeneath;  // Support/Paths.h

// A "file:" address of this computer, read once for everyone who judges it: the gate of
// the assistant's tools, the browser's loader and the scheme that serves file pages. The
// scheme in any letter case, no host or "localhost"; the path's "." and ".." segments
// removed as a browser removes them from the address ("%2e" is a dot, "%2f" no
// separator), before the system follows any link in it, and then percent-decoded exactly
// once; the query and the fragment set aside (a "?" or "#" in a file's name is written
// "%3F" or "%23").
struct FileAddress {
    // The file's path, decoded. A ".." in it came from an escaped slash ("..%2f"): the
    // system judges it as it resolves the path.
    std::string path;
    // The path as GLib normalizes it: escapes of unreserved characters (letters, digits,
    // "-", ".", "_", "~") decoded, so "%2e%2e" reads "..", the other escapes in upper case,
    // and spaces, control characters and non-ASCII bytes escaped; then its dot segments
    // removed; the rest as written. The browser asks for the same path again.
    std::string encodedPath;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Absent for any other address, a host of another computer, a path that isn't
    // absolute, a bad escape or an escaped NUL.
    static std::optional<FileAddress> read(std::string_view url);

    // The scheme the app's browser shows the project's file pages on, under the
    // project's host: "file:///a/b.html" is loaded as "lumbra-file://<host>/a/b.html",
    // which is what the page's own scripts read as their address. No document of another
    // scheme shows its files.
    static constexpr std::string_view servedScheme = "lumbra-file";
    // The scheme of the pages of files the person opens from outside the project, each
    // under a host of its own: a scheme apart, whose pages, with origins shared with
    // nothing, still show their own files.
    static constexpr std::string_view outsideScheme = "lumbra-outside";
    // Which of the two schemes `url` is an address of, in any letter case (`servedScheme`
    // or `outsideScheme`); absent for any other.
    static std::optional<std::string_view> servedSchemeOf(std::string_view url);
    // Whether `url` is an address of either scheme (in any letter case): a file page's
    // own address.
    static bool isServed(std::string_view url);
    // The host of an address of either scheme; absent for any other address, or one
    // without a host and a path.
    static std::optional<std::string> servedHost(std::string_view url);
    // The "file:" address of the file an address of either scheme shows: its host
    // dropped, path, query and fragment as written. Absent as for `servedHost`.
    static std::optional<std::string> fromServed(std::string_view url);

    // Why `shown`, an address that leads to what `found` says, is no page to show: a
    // folder or something that is no regular file; absent for a file or nothing.
    static std::optional<std::string> whyNoPage(const std::string& shown, FoundBeneath found);

    // The folders a project's pages are judged beneath: its folder as given and as it
    // really is, links resolved.
    static std::vector<std::filesystem::path> projectFolders(const std::string& project);

    // Each of these judges the address beneath the first of `folders` whose path its text
    // starts with (no ".." above the folder, no link out of it; links inside are followed)
    // and then, however the path got there (a link to the folder or to one above it), beneath
    // the folder in which the system finds what it leads to. The system resolves the path
    // and opens it beneath the folder: the text only picks the folder.

    // The regular file at this address; -1 when there is none. The caller closes it.
    int openBeneath(const std::vector<std::filesystem::path>& folders) const;

    // What the address leads to beneath the folders, as `openBeneath` resolves it (the
    // folder itself is a folder); nothing when it leads to nothing there.
    FoundBeneath findIn(const std::vector<std::filesystem::path>& folders) const;

    // Whether the address lies in one of `folders` as the system finds it: the folder
    // itself, anything found beneath it, or a name under it with no ".." that leads the
    // system to nothing at all (a page that isn't there is answered as not loaded, and
    // nothing is read).
    bool liesIn(const std::vector<std::filesystem::path>& folders) const;

    friend bool operator==(const FileAddress&, const FileAddress&) = default;
};

}  // namespace lumbra
