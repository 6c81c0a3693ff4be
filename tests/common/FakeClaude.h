#pragma once

// Drives tools/fake-claude: writes its script, points the environment at it, and reads
// back the record it keeps of its arguments, environment and standard input.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/JSONValue.h"
#include "common/TestSupport.h"

namespace lumbra::test {

// Places `program` where the locator looks first: ~/.local/bin/claude of `home`.
inline void installClaude(const std::filesystem::path& home, const std::filesystem::path& program) {
    std::filesystem::create_directories(home / ".local/bin");
    std::filesystem::create_symlink(program, home / ".local/bin/claude");
}

class FakeClaude {
public:
    FakeClaude()
        : scriptEnv_("FAKE_CLAUDE_SCRIPT", (dir_ / "script").string()),
          logEnv_("FAKE_CLAUDE_LOG", (dir_ / "log.jsonl").string()) {
        script("echo");
    }

    static std::filesystem::path executable() { return buildPath("tools/fake-claude/fake-claude"); }

    // Replaces the script played by the next start (see tools/fake-claude/README.md).
    void script(const std::string& text) const { std::ofstream(dir_ / "script") << text; }

    // Every record of every run so far, in order.
    std::vector<JSONValue> records() const {
        std::vector<JSONValue> out;
        std::ifstream file(dir_ / "log.jsonl");
        for (std::string line; std::getline(file, line);)
            if (auto value = JSONValue::parse(line)) out.push_back(*value);
        return out;
    }
    // The first record of the `run`-th start: argv, cwd, env and pid.
    JSONValue header(std::size_t run = 0) const {
        for (const auto& record : records())
            if (!record["argv"].isNull() && run-- == 0) return record;
        return {};
    }
    std::vector<std::string> stdinLines() const {
        std::vector<std::string> out;
        for (const auto& record : records())
            if (auto* line = record["stdin"].stringIf()) out.push_back(*line);
        return out;
    }
    bool isHanging() const {
        for (const auto& record : records())
            if (record["hanging"].boolean() == true) return true;
        return false;
    }
    bool sawSIGTERM() const {
        for (const auto& record : records())
            if (record["signal"].string() == "SIGTERM") return true;
        return false;
    }

private:
    TempDir dir_;
    ScopedEnv scriptEnv_, logEnv_;
};

}  // namespace lumbra::test
