#pragma once

// The GoogleTest suites' one fixture: a Steam sandbox of its own for each test (the test is
// skipped where none can be made), Steam registered to point at it and the application's state
// folders inside it, unless the suite asks for less.

#include "steam_sandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test_support {

class SandboxTest : public ::testing::Test
{
protected:
    struct Setup {
        bool register_steam = true;
        bool own_state_folders = true;
    };

    SandboxTest() = default;
    explicit SandboxTest(Setup setup)
        : setup_(setup)
    { }

    // A suite's own SetUp calls this first and returns when IsSkipped().
    void SetUp() override
    {
        if (const std::string reason = SteamSandbox::unavailable_reason(); !reason.empty())
            GTEST_SKIP() << reason;
        sandbox = std::make_unique<SteamSandbox>();
        if (setup_.register_steam)
            sandbox->register_steam();
        if (setup_.own_state_folders)
            sandbox->use_own_state_folders();
    }

    std::unique_ptr<SteamSandbox> sandbox;

private:
    Setup setup_;
};

} // namespace test_support
