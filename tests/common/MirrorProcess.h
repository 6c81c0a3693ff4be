/*
 * Starts the client with its input and output piped, reads its output line by line while the
 * caller's main loop runs, and kills it on destruction. Output gathers in one buffer, from which
 * `line` cuts whole lines in order. `finish` closes the input and takes the next line as the
 * answer, so lines printed earlier must have been read by then.
 */
#pragma once

// tools/mirror-client in a process of its own: a ChatMirror fed over the agent socket,
// as the app keeps one.

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Chat/Chat.h"
#include "Chat/Project.h"
#include "Support/JSONValue.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// tools/mirror-client in a process of its own, with its standard input and output.
class MirrorProcess {
public:
    MirrorProcess(const std::filesystem::path& socket, const Project& project, const Chat& chat,
                  const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {buildPath("tools/mirror-client/mirror-client").string(), socket.string(),
                                          encodeLine(project), encodeLine(chat)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Filled only once `argv` is complete: these pointers reach into its strings, which a
        // later insert could move.
        std::vector<const gchar*> args;
        for (const auto& arg : argv) args.push_back(arg.c_str());
        args.push_back(nullptr);
        process_ = g_subprocess_newv(args.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
                                     nullptr);
        if (!process_) throw std::runtime_error("can't start mirror-client");
        // Borrowed from the pipe's stream, which the process object owns, so it is not closed
        // here.
        fd_ = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_)));
        // Without O_NONBLOCK, the read in `line` would stall the main loop whenever the pipe is
        // empty.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~MirrorProcess() {
        // The kill comes first so that the wait, which blocks and reaps the child, can't hang on
        // one still running.
        g_subprocess_force_exit(process_);
        g_subprocess_wait(process_, nullptr, nullptr);
        g_object_unref(process_);
    }
    MirrorProcess(const MirrorProcess&) = delete;
    MirrorProcess& operator=(const MirrorProcess&) = delete;

    // The next line it prints, while the loop runs.
    std::optional<std::string> line(std::chrono::milliseconds timeout = eventWait) {
        runLoopUntil(
            [&] {
                char chunk[65536];
                // Stops at an empty pipe and at end of output alike.
                for (ssize_t n; (n = read(fd_, chunk, sizeof chunk)) > 0;)
                    buffer_.append(chunk, static_cast<std::size_t>(n));
                return buffer_.find('\n') != std::string::npos;
            },
            timeout);
        auto end = buffer_.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string out = buffer_.substr(0, end);
        // The rest stays for later calls: "a\nb" gives "a" and keeps "b" until its line feed
        // comes.
        buffer_.erase(0, end + 1);
        return out;
    }
    // Asks for its mirror: state and log.
    JSONValue finish() {
        g_output_stream_close(g_subprocess_get_stdin_pipe(process_), nullptr, nullptr);
        auto text = line();
        // No line in time, or one that isn't JSON, gives a default JSONValue.
        if (!text) return {};
        return JSONValue::parse(*text).value_or(JSONValue{});
    }

private:
    GSubprocess* process_ = nullptr;
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace lumbra::test
