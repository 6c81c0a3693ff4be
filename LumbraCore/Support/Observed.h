#pragma once

#include <utility>

#include <sigc++/signal.h>

namespace lumbra {

// One observed field of a model: views read it and connect to `changed` to redraw.
// Setting an equal value stores it silently; a different value, or any in-place change,
// is announced once it is stored.
template <typename T>
class Observed {
public:
    Observed() = default;
    explicit Observed(T value) : value_(std::move(value)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Gives whether the value changed (and was announced).
    bool set(T value) {
        if (value == value_) return false;
        value_ = std::move(value);
        changed.emit();
        return true;
    }

    // Edits the value in place; always announced.
    template <typename Edit>
    void change(Edit&& edit) {
        std::forward<Edit>(edit)(value_);
        changed.emit();
    }

    sigc::signal<void()> changed;

private:
    T value_{};
};

}  // namespace lumbra
