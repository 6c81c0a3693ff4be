#pragma once

// Shared helpers for the test suites: temp folders, an isolated HOME and data folder,
// and running the GLib main loop until something happens.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

namespace lumbra::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumbra-test-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(buffer.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A temp HOME with its own XDG_DATA_HOME and XDG_CONFIG_HOME, and Claude Code's folder
// in it, so no test touches the person's files or another test's.
class IsolatedHome {
public:
    IsolatedHome()
        : home_("HOME", dir_.path().string()),
          data_("XDG_DATA_HOME", (dir_.path() / ".local/share").string()),
          config_("XDG_CONFIG_HOME", (dir_.path() / ".config").string()),
          claudeConfig_("CLAUDE_CONFIG_DIR", std::nullopt) {}

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path dataHome() const { return dir_.path() / ".local/share"; }

private:
    TempDir dir_;
    ScopedEnv home_, data_, config_, claudeConfig_;
};

// CTest ends a test that runs longer than this (tests/CMakeLists.txt gives both).
inline constexpr std::chrono::seconds testLimit{LUMBRA_TEST_LIMIT_SECONDS};

// The bound of a wait for something that is bound to happen: a child's start, answer or
// exit, a page, a peer's line, a render. It costs nothing when the event comes sooner,
// so it is bounded by what a test can afford, not by a guess of how slow a machine may
// be (a machine busy with other work, sanitizers on, can take minutes over a page or a
// child): half of CTest's limit, so a wait that fails still says so before CTest ends
// the test without a word.
inline constexpr std::chrono::milliseconds eventWait = testLimit / 2;

// A grace that no test waits out, for tests that check what a child or a peer does by
// itself within a grace (ends, answers): it has to be longer than `eventWait`, so a
// slow start on a loaded machine never runs into it, and the passing case ends without
// waiting for it.
inline constexpr std::chrono::milliseconds longGrace = std::chrono::minutes(10);
static_assert(longGrace > eventWait, "a grace no test waits out outlasts every wait for an event");

// Iterates the default main context until `done` holds or `timeout` passes; returns
// whether `done` held. Tests wait on events this way instead of sleeping.
inline bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = eventWait) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    GMainContext* context = g_main_context_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wake at least every 10 ms so the deadline is honoured even when nothing happens.
        bool fired = false;
        guint tick = g_timeout_add(
            10, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &fired);
        g_main_context_iteration(context, TRUE);
        if (!fired) g_source_remove(tick);
    }
    return true;
}

// A whole file's bytes; empty when it can't be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}
// Writes a file, making its missing folders first.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// `count` zeros separated by commas: as many JSON values inside an array, in few bytes.
inline std::string zeros(std::size_t count) {
    std::string out;
    out.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) out += i ? ",0" : "0";
    return out;
}

// Paths of the programs this build made.
inline std::filesystem::path buildPath(const std::string& relative) {
    return std::filesystem::path(LUMBRA_BUILD_DIR) / relative;
}
inline std::filesystem::path fixturePath(const std::string& name) {
    return std::filesystem::path(LUMBRA_FIXTURES) / name;
}

}  // namespace lumbra::test
