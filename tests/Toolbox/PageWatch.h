#pragma once

// Counts web pages as they come and go: every page looked at is watched until GObject
// finalizes it, so what is counted alive is a page that really still exists, wherever a
// reference to it is held.

#include <glib-object.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lumbra::test {

class PageWatch {
public:
    PageWatch() = default;
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;
    ~PageWatch() {
        for (auto& slot : slots_)
            if (*slot) g_object_remove_weak_pointer(G_OBJECT(*slot), slot.get());
    }

    // Watches `page` (a GObject) from now on; null or one watched and still alive is passed
    // over. A page gone lets go of its address, so a new page made there is watched too.
    void look(gpointer page) {
        if (!page || std::any_of(slots_.begin(), slots_.end(), [page](const auto& slot) { return *slot == page; }))
            return;
        slots_.push_back(std::make_unique<gpointer>(page));
        g_object_add_weak_pointer(G_OBJECT(page), slots_.back().get());
    }
    // Pages watched so far, and how many of them still exist.
    int made() const { return int(slots_.size()); }
    int alive() const {
        return int(std::count_if(slots_.begin(), slots_.end(), [](const auto& slot) { return *slot != nullptr; }));
    }

private:
    // Each page's address until GObject finalizes it, then null.
    std::vector<std::unique_ptr<gpointer>> slots_;
};

}  // namespace lumbra::test
