// fake-claude: a scripted stand-in for `claude -p --input-format stream-json
// --output-format stream-json ...`, so that tests drive whole chats with a real child
// process.
//
// Environment:
//   FAKE_CLAUDE_SCRIPT  the script file to play (absent: the script is just `echo`)
//   FAKE_CLAUDE_LOG     a file to append a record of this run to, one JSON object a line:
//                       first {"argv":[...],"cwd":...,"env":{...},"pid":N}, then
//                       {"stdin":LINE} for every line read, {"eof":true} at the end of
//                       standard input, {"signal":"SIGTERM"} when asked to terminate,
//                       {"hanging":true} once `hang` ignores SIGTERM.
//
// Whatever the script does, every standard-input line is logged when it is read; a
// control request read ("initialize", "interrupt", "set_permission_mode", ...) is
// answered at once with a success control response, and "set_permission_mode" changes
// the mode that `init` reports. Every user message read and every `reply` is appended
// to the session's transcript where Claude Code keeps it: ~/.claude/projects (or
// $CLAUDE_CONFIG_DIR/projects), a folder named after the real cwd (see
// `projectFolderName`), <session id>.jsonl. With --resume, the session's transcript is
// looked for in every project folder, and without one the run ends at once as Claude
// Code's does: an error result naming the session in "errors", and exit status 1.
//
// The script: one command a line; blank lines and lines starting with "#" are skipped.
// In every argument {{session_id}}, {{cwd}} and {{permission_mode}} are replaced.
//   init                  print the system init line (session id, cwd, permission mode)
//   print LINE            print LINE as it stands
//   print-repeat N LINE   print LINE N times, as fast as the pipe takes them
//   print-long N          print one line of N letters "x" (no JSON)
//   reply TEXT            print an assistant message with one text block TEXT
//   result [TEXT]         print a successful turn result (with TEXT as its result)
//   result-error TEXT     print a failed turn result
//   stderr TEXT           write TEXT and a line feed to standard error
//   stderr-repeat N TEXT  the same N times
//   flood LINE            print LINE to standard output and to standard error over and
//                         over, as fast as the pipes take it, until the end of standard
//                         input (what it reads meanwhile is dropped); then exit with 0
//   wait PATTERN          read standard input until a line matches PATTERN (a PCRE)
//   await-response ID     read standard input until a control response to request ID
//   sleep MS              sleep MS milliseconds
//   transcript LINE       append LINE to the transcript
//   echo                  until the end of standard input: answer each user message
//                         with `reply` of its text and `result`
//   exit CODE             exit at once with CODE
//   hang                  ignore SIGTERM and the end of input; never exit
// After the last command the program reads standard input to its end and exits with 0,
// like Claude Code when its input is closed. The end of input reached while waiting
// exits with 0 as well.

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Support/JSONValue.h"

extern char** environ;

using lumbra::JSONValue;

namespace {

int logFD = -1;
std::string sessionID;
std::string cwd;
std::string permissionMode = "default";
std::filesystem::path transcriptFile;
bool resuming = false;
int messageCount = 0;

void appendLine(int fd, const std::string& line) {
    if (fd < 0) return;
    std::string out = line + "\n";
    [[maybe_unused]] auto written = ::write(fd, out.data(), out.size());
}

void log(const JSONValue& record) { appendLine(logFD, record.line()); }

void onSIGTERM(int) {
    static const char record[] = "{\"signal\":\"SIGTERM\"}\n";
    if (logFD >= 0) [[maybe_unused]] auto written = ::write(logFD, record, sizeof record - 1);
    _exit(143);
}

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void addToTranscript(const std::string& line) {
    if (transcriptFile.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(transcriptFile.parent_path(), ignored);
    std::ofstream(transcriptFile, std::ios::app) << line << '\n';
}

// Claude Code's folder name for a project, as its JavaScript makes it: the path's
// UTF-16 code units, each one that is no ASCII letter or digit replaced by "-"; past 200
// units, the first 200, "-" and the path's Java-style string hash in base 36.
std::string projectFolderName(const std::string& path) {
    glong count = 0;
    gunichar2* units = g_utf8_to_utf16(path.c_str(), static_cast<glong>(path.size()), nullptr, &count, nullptr);
    std::string name;
    std::int32_t hash = 0;
    for (glong i = 0; i < count; ++i) {
        name += units[i] < 128 && g_ascii_isalnum(static_cast<char>(units[i])) ? static_cast<char>(units[i]) : '-';
        hash = static_cast<std::int32_t>(static_cast<std::uint32_t>(hash) * 31u + units[i]);
    }
    g_free(units);
    if (name.size() <= 200) return name;
    std::int64_t value = hash < 0 ? -static_cast<std::int64_t>(hash) : hash;
    std::string base36;
    for (; value > 0 || base36.empty(); value /= 36) base36 = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36] + base36;
    return name.substr(0, 200) + "-" + base36;
}

// Where Claude Code keeps its session files: $CLAUDE_CONFIG_DIR/projects, else
// ~/.claude/projects.
std::filesystem::path projectsFolder() {
    if (const char* config = std::getenv("CLAUDE_CONFIG_DIR"); config && *config)
        return std::filesystem::path(config) / "projects";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".claude/projects";
}

// A resumed session is found in whichever project folder holds it, as Claude Code does.
std::filesystem::path existingTranscript(const std::filesystem::path& named) {
    if (std::filesystem::exists(named)) return named;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(projectsFolder(), error))
        if (std::filesystem::exists(entry.path() / named.filename())) return entry.path() / named.filename();
    return {};
}

std::string substitute(std::string text) {
    const std::pair<std::string, std::string> names[] = {
        {"{{session_id}}", sessionID}, {"{{cwd}}", cwd}, {"{{permission_mode}}", permissionMode}};
    for (const auto& [name, value] : names)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    return text;
}

void reply(const std::string& text) {
    ++messageCount;
    JSONValue line = JSONValue::object(
        {{"type", "assistant"},
         {"session_id", sessionID},
         {"message", JSONValue::object({{"id", "msg_fake_" + std::to_string(messageCount)},
                                        {"role", "assistant"},
                                        {"content", JSONValue::array({JSONValue::object(
                                                        {{"type", "text"}, {"text", text}})})}})}});
    print(line.line());
    addToTranscript(line.line());
}

void result(bool isError, const std::string& text) {
    JSONValue::Object members = {{"type", "result"},
                                 {"subtype", isError ? "error_during_execution" : "success"},
                                 {"is_error", isError},
                                 {"duration_ms", 1},
                                 {"session_id", sessionID}};
    if (!text.empty()) members["result"] = text;
    print(JSONValue(std::move(members)).line());
}

// Reads one standard-input line, logs it and does what Claude Code would do with it.
// Gives nothing at the end of input.
std::optional<JSONValue> readInput(std::string& raw) {
    if (!std::getline(std::cin, raw)) {
        log(JSONValue::object({{"eof", true}}));
        return std::nullopt;
    }
    log(JSONValue::object({{"stdin", raw}}));
    JSONValue value = JSONValue::parse(raw).value_or(JSONValue());
    if (value["type"].string() == "control_request") {
        const JSONValue& request = value["request"];
        if (request["subtype"].string() == "set_permission_mode")
            permissionMode = request["mode"].string().value_or(permissionMode);
        print(JSONValue::object({{"type", "control_response"},
                                 {"response", JSONValue::object({{"subtype", "success"},
                                                                 {"request_id", value["request_id"]},
                                                                 {"response", JSONValue::Object{}}})}})
                  .line());
    } else if (value["type"].string() == "user") {
        addToTranscript(JSONValue::object({{"type", "user"},
                                           {"isSidechain", false},
                                           {"sessionId", sessionID},
                                           {"message", value["message"]}})
                            .line());
    }
    return value;
}

// Reads until `matches` holds for a line; exits with 0 at the end of input.
void readUntil(const std::function<bool(const std::string&, const JSONValue&)>& matches) {
    std::string raw;
    while (auto value = readInput(raw))
        if (matches(raw, *value)) return;
    std::exit(0);
}

// Writes all of `text` to `fd`; exits when the reader has gone.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) std::exit(0);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void flood(const std::string& line) {
    std::string batch;
    for (int i = 0; i < 64; ++i) batch += line + '\n';
    std::fflush(stdout);
    while (true) {
        writeAll(STDOUT_FILENO, batch);
        writeAll(STDERR_FILENO, batch);
        // Input is only looked at between batches, never waited for.
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0) continue;
        std::array<char, 65536> dropped;
        if (::read(STDIN_FILENO, dropped.data(), dropped.size()) <= 0) {
            log(JSONValue::object({{"eof", true}}));
            std::exit(0);
        }
    }
}

void hang() {
    ::signal(SIGTERM, SIG_IGN);
    log(JSONValue::object({{"hanging", true}}));
    while (true) ::pause();
}

void run(const std::string& command, const std::string& argument) {
    if (command == "init") {
        print(JSONValue::object({{"type", "system"},
                                 {"subtype", "init"},
                                 {"session_id", sessionID},
                                 {"cwd", cwd},
                                 {"model", "fake"},
                                 {"permissionMode", permissionMode}})
                  .line());
    } else if (command == "print") {
        print(argument);
    } else if (command == "print-repeat") {
        auto space = argument.find(' ');
        long count = std::strtol(argument.c_str(), nullptr, 10);
        std::string line = (space == std::string::npos ? "" : argument.substr(space + 1)) + "\n";
        for (long i = 0; i < count; ++i) std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    } else if (command == "print-long") {
        std::string chunk(1 << 20, 'x');
        for (long left = std::strtol(argument.c_str(), nullptr, 10); left > 0; left -= static_cast<long>(chunk.size()))
            std::fwrite(chunk.data(), 1, std::min<std::size_t>(chunk.size(), static_cast<std::size_t>(left)), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    } else if (command == "reply") {
        reply(argument);
    } else if (command == "result" || command == "result-error") {
        result(command == "result-error", argument);
    } else if (command == "stderr") {
        appendLine(STDERR_FILENO, argument);
    } else if (command == "stderr-repeat") {
        auto space = argument.find(' ');
        long count = std::strtol(argument.c_str(), nullptr, 10);
        std::string text = space == std::string::npos ? "" : argument.substr(space + 1);
        for (long i = 0; i < count; ++i) appendLine(STDERR_FILENO, text);
    } else if (command == "flood") {
        flood(argument);
    } else if (command == "wait") {
        GError* error = nullptr;
        GRegex* pattern = g_regex_new(argument.c_str(), G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, &error);
        if (!pattern) {
            std::fprintf(stderr, "fake-claude: bad pattern %s: %s\n", argument.c_str(), error->message);
            std::exit(2);
        }
        readUntil([&](const std::string& raw, const JSONValue&) {
            return g_regex_match(pattern, raw.c_str(), G_REGEX_MATCH_DEFAULT, nullptr);
        });
        g_regex_unref(pattern);
    } else if (command == "await-response") {
        readUntil([&](const std::string&, const JSONValue& value) {
            return value["type"].string() == "control_response" &&
                   value["response"]["request_id"].string() == argument;
        });
    } else if (command == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(argument.c_str(), nullptr, 10)));
    } else if (command == "wait-file") {
        // A test lets the script go on once it has seen what it waits for.
        while (!std::filesystem::exists(argument)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (command == "write-file") {
        // As Claude Code's Write tool does: the folders made, the file replaced. "\n" in
        // the text is a line feed.
        auto space = argument.find(' ');
        std::filesystem::path path = argument.substr(0, space);
        std::string text = space == std::string::npos ? "" : argument.substr(space + 1);
        for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1)) text.replace(at, 2, "\n");
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    } else if (command == "transcript") {
        addToTranscript(argument);
    } else if (command == "echo") {
        std::string raw;
        while (auto value = readInput(raw)) {
            if (auto text = (*value)["message"]["content"].string(); (*value)["type"].string() == "user" && text) {
                reply(*text);
                result(false, *text);
            }
        }
        std::exit(0);
    } else if (command == "exit") {
        std::exit(static_cast<int>(std::strtol(argument.c_str(), nullptr, 10)));
    } else if (command == "hang") {
        hang();
    } else {
        std::fprintf(stderr, "fake-claude: unknown command %s\n", command.c_str());
        std::exit(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("FAKE_CLAUDE_LOG"); path && *path)
        logFD = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ::signal(SIGTERM, onSIGTERM);

    std::error_code error;
    cwd = std::filesystem::current_path(error).string();
    JSONValue::Array arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
        std::string_view flag = argv[i];
        if (i + 1 < argc && (flag == "--session-id" || flag == "--resume")) sessionID = argv[i + 1];
        if (i + 1 < argc && flag == "--resume") resuming = true;
        if (i + 1 < argc && flag == "--permission-mode") permissionMode = argv[i + 1];
    }
    JSONValue::Object environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string pair = *entry;
        auto equals = pair.find('=');
        if (equals != std::string::npos) environment[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    log(JSONValue::object({{"argv", JSONValue(std::move(arguments))},
                           {"cwd", cwd},
                           {"env", JSONValue(std::move(environment))},
                           {"pid", static_cast<std::int64_t>(::getpid())}}));

    if (!sessionID.empty()) {
        auto real = std::filesystem::canonical(cwd, error);
        transcriptFile = projectsFolder() / projectFolderName(error ? cwd : real.string()) / (sessionID + ".jsonl");
    }
    if (resuming) {
        transcriptFile = existingTranscript(transcriptFile);
        if (transcriptFile.empty()) {
            // Claude Code's answer to a session it has no transcript of.
            std::string message = "No conversation found with session ID: " + sessionID;
            print(JSONValue::object({{"type", "result"},
                                     {"subtype", "error_during_execution"},
                                     {"is_error", true},
                                     {"session_id", sessionID},
                                     {"errors", JSONValue::array({message})}})
                      .line());
            appendLine(STDERR_FILENO, message);
            return 1;
        }
    }

    std::vector<std::string> script = {"echo"};
    if (const char* path = std::getenv("FAKE_CLAUDE_SCRIPT"); path && *path) {
        std::ifstream file(path);
        if (!file) {
            std::fprintf(stderr, "fake-claude: can't read the script %s\n", path);
            return 2;
        }
        script.clear();
        for (std::string line; std::getline(file, line);) script.push_back(line);
    }
    for (const auto& line : script) {
        if (line.empty() || line[0] == '#') continue;
        auto space = line.find(' ');
        std::string command = line.substr(0, space);
        std::string argument = space == std::string::npos ? "" : substitute(line.substr(space + 1));
        run(command, argument);
    }
    std::string raw;
    while (readInput(raw)) {
    }
    return 0;
}
