#pragma once

#include <string>

namespace lumbra {

// One tab of a project's toolbox: a canvas or a plan (by name), the browser or the library.
struct ToolboxTab {
    enum class Kind { canvas, plan, browser, library };

    Kind kind = Kind::library;
    std::string name;  // the canvas's folder name or the plan's file name; empty otherwise

    static ToolboxTab canvas(std::string name) { return {Kind::canvas, std::move(name)}; }
    static ToolboxTab plan(std::string name) { return {Kind::plan, std::move(name)}; }
    static ToolboxTab browser() { return {Kind::browser, {}}; }
    static ToolboxTab library() { return {Kind::library, {}}; }

    friend bool operator==(const ToolboxTab&, const ToolboxTab&) = default;
};

}  // namespace lumbra
