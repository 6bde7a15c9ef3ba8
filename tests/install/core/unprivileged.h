#pragma once

#include <functional>
#include <string>

namespace test_support {

// What `work` returned in a child process that ran without root's privileges.
struct UnprivilegedRun {
    std::string skipped; // why it could not run here; empty when it ran
    bool ended_normally = false;
    std::string output;
};

// Runs `work` in a child process as an unprivileged user, so that file permissions bind it even
// where the tests run as root. `tree` (a test's temporary folder) is handed to that user first.
// Where no such child can be made (Windows), `skipped` says why.
UnprivilegedRun run_unprivileged(const std::string &tree, const std::function<std::string()> &work);

} // namespace test_support
