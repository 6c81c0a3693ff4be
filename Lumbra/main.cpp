/*
 * Runs a scene or the app, with SIGPIPE ignored so a write to a closed peer can't kill the
 * process.
 */
#include <csignal>

#include "Scenes/SceneRunner.h"
#include "Shell/LumbraApp.h"

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    if (lumbra::SceneRunner::wants(argc, argv)) return lumbra::SceneRunner::run(argc, argv);
    lumbra::LumbraApp app;
    return app.run(argc, argv);
}
