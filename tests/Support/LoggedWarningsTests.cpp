#include "common/LoggedWarnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbra::test {
namespace {

void warn(const char* domain, const char* message) {
    g_log_structured(domain, G_LOG_LEVEL_WARNING, "MESSAGE", "%s", message);
}

// The display tests' watch of the toolkit's warnings: it takes those of the toolkit's
// domains only, and a watch made inside another leaves the outer one watching.
TEST(LoggedWarnings, NestedWatchesEachSeeTheToolkitsWarningsOfTheirOwnLife) {
    LoggedWarnings outer;
    warn("Gtk", "one");
    warn("Lumbra", "not the toolkit's");
    {
        LoggedWarnings inner;
        warn("Gdk", "two");
        warn("Adwaita", "three");
        warn("GLib-GObject", "four");
        warn("GLib-GIO", "not the toolkit's either");
        EXPECT_EQ(inner.take(), (std::vector<std::string>{"Gdk: two", "Adwaita: three", "GLib-GObject: four"}));
    }
    warn("Gtk", "five");
    EXPECT_EQ(outer.take(), (std::vector<std::string>{"Gtk: one", "Gdk: two", "Adwaita: three", "GLib-GObject: four",
                                                      "Gtk: five"}));
    EXPECT_EQ(outer.take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace lumbra::test
