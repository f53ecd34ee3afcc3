// Power-cut points for storage tests: work runs in a child process that is
// killed (SIGKILL) at a chosen file sync or file deletion that SQLite makes,
// the moments at which a commit becomes durable.
#pragma once

#include <functional>

// Runs `work` in a child process killed at its `point`-th SQLite sync or
// deletion (counting from 1). True when the child was killed there; false
// when the work ended first (the child then exits 0). The caller's own
// SQLite connections must be closed: they do not survive a fork.
bool zel_test_run_killed_at(int point, const std::function<void()>& work);
