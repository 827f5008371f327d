// A recording shell with a managed State, a fake clock, the window "main" and
// the configured tray icon: the running program as the core sees it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "src/state.h"
#include "src/state_json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_shell.h"

namespace verdalune::testkit {

// Each World has its own clock, held by its State; Worlds do not share.
struct World {
    static constexpr std::int64_t kT0 = 1'750'000'000;

    World() {
        rec.manage(state);
        rec.add_window("main");
        rec.add_tray_icon("main");
    }
    ~World() { EXPECT_EQ(rec.calls_under_lock(), 0u) << "shell called under the State lock"; }

    WellnessState record() {
        auto lock = state->lock();
        return *lock;
    }

    template <class F>
    void edit(F&& f) {
        auto lock = state->lock();
        f(*lock);
    }

    FakeClock clock{kT0, "2025-06-15"};
    RecordingShell rec;
    std::shared_ptr<State> state = std::make_shared<State>(clock);
    shell::ShellHandle app = rec.handle();
};

class CoreTest : public ::testing::Test, protected World {};

}  // namespace verdalune::testkit
