/*
 * Looks for an executable at a few fixed paths, falls back to asking a login shell, and builds a
 * child's environment from this process's own. Both questions to the shell, where the program is
 * and what PATH holds, go through runLoginShellCommand, which reads the answer against a deadline.
 * The PATH answer is stored once for the whole process, while the search starts over on each call.
 */
#include "Claude/ClaudeLocator.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Claude/LineReader.h"
#include "Support/Characters.h"
#include "Support/MainThread.h"
#include "Support/Subprocess.h"

extern char** environ;

namespace lumbra::ClaudeLocator {

namespace {

std::string passwdField(char* passwd::*field) {
    // The strings in entry point into this buffer, so the field is copied into the returned string
    // before the buffer goes.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so the return code alone
    // is not enough.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->*field)
        return found->*field;
    return {};
}

std::string homeFolder() {
    // HOME as it is now, not GLib's copy cached at its first use.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return passwdField(&passwd::pw_dir);
}

}  // namespace

bool isExecutable(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program passes. The regular-file test is needed
    // because execute permission on a directory means it may be searched.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string loginShell() {
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    if (auto shell = passwdField(&passwd::pw_shell); !shell.empty()) return shell;
    return "/bin/sh";
}

std::optional<std::string> runLoginShellCommand(const std::string& command, std::chrono::milliseconds limit) {
    // One deadline covers both reading and waiting for the exit, so output that trickles in
    // doesn't extend the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    Subprocess::Options options;
    options.program = loginShell();
    options.arguments = {"-l", "-c", command};
    options.output = Subprocess::Stream::pipe;
    // Its own process group, so that a shell that hangs goes with everything it started;
    // and none outlives the agent.
    options.newProcessGroup = true;
    options.dieWithParent = true;
    std::optional<Subprocess> shell;
    try {
        shell.emplace(options);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    int output = shell->takeOutput();
    std::string bytes;
    bool finished = false;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left rounds to 0 and ends the loop. This also keeps a
        // negative timeout, which means waiting forever, away from poll.
        if (left.count() <= 0) break;
        pollfd entry{output, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        // A timeout or an interrupting signal goes round again, where the deadline is checked
        // anew.
        if (ready <= 0) continue;
        std::array<char, 4096> chunk;
        ssize_t count = ::read(output, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) continue;
        // The end of output comes only when every process holding the pipe's write end has closed
        // it; a background process started by the shell can delay it until the deadline.
        if (count <= 0) {
            finished = true;
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
    }
    ::close(output);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // With a limit of 10 s and output ending after 4 s, the shell has 6 s left to exit. If the
    // output never ended, the wait is skipped and the shell is killed straight away.
    if (!finished || !shell->wait(std::max(left, std::chrono::milliseconds(0)))) {
        shell->signal(SIGKILL);
        shell->wait(std::chrono::seconds(1));
        return std::nullopt;
    }
    if (!shell->succeeded()) return std::nullopt;
    std::string text(characters::trimWhitespace(LineReader::decode(bytes)));
    if (text.empty()) return std::nullopt;
    return text;
}

const std::optional<std::string>& loginShellPATH() {
    static std::once_flag once;
    // Never destroyed: a process's writer thread may still be launching a child, and so
    // reading this, while the program ends.
    static auto* path = new std::optional<std::string>;
    // Threads that arrive during the first call block until it is done. The value isn't written
    // again, so the returned reference can be read without a lock.
    std::call_once(once, [] { *path = runLoginShellCommand("printf %s \"$PATH\""); });
    return *path;
}

std::optional<std::filesystem::path> findFixed() {
    std::filesystem::path home = homeFolder();
    const std::filesystem::path fixed[] = {home / ".local/bin/claude", home / ".claude/local/claude",
                                           "/usr/bin/claude", "/usr/local/bin/claude"};
    for (const auto& path : fixed)
        if (isExecutable(path)) return path;
    return std::nullopt;
}

std::optional<std::filesystem::path> find() {
    if (auto fixed = findFixed()) return fixed;
    // For an alias or a function, `command -v` prints something other than a path, so the answer
    // has to pass the same test as the fixed paths.
    if (auto found = runLoginShellCommand("command -v claude"); found && isExecutable(*found))
        return std::filesystem::path(*found);
    return std::nullopt;
}

void find(std::function<void(std::optional<std::filesystem::path>)> done) {
    // The thread is detached and can't be cancelled, so whatever `done` captures must stay valid
    // until it has run. The lambda is mutable so that `done` can be moved on to the main thread.
    std::thread([done = std::move(done)]() mutable {
        auto found = find();
        runOnMain([done = std::move(done), found = std::move(found)] { done(found); });
    }).detach();
}

std::map<std::string, std::string> environment(const std::optional<std::string>& shellPATH) {
    std::map<std::string, std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view pair(*entry);
        auto equals = pair.find('=');
        // Entries without a name are skipped. The split is at the first equals sign, so "A=b=c"
        // gives A the value "b=c".
        if (equals == std::string_view::npos || equals == 0) continue;
        out.emplace(std::string(pair.substr(0, equals)), std::string(pair.substr(equals + 1)));
    }
    if (shellPATH) out["PATH"] = *shellPATH;
    // Replaces a value inherited from the parent, which emplace would have kept.
    out.insert_or_assign("LUMBRA", std::string("1"));
    return out;
}

// The first call may block while the login shell runs; later ones reuse the stored PATH but copy
// the environment again.
std::map<std::string, std::string> environment() { return environment(loginShellPATH()); }

}  // namespace lumbra::ClaudeLocator
