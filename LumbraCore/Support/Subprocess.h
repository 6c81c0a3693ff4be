#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumbra {

// A child process: an argument vector (never a shell line), its own signal dispositions
// reset to the defaults, only the three standard streams inherited, and a pidfd so that
// it can be awaited, polled and signalled without racing the reaping of its pid.
class Subprocess {
public:
    enum class Stream { pipe, null };
    struct Options {
        std::string program;
        std::vector<std::string> arguments;  // without the program
        std::optional<std::filesystem::path> directory;
        std::optional<std::map<std::string, std::string>> environment;  // absent: ours
        Stream input = Stream::null, output = Stream::null, error = Stream::null;
        // The child leads a process group of its own, and `signal` reaches the whole group.
        bool newProcessGroup = false;
        // The child is killed when this process ends, however it ends (kill -9 included):
        // it is started from a thread that lives as long as the process, since the system
        // tells a child of its parent thread's end, not of its process's.
        bool dieWithParent = false;
    };

    // Throws std::system_error with the reason (a missing program or folder, ...).
    explicit Subprocess(const Options& options);
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the child has exited.
    int pidFD() const { return pidFD_; }
    // Our ends of the pipes asked for, -1 otherwise; `take` hands one over to the caller.
    int takeInput() { return take(input_); }
    int takeOutput() { return take(output_); }
    int takeError() { return take(error_); }

    // Reaps the child when it has exited; gives whether it has.
    bool poll();
    // Waits for the exit at most `timeout`; gives whether the child has exited.
    bool wait(std::chrono::milliseconds timeout);
    bool exited() const { return exited_; }
    // Exited by itself with status 0.
    bool succeeded() const { return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    // Signals the child (the whole group when it has its own); false once it is reaped.
    bool signal(int number);

private:
    pid_t pid_ = -1;
    int pidFD_ = -1;
    int input_ = -1, output_ = -1, error_ = -1;
    bool exited_ = false;
    int status_ = -1;
    bool group_ = false;

    static int take(int& fd) {
        int out = fd;
        fd = -1;
        return out;
    }
};

}  // namespace lumbra
