#pragma once

// `lumbra --scene NAME [--appearance light|dark] [--screenshot FILE]`: shows one scene
// in a process of its own (not the running app), the desktop's appearance forced to
// light or dark; with --screenshot it saves the window as PNG once it has painted and
// quits. `lumbra --list-scenes` prints the scene names, one a line.

namespace lumbra::SceneRunner {

// Whether the command line asks for a scene or the list of scenes.
bool wants(int argc, char* argv[]);

// Runs it; returns the process's exit status (2 for a bad command line).
int run(int argc, char* argv[]);

}  // namespace lumbra::SceneRunner
