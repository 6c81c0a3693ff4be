#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace lumbra {

// The threads the library starts that may run on after the object that started them,
// counted from before each starts to its very end, for the program's end. At its end the
// program first tells every owner still alive to end its threads' work, then waits
// (bounded) for the threads of owners that have gone, so that none runs on while the
// statics it may touch are destroyed.
class ThreadCensus {
public:
    // The counted threads of one owner.
    class Crew {
    public:
        // The owner has gone: the program's end waits for the crew's threads from now on.
        void release();

    private:
        friend ThreadCensus;
        struct Token {};

    public:
        Crew(Token, std::function<void()> atProgramEnd) : atProgramEnd_(std::move(atProgramEnd)) {}

    private:
        // Run by the program's end while the owner is still alive (on the thread that
        // ends the program): it leaves the crew's threads nothing to do but end soon.
        std::function<void()> atProgramEnd_;
        std::size_t threads_ = 0;
        bool released_ = false;
    };

    // A crew for a new owner; see `Crew::atProgramEnd_`.
    static std::shared_ptr<Crew> crew(std::function<void()> atProgramEnd);

    // Runs `work` on a thread of its own, counted in `crew` from before it starts to its
    // very end (after its thread-locals are destroyed).
    static void start(const std::shared_ptr<Crew>& crew, std::function<void()> work);

    // Installs the program's end step once: it waits at most `bound` for the threads.
    // Exit steps and the destructors of statics run in the reverse order of their
    // making: the step runs before the statics built before this call are destroyed, and
    // after those built later. A child of fork() has none of the threads and skips it.
    static void prepareProgram(std::chrono::milliseconds bound);
};

}  // namespace lumbra
