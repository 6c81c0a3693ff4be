#pragma once

// The warnings and criticals the toolkit (GTK, GDK, Adwaita, GObject) logs while a
// `LoggedWarnings` lives. GTK logs through the structured log, which calls the program's
// one writer and no handler set with `g_log_set_handler`, so they are taken at the
// writer: the first watch installs one for the rest of the program that writes every
// message as GLib would and hands the toolkit's warnings to every watch alive (watches
// nest: each sees what is logged in its own life).

#include <glib.h>

#include <mutex>
#include <string>
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace lumbra::test {

class LoggedWarnings {
public:
    LoggedWarnings() {
        static std::once_flag installed;
        std::call_once(installed, [] { g_log_set_writer_func(&LoggedWarnings::write, nullptr, nullptr); });
        std::lock_guard lock(mutex());
        watching().push_back(this);
    }
    ~LoggedWarnings() {
        std::lock_guard lock(mutex());
        std::erase(watching(), this);
    }
    LoggedWarnings(const LoggedWarnings&) = delete;
    LoggedWarnings& operator=(const LoggedWarnings&) = delete;

    // Those logged since the last call, each as "DOMAIN: message".
    std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        return std::exchange(seen_, {});
    }

private:
    std::vector<std::string> seen_;

    // Any thread may log.
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    // Never destroyed: a thread may log while the program's statics are.
    static std::vector<LoggedWarnings*>& watching() {
        static auto* watches = new std::vector<LoggedWarnings*>();
        return *watches;
    }

    // The log domains of the toolkit's libraries.
    static bool isToolkit(std::string_view domain) {
        static constexpr std::array<std::string_view, 4> domains = {"Gtk", "Gdk", "Adwaita", "GLib-GObject"};
        return std::find(domains.begin(), domains.end(), domain) != domains.end();
    }

    static GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            std::string domain, message;
            for (gsize i = 0; i < count; ++i) {
                std::string_view key = fields[i].key;
                auto* value = static_cast<const char*>(fields[i].value);
                if (!value || fields[i].length > 0) continue;  // only the text fields GLib ends with NUL
                if (key == "GLIB_DOMAIN") domain = value;
                if (key == "MESSAGE") message = value;
            }
            if (isToolkit(domain)) {
                std::lock_guard lock(mutex());
                for (auto* watch : watching()) watch->seen_.push_back(domain + ": " + message);
            }
        }
        return g_log_writer_default(level, fields, count, data);
    }
};

}  // namespace lumbra::test
