#include "Support/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace lumbra {

namespace {

void closeFD(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Owns the spawn attributes and file actions for the span of one spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Subprocess::Subprocess(const Options& options) {
    // posix_spawn reports a missing folder as a missing program; name the folder.
    if (options.directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*options.directory, error))
            throw std::system_error(error ? error : std::make_error_code(std::errc::not_a_directory),
                                    "Couldn't open the folder " + options.directory->string());
    }
    // Pipes are close-on-exec from birth, so no other child started meanwhile keeps
    // an end open (which would hide the end of this child's output).
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    const Stream kinds[3] = {options.input, options.output, options.error};
    auto closeAll = [&] {
        for (auto& pair : pipes) {
            closeFD(pair[0]);
            closeFD(pair[1]);
        }
    };
    for (int i = 0; i < 3; ++i) {
        if (kinds[i] == Stream::pipe && ::pipe2(pipes[i], O_CLOEXEC) != 0) {
            int error = errno;
            closeAll();
            throw std::system_error(error, std::generic_category(), "Couldn't make a pipe");
        }
    }

    SpawnSetup setup;
    for (int i = 0; i < 3; ++i) {
        if (kinds[i] == Stream::pipe) {
            // The child's end: the read end for its input, the write end for its output.
            posix_spawn_file_actions_adddup2(&setup.actions, pipes[i][i == 0 ? 0 : 1], i);
        } else {
            posix_spawn_file_actions_addopen(&setup.actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (options.directory) posix_spawn_file_actions_addchdir_np(&setup.actions, options.directory->c_str());

    // The child starts with default dispositions and an empty mask: an ignored SIGPIPE
    // here must not leak into the programs it runs.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        group_ = true;
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    std::vector<std::string> argv;
    argv.push_back(options.program);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    auto argvPointers = pointers(argv);
    std::vector<std::string> envp;
    if (options.environment)
        for (const auto& [name, value] : *options.environment) envp.push_back(name + "=" + value);
    auto envpPointers = pointers(envp);

    int error = posix_spawn(&pid_, options.program.c_str(), &setup.actions, &setup.attributes, argvPointers.data(),
                            options.environment ? envpPointers.data() : environ);
    if (error != 0) {
        pid_ = -1;
        closeAll();
        throw std::system_error(error, std::generic_category(), "Couldn't run " + options.program);
    }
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
