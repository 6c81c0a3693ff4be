#include "Support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>

#include "Support/BackgroundQueue.h"

extern char** environ;

namespace lumbra {

namespace {

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Everything the child needs, made before the fork: after it, the child shares our
// memory and may only make plain system calls.
struct Launch {
    const char* program;
    char** argv;
    char** envp;
    const char* directory;
    int streams[3];  // the child's end for each standard stream, or -1 for /dev/null
    int report;      // write end: the errno of a failed start
    bool group;
    bool dieWithParent;
    pid_t parent;
};

[[noreturn]] void fail(int report) {
    int error = errno;
    [[maybe_unused]] auto written = ::write(report, &error, sizeof error);
    _exit(127);
}

[[noreturn]] void becomeChild(const Launch& launch) {
    for (int i = 0; i < 3; ++i) {
        int fd = launch.streams[i];
        if (fd < 0 && (fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY)) < 0) fail(launch.report);
        if (fd != i && ::dup2(fd, i) < 0) fail(launch.report);
    }
    // Only the standard streams go along, and the report until the program starts.
    if (launch.report > 3) ::close_range(3, static_cast<unsigned>(launch.report) - 1, 0);
    ::close_range(static_cast<unsigned>(launch.report) + 1, ~0U, 0);
    if (launch.directory && ::chdir(launch.directory) != 0) fail(launch.report);
    // Default dispositions and an empty mask: an ignored SIGPIPE here must not leak into
    // the programs it runs, nor the mask the parent held for the fork.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.group) ::setpgid(0, 0);
    if (launch.dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the request was made.
        if (::getppid() != launch.parent) _exit(127);
    }
    ::execve(launch.program, launch.argv, launch.envp);
    fail(launch.report);
}

// The threads children that die with this process are started from: the system tells a
// child of its parent thread's end, so each lives as long as the process. A start waits
// for its child to run the program, which may hang before it does (its folder on a mount
// that has gone away): so a start takes a thread no other start is using, a new one when
// every thread is busy, and a child that hangs holds only its own. Never destroyed, so a
// start during the process's exit still finds them.
class Spawners {
public:
    // Runs `start` on a free thread, and returns once it has.
    void run(const std::function<void()>& start) {
        BackgroundQueue* thread = nullptr;
        {
            std::lock_guard guard(lock_);
            if (free_.empty()) {
                thread = new BackgroundQueue();
            } else {
                thread = free_.back();
                free_.pop_back();
            }
        }
        std::promise<void> done;
        thread->post([&] {
            start();
            done.set_value();
        });
        done.get_future().wait();
        std::lock_guard guard(lock_);
        free_.push_back(thread);
    }

private:
    std::mutex lock_;
    std::vector<BackgroundQueue*> free_;
};

Spawners& spawners() {
    static auto* threads = new Spawners();
    return *threads;
}

}  // namespace

Subprocess::Subprocess(const Options& options) {
    // A missing folder would read as a missing program; name the folder.
    if (options.directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*options.directory, error))
            throw std::system_error(error ? error : std::make_error_code(std::errc::not_a_directory),
                                    "Couldn't open the folder " + options.directory->string());
    }
    // Pipes are close-on-exec from birth, so no other child started meanwhile keeps
    // an end open (which would hide the end of this child's output).
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    int report[2] = {-1, -1};
    const Stream kinds[3] = {options.input, options.output, options.error};
    auto closeAll = [&] {
        for (auto& pair : pipes) {
            closeFD(pair[0]);
            closeFD(pair[1]);
        }
        closeFD(report[0]);
        closeFD(report[1]);
    };
    for (int i = 0; i < 3; ++i) {
        if (kinds[i] == Stream::pipe && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
            int error = errno;
            closeAll();
            throw std::system_error(error, std::generic_category(), "Couldn't make a pipe");
        }
    }
    if (::pipe2(report, O_CLOEXEC) != 0) {
        int error = errno;
        closeAll();
        throw std::system_error(error, std::generic_category(), "Couldn't make a pipe");
    }

    std::vector<std::string> argv;
    argv.push_back(options.program);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    auto argvPointers = pointers(argv);
    std::vector<std::string> envp;
    if (options.environment)
        for (const auto& [name, value] : *options.environment) envp.push_back(name + "=" + value);
    auto envpPointers = pointers(envp);
    std::string directory = options.directory ? options.directory->string() : std::string();

    Launch launch{options.program.c_str(),
                  argvPointers.data(),
                  options.environment ? envpPointers.data() : environ,
                  options.directory ? directory.c_str() : nullptr,
                  // The child's end: the read end for its input, the write end for its output.
                  {pipes[0][0], pipes[1][1], pipes[2][1]},
                  report[1],
                  options.newProcessGroup,
                  options.dieWithParent,
                  ::getpid()};
    int forkError = 0;
    auto start = [&] {
        // vfork: this thread waits until the program has started (or failed to), with no
        // copying of its memory meanwhile. Every signal is held back until then, so no
        // handler of ours can run in the child, which shares our memory.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pid_ = ::vfork();
        if (pid_ == 0) becomeChild(launch);
        if (pid_ < 0) forkError = errno;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    };
    if (options.dieWithParent) {
        spawners().run(start);
    } else {
        start();
    }
    if (pid_ < 0) {
        pid_ = -1;
        closeAll();
        throw std::system_error(forkError, std::generic_category(), "Couldn't run " + options.program);
    }
    // Also from here, so that the group exists before anything signals it.
    if (options.newProcessGroup) ::setpgid(pid_, pid_);
    group_ = options.newProcessGroup;
    closeFD(report[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got == sizeof childError) {
        // The program didn't start: the child has ended with it.
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        closeAll();
        throw std::system_error(childError, std::generic_category(), "Couldn't run " + options.program);
    }
    closeFD(report[0]);
    // Through syscall(2): glibc 2.36's header lacks C linkage for C++.
    pidFD_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    closeFD(pipes[0][0]);
    closeFD(pipes[1][1]);
    closeFD(pipes[2][1]);
    input_ = pipes[0][1];
    output_ = pipes[1][0];
    error_ = pipes[2][0];
}

Subprocess::~Subprocess() {
    closeFD(input_);
    closeFD(output_);
    closeFD(error_);
    closeFD(pidFD_);
}

bool Subprocess::poll() {
    if (exited_) return true;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // ECHILD: someone else reaped it; it is gone all the same.
    if (reaped == pid_) {
        exited_ = true;
        status_ = status;
    } else if (reaped < 0 && errno == ECHILD) {
        exited_ = true;
    }
    return exited_;
}

bool Subprocess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!poll()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (pidFD_ >= 0) {
            pollfd entry{pidFD_, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(left.count()));
        } else {
            ::usleep(10'000);
        }
    }
    return true;
}

bool Subprocess::signal(int number) {
    if (poll()) return false;
    // Before the reap the pid (and the group it leads) can't have been reused.
    if (group_) return ::kill(-pid_, number) == 0;
    if (pidFD_ >= 0) return ::syscall(SYS_pidfd_send_signal, pidFD_, number, nullptr, 0) == 0;
    return ::kill(pid_, number) == 0;
}

}  // namespace lumbra
