#pragma once

#include <glib.h>

#include <memory>

namespace lumbra {

// Frees what GLib handed over for the caller to g_free.
struct GLibFree {
    void operator()(void* pointer) const { g_free(pointer); }
};

// A string or block GLib allocated, freed with g_free when it goes.
template <typename T>
using GLibPointer = std::unique_ptr<T, GLibFree>;

// Takes `pointer` (which may be null) into a GLibPointer.
template <typename T>
GLibPointer<T> owned(T* pointer) {
    return GLibPointer<T>(pointer);
}

}  // namespace lumbra
