// A file layer over SQLite's own that counts syncs and deletions and ends
// the process at the chosen one.
#include "support/kill_points.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// These are set by arm() in the forked child only, so the test process keeps its normal SQLite
// file layer and a fresh state for every run.
sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs{};
int g_left = 0;
// One copy of each method table of the base layer, with xSync replaced; the
// file objects themselves stay the base layer's.
std::vector<std::pair<const sqlite3_io_methods*, sqlite3_io_methods*>> g_methods;

// Only the step from 1 to 0 kills; a `point` of 0 or less goes straight to negative numbers and
// lets the work run through. SIGKILL cannot be caught, so no handler or destructor tidies up
// first.
void count_point() {
  if (--g_left == 0) kill(getpid(), SIGKILL);
}

// Finds the base table behind a copy, because the copy's own xSync is counted_sync and calling
// that would recurse.
const sqlite3_io_methods* original_methods(const sqlite3_io_methods* ours) {
  for (const auto& [original, copy] : g_methods) {
    if (copy == ours) return original;
  }
  return nullptr;
}

// Counts before syncing: the process dies with the chosen sync not yet done.
int counted_sync(sqlite3_file* file, int flags) {
  count_point();
  return original_methods(file->pMethods)->xSync(file, flags);
}

// The base layer fills the file object and sets its method table; only that pointer is changed
// afterwards. A null pMethods means there is nothing to wrap or close.
int counted_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags,
                 int* out_flags) {
  const int result = g_base->xOpen(g_base, name, file, flags, out_flags);
  if (result != SQLITE_OK || file->pMethods == nullptr) return result;
  for (const auto& [original, copy] : g_methods) {
    if (original == file->pMethods) {
      file->pMethods = copy;
      return result;
    }
  }
  // The copy lives until the process ends, as open files keep pointing at it. Later files with the
  // same base table reuse it.
  auto* copy = new sqlite3_io_methods(*file->pMethods);
  copy->xSync = counted_sync;
  g_methods.emplace_back(file->pMethods, copy);
  file->pMethods = copy;
  return result;
}

int counted_delete(sqlite3_vfs*, const char* name, int sync_directory) {
  count_point();
  return g_base->xDelete(g_base, name, sync_directory);
}

// Copying the base layer keeps its file object size and its other functions. Registering with 1
// makes this the default, so connections that `work` opens without naming a layer pass through it.
void arm(int point) {
  g_base = sqlite3_vfs_find(nullptr);
  g_vfs = *g_base;
  g_vfs.zName = "zel-kill-points";
  g_vfs.pNext = nullptr;
  g_vfs.xOpen = counted_open;
  g_vfs.xDelete = counted_delete;
  g_left = point;
  sqlite3_vfs_register(&g_vfs, 1);
}

}  // namespace

bool zel_test_run_killed_at(int point, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  if (child == 0) {
    arm(point);
    work();
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return false;
}
