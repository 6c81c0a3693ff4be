#pragma once

// tools/stand-in-relay in a process of its own: its address, its fault switches and the
// record of everything it carried.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Remote/RelayAccess.h"
#include "Support/JSONValue.h"
#include "common/ChildProcess.h"
#include "common/TestSupport.h"

namespace lumbra::test {

class StandInRelay {
public:
    enum class Transport { plain, tls };

    // With TLS, under a certificate of its own made for this relay, which only a client
    // told to trust `certificateFile()` takes.
    explicit StandInRelay(Transport transport = Transport::plain)
        : process_(arguments(transport), environmentWith({}), dir_ / "stderr.log", true) {
        auto first = nextLine();
        if (!first) throw std::runtime_error("the stand-in relay didn't start");
        address_ = *first;
    }

    // "ws://127.0.0.1:PORT", or "wss://…" with TLS.
    const std::string& address() const { return address_; }
    std::filesystem::path certificateFile() const { return dir_ / "certificate.pem"; }

    // Carries out one fault switch (see tools/stand-in-relay/README.md), the main loop
    // running meanwhile; true once the relay answered "ok".
    bool command(const std::string& line) {
        process_.write(line + "\n");
        auto answer = nextLine();
        EXPECT_EQ(answer, "ok") << line;
        return answer == "ok";
    }

    // The relay reading nothing, its connections open, until `resume` or the end of
    // this value, whichever comes first.
    class Stall {
    public:
        explicit Stall(StandInRelay& relay) : relay_(&relay) { relay.command("stall"); }
        Stall(const Stall&) = delete;
        Stall& operator=(const Stall&) = delete;
        ~Stall() { resume(); }
        void resume() {
            if (auto* relay = std::exchange(relay_, nullptr)) relay->command("resume");
        }

    private:
        StandInRelay* relay_;
    };
    Stall stall() { return Stall(*this); }

    // Every entry of the record so far.
    std::vector<JSONValue> record() const {
        std::vector<JSONValue> out;
        std::ifstream file(dir_ / "record.jsonl");
        for (std::string line; std::getline(file, line);)
            if (auto value = JSONValue::parse(line)) out.push_back(*value);
        return out;
    }
    // The record's raw text: what a reader of the relay's traffic could see.
    std::string recordText() const { return readFile(dir_ / "record.jsonl"); }

    // The entries with `event` equal to `name`.
    std::vector<JSONValue> events(std::string_view name) const {
        std::vector<JSONValue> out;
        for (auto& entry : record())
            if (entry["event"].stringIf() && *entry["event"].stringIf() == name) out.push_back(std::move(entry));
        return out;
    }
    // The messages a computer sent the relay, of one "type", parsed.
    std::vector<JSONValue> fromMac(std::string_view type) const {
        std::vector<JSONValue> out;
        for (const auto& entry : record()) {
            if (entry["from"].string() != "mac") continue;
            auto message = JSONValue::parse(entry["text"].string().value_or(""));
            if (message && (*message)["type"].string() == type) out.push_back(*message);
        }
        return out;
    }
    // The texts a phone sent the relay on connection `conn`.
    std::vector<std::string> fromPhone(std::string_view conn) const {
        std::vector<std::string> out;
        for (const auto& entry : record())
            if (entry["from"].string() == "phone" && entry["conn"].string() == conn) out.push_back(*entry["text"].string());
        return out;
    }
    // The access list of the computer's last "register" or "update".
    std::vector<std::string> accessList() const {
        std::vector<std::string> out;
        for (const auto& entry : record()) {
            if (entry["from"].string() != "mac") continue;
            auto message = JSONValue::parse(entry["text"].string().value_or(""));
            auto type = message ? (*message)["type"].string() : std::nullopt;
            if (type != "register" && type != "update") continue;
            out.clear();
            if (auto* list = (*message)["access"].array())
                for (const auto& digest : *list) out.push_back(digest.string().value_or(""));
        }
        return out;
    }

    // Whether the computer's access list holds the code of `secret`: the
    // relay then admits a phone that presents it.
    bool waitForAccess(const std::string& secret) {
        std::string digest = RelayAccess::hash(RelayAccess::code(secret));
        return runLoopUntil([&] {
            auto list = accessList();
            return std::find(list.begin(), list.end(), digest) != list.end();
        });
    }

private:
    TempDir dir_;
    ChildProcess process_;

    std::vector<std::string> arguments(Transport transport) const {
        std::vector<std::string> argv{buildPath("tools/stand-in-relay/stand-in-relay").string(), "--record",
                                      (dir_ / "record.jsonl").string()};
        if (transport == Transport::plain) return argv;
        const auto key = dir_ / "key.pem";
        const std::string made = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                 "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key.string() + "' -out '" + certificateFile().string() + "' 2>/dev/null";
        if (std::system(made.c_str()) != 0) throw std::runtime_error("openssl didn't make the relay's certificate");
        argv.insert(argv.end(), {"--tls", certificateFile().string(), key.string()});
        return argv;
    }
    std::string address_;
    std::vector<std::string> lines_;

    std::optional<std::string> nextLine(std::chrono::milliseconds timeout = eventWait) {
        runLoopUntil(
            [&] {
                for (auto& line : process_.takeLines()) lines_.push_back(std::move(line));
                return !lines_.empty();
            },
            timeout);
        if (lines_.empty()) return std::nullopt;
        std::string line = std::move(lines_.front());
        lines_.erase(lines_.begin());
        return line;
    }
};

}  // namespace lumbra::test
