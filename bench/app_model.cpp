// The app model's start-up and saving on a large workspace: 50 projects, 2,000 chats.
// Start-up is the whole of AppModel::create: reading and decoding the workspace file,
// choosing the first selection, starting the agent connection and checking the login
// item. Target: under 50 ms each.

#include <benchmark/benchmark.h>

#include "Model/AppModel.h"
#include "common/TestSupport.h"

namespace lumbra {
namespace {

// The workspace of someone who has used the app for a long time.
Workspace largeWorkspace() {
    Workspace workspace;
    const double start = 1'700'000'000;
    for (int p = 0; p < 50; ++p) {
        auto project = Project::make(UUID::random(), "project-" + std::to_string(p),
                                     "/home/someone/src/project-" + std::to_string(p), Date::fromUnix(start + p * 3600));
        workspace.projects.push_back(project);
        for (int c = 0; c < 40; ++c) {
            auto chat = Chat::make(project.id, UUID::random().lowercase(),
                                   "Fix the flaky checkout test and tidy the cart page, round " + std::to_string(c),
                                   Date::fromUnix(start + p * 3600 + c * 60));
            chat.updatedAt = chat.updatedAt.adding(30);
            chat.started = true;
            workspace.chats.push_back(chat);
        }
    }
    return workspace;
}

// No agent, no dialogs, time that never runs out.
AppModel::Services quietServices() {
    AppModel::Services services;
    services.agentExecutable = [] { return std::filesystem::path("/usr/bin/lumbra-agent"); };
    services.agent.launch = [] {};
    services.timer = {[](std::chrono::milliseconds, std::function<void()>) {}};
    return services;
}

void settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void BM_AppModelStartUp(benchmark::State& state) {
    test::IsolatedHome home;
    auto saveURL = Workspace::defaultURL();
    largeWorkspace().save(saveURL);
    for (auto _ : state) {
        auto model = AppModel::create(saveURL, quietServices());
        benchmark::DoNotOptimize(model->selectedChatID.get());
        state.PauseTiming();
        if (!model->selectedChatID.get()) state.SkipWithError("nothing selected");
        model.reset();
        settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppModelStartUp)->Unit(benchmark::kMillisecond);

void BM_AppModelSave(benchmark::State& state) {
    test::IsolatedHome home;
    auto saveURL = Workspace::defaultURL();
    largeWorkspace().save(saveURL);
    auto model = AppModel::create(saveURL, quietServices());
    for (auto _ : state) {
        model->save();
        if (model->alert.get()) state.SkipWithError(model->alert.get()->c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(saveURL)));
}
BENCHMARK(BM_AppModelSave)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumbra
