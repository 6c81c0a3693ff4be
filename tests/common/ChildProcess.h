#pragma once

// Real child processes for the tests: a spawned program that can be signalled and
// waited for, and a private X display with its own session bus for GTK programs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSupport.h"

extern char** environ;

namespace lumbra::test {

// G_DEBUG as the test process was started with it (fatal criticals in a display suite).
// A process that shows pages takes it out of its own environment, which WebKit's page
// processes inherit (see GtkSession); the programs a test starts keep it all the same.
inline const std::optional<std::string>& givenDebug() {
    static const std::optional<std::string> given = []() -> std::optional<std::string> {
        const char* value = std::getenv("G_DEBUG");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }();
    return given;
}

// The current environment with some variables replaced (a value) or removed (nullopt),
// G_DEBUG as the test was given it.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto name = text.substr(0, text.find('='));
        if (!changes.contains(name) && name != "G_DEBUG") out.push_back(std::move(text));
    }
    if (givenDebug() && !changes.contains("G_DEBUG")) out.push_back("G_DEBUG=" + *givenDebug());
    for (const auto& [name, value] : changes)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

// A running child; killed and reaped on destruction if still running.
class ChildProcess {
public:
    // Descriptors made without close-on-exec stay open in the child under their numbers.
    // `output` collects standard output and error.
    // With `piped`, standard input and output are pipes of this object instead (see
    // write and takeLines), and `output` collects standard error only.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::optional<std::filesystem::path>& output = std::nullopt, bool piped = false) {
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (piped && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0))
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (piped) {
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            if (output)
                posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output->c_str(),
                                                 O_WRONLY | O_CREAT | O_APPEND, 0600);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            if (output) {
                posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(),
                                                 O_WRONLY | O_CREAT | O_APPEND, 0600);
                posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
            }
        }
        int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (piped) {
            close(in[0]);
            close(out[1]);
            input_ = in[1];
            output_ = out[0];
            fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
        }
        if (error != 0) throw std::runtime_error("can't start " + argv[0] + ": " + std::strerror(error));
    }
    // A child still running is asked to end, and killed when it doesn't within 2 s.
    ~ChildProcess() {
        closeInput();
        if (output_ >= 0) close(output_);
        if (waitFor(std::chrono::milliseconds(0))) return;
        kill(pid_, SIGTERM);
        if (waitFor(std::chrono::seconds(2))) return;
        kill(pid_, SIGKILL);
        int ignored;
        waitpid(pid_, &ignored, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const { kill(pid_, number); }

    // Piped children: writes to standard input; closes it (the child sees its end).
    void write(const std::string& text) const {
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(input_, text.data() + done, text.size() - done);
            if (n <= 0) throw std::runtime_error("the child's input is closed");
            done += static_cast<std::size_t>(n);
        }
    }
    void closeInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    // Piped children: the whole lines written to standard output since the last call,
    // without blocking.
    std::vector<std::string> takeLines() {
        char buffer[4096];
        for (ssize_t n; (n = read(output_, buffer, sizeof buffer)) > 0;) partial_.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1))
            lines.push_back(partial_.substr(0, end));
        return lines;
    }

    // The raw wait status once the child has ended within `timeout`; absent while it runs.
    std::optional<int> waitFor(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    int input_ = -1, output_ = -1;
    std::string partial_;
};

// Reads one line that a child writes to a pipe it was handed, within `timeout`.
inline std::string readLineFrom(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("no answer from a helper process");
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("a helper process closed its pipe without answering");
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

// Starts a helper that prints one line on the descriptor named in its arguments
// (`{fd}` stands for it) and returns the process and that line.
inline std::pair<std::unique_ptr<ChildProcess>, std::string> startAnswering(std::vector<std::string> argv,
                                                                             const std::filesystem::path& log) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    for (auto& a : argv) {
        auto at = a.find("{fd}");
        if (at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
    }
    auto child = std::make_unique<ChildProcess>(argv, environmentWith({}), log);
    close(fds[1]);
    std::string line;
    try {
        line = readLineFrom(fds[0], eventWait);
    } catch (...) {
        close(fds[0]);
        throw;
    }
    close(fds[0]);
    return {std::move(child), line};
}

// A private X server (Xvfb) and session bus, so GTK programs run the same with or
// without a desktop session, as root in CI included.
class VirtualDisplay {
public:
    // `screen` is the screen's size and depth, WIDTHxHEIGHTxDEPTH.
    explicit VirtualDisplay(const std::filesystem::path& folder, const std::string& screen = "1600x1000x24")
        : log_(folder / "xvfb.log") {
        // The display's number is chosen here, not by the server (-displayfd alone). A
        // server looking for a free number opens a number's sockets before it takes its
        // lock, and replaces the socket file there: it can take the number of a server
        // that is ending, whose last step then removes the new server's file. The new
        // server stays reachable through its abstract socket, but not from a web page's
        // sandbox, which sees only the file: the page's process fails with "cannot open
        // display". Given a number, a server takes its lock first, and a number in use
        // only ends the new server; the next try takes another.
        std::random_device seed;
        std::uniform_int_distribution<int> numbers(1000, 29999);
        for (int attempt = 1;; ++attempt) {
            try {
                auto [server, display] = startAnswering(
                    // Every web page is a process of its own with its own connections: a
                    // library of boards needs more than the default client limit.
                    // Without -noreset the server resets whenever its last client leaves, and
                    // drops every connection it has accepted but not yet set up: a program
                    // still starting (slowly, on a busy machine) when a short-lived client
                    // such as the accessibility library's look-up of its bus disconnects
                    // finds "cannot open display".
                    {"/usr/bin/Xvfb", ":" + std::to_string(numbers(seed)), "-displayfd", "{fd}", "-nolisten", "tcp",
                     "-noreset", "-maxclients", "512", "-screen", "0", screen},
                    log_);
                server_ = std::move(server);
                display_ = ":" + display;
                break;
            } catch (const std::runtime_error&) {
                if (attempt == 20) throw;
            }
        }
        auto [bus, address] = startAnswering({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                              "--address=unix:path=" + (folder / "bus").string(), "--print-address={fd}"},
                                             folder / "dbus.log");
        bus_ = std::move(bus);
        busAddress_ = address;
        live().push_back(this);
    }
    ~VirtualDisplay() { std::erase(live(), this); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& display() const { return display_; }

    // The environment for a GTK program on this display: X11 only, no accessibility bus
    // or settings daemon to wait for.
    std::vector<std::string> environment() const {
        return environmentWith({{"DISPLAY", display_},
                                {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                {"GDK_BACKEND", "x11"},
                                {"GTK_A11Y", "none"},
                                {"NO_AT_BRIDGE", "1"},
                                {"GSETTINGS_BACKEND", "memory"},
                                {"WAYLAND_DISPLAY", std::nullopt}});
    }

    // The same with the accessibility bus (started on this session bus when first
    // asked for), so a screen reader, or a test, can read the program's widgets.
    std::vector<std::string> accessibleEnvironment() const {
        std::vector<std::string> out;
        for (const auto& entry : environment())
            if (entry.rfind("GTK_A11Y=", 0) != 0 && entry.rfind("NO_AT_BRIDGE=", 0) != 0) out.push_back(entry);
        return out;
    }

    // What a failure needs to know about the display: whether its server still runs,
    // whether its sockets take a connection now, and the server's log (its folder goes
    // with the test).
    std::string state() const {
        std::ostringstream out;
        out << "display " << display_ << ", Xvfb pid " << server_->pid() << ": ";
        if (auto status = server_->waitFor(std::chrono::milliseconds(0)))
            out << (WIFSIGNALED(*status) ? "killed by signal " + std::to_string(WTERMSIG(*status))
                                         : "ended with status " + std::to_string(WEXITSTATUS(*status)));
        else
            out << "running";
        auto number = display_.substr(1);
        out << "; abstract socket: " << connects("@/tmp/.X11-unix/X" + number)
            << "; socket file: " << connects("/tmp/.X11-unix/X" + number) << "\nXvfb log:\n";
        std::ifstream log(log_);
        out << log.rdbuf();
        return out.str();
    }

    // The state of every display this process has open, for a failure's message.
    static std::string states() {
        std::string out;
        for (const auto* display : live()) out += display->state() + "\n";
        return out;
    }

private:
    static std::vector<const VirtualDisplay*>& live() {
        static std::vector<const VirtualDisplay*> displays;
        return displays;
    }

    // Whether a Unix socket (abstract when it starts with @) takes a connection.
    static std::string connects(std::string path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return "name too long";
        std::copy(path.begin(), path.end(), address.sun_path);
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        if (path.front() == '@') address.sun_path[0] = '\0';
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::strerror(errno);
        std::string result =
            connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ? "connects" : std::strerror(errno);
        close(fd);
        return result;
    }

    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> server_, bus_;
    std::string display_, busAddress_;
};

}  // namespace lumbra::test
