#pragma once

// An app model in an isolated home with a display, for views shown in a window of
// their own (`window`, destroyed after the test).

#include <gtest/gtest.h>

#include "App/ModelFixture.h"
#include "ChatScreen/WidgetSupport.h"

namespace lumbra::test {

class ModelOnScreen : public ::testing::Test, protected ModelFixture {
protected:
    void SetUp() override {
        // GLib reads the cache folder once per process; WebKit's web processes keep
        // using it, so it must outlive every test's home.
        static TempDir cache;
        static ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().string());
        GtkSession::get();
        start();
    }
    void TearDown() override {
        if (window) window->destroy();
        delete window;
    }

    Gtk::Window* window = nullptr;
};

}  // namespace lumbra::test
