#pragma once

// Every kind of change a library rescan must see, made on disk in a project one after
// the other, each showing in the library: canvases, boards and plans made, renamed,
// changed and deleted, some changes keeping the file's size and even its modification
// time. Each works on what the ones before it left.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Chat/ProjectFolder.h"
#include "common/TestSupport.h"

namespace lumbra::test {

struct LibraryChange {
    std::string name;
    std::function<void(const ProjectFolder&)> make;
};

// A board of `size` ("1280x800": always eight characters, so rewrites keep the size).
inline std::string boardOfSize(const std::string& size) {
    return "<!doctype html><meta name=\"board\" content=\"" + size + "\"><h1>Home</h1>";
}

// What stays as it is throughout: a canvas with a board, and a plan.
inline void libraryBeforeChanges(const ProjectFolder& project) {
    writeFile(project.canvases() / "Settled" / "R1A Start.html", boardOfSize("1280x800"));
    writeFile(project.plans() / "settled.md", "# Plan: Stay\n");
}

inline std::vector<LibraryChange> libraryChanges() {
    namespace fs = std::filesystem;
    auto board = [](const ProjectFolder& p) { return p.canvases() / "Cart" / "R1A Home.html"; };
    return {
        {"canvas made", [](const ProjectFolder& p) { fs::create_directories(p.canvases() / "Cart"); }},
        {"board made", [=](const ProjectFolder& p) { writeFile(board(p), boardOfSize("1280x800")); }},
        {"board rewritten in place, same size", [=](const ProjectFolder& p) { writeFile(board(p), boardOfSize("1440x900")); }},
        {"board rewritten, same size, modification time put back",
         [=](const ProjectFolder& p) {
             auto before = fs::last_write_time(board(p));
             writeFile(board(p), boardOfSize("1024x768"));
             fs::last_write_time(board(p), before);
         }},
        {"board replaced by a new file",
         [=](const ProjectFolder& p) {
             auto fresh = board(p).parent_path() / ".new";
             writeFile(fresh, boardOfSize("1600x900"));
             fs::rename(fresh, board(p));
         }},
        {"board renamed",
         [=](const ProjectFolder& p) { fs::rename(board(p), board(p).parent_path() / "R2A Home.html"); }},
        {"board deleted", [](const ProjectFolder& p) { fs::remove(p.canvases() / "Cart" / "R2A Home.html"); }},
        {"canvas renamed", [](const ProjectFolder& p) { fs::rename(p.canvases() / "Cart", p.canvases() / "Checkout"); }},
        {"canvas deleted", [](const ProjectFolder& p) { fs::remove_all(p.canvases() / "Checkout"); }},
        {"plan made", [](const ProjectFolder& p) { writeFile(p.plans() / "launch.md", "# Plan: Launch\n"); }},
        {"plan rewritten in place, same size",
         [](const ProjectFolder& p) { writeFile(p.plans() / "launch.md", "# Plan: Landed\n"); }},
        {"plan renamed", [](const ProjectFolder& p) { fs::rename(p.plans() / "launch.md", p.plans() / "landed.md"); }},
        {"plan deleted", [](const ProjectFolder& p) { fs::remove(p.plans() / "landed.md"); }},
    };
}

}  // namespace lumbra::test
