// ThreadSanitizer's settings and suppressions, built into every program of
// the ThreadSanitizer build (ZEL_TSAN) so that the tests, the programs they
// start and the test listing at build time all run with them.
//
// DirectFB (libdirect, libfusion, libdirectfb) checks its own mutexes in
// ways the sanitizer takes for misuse, and races inside its own threads;
// those reports are its own, not ours, and are left out by library. Nothing
// of this project is suppressed.

extern "C" const char* __tsan_default_options() {
  // Every report fails the program (exit 66); a lock-order inversion shows
  // both stacks.
  return "second_deadlock_stack=1:history_size=4";
}

extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libdirect-1.7.so.7\n"
         "called_from_lib:libfusion-1.7.so.7\n"
         "called_from_lib:libdirectfb-1.7.so.7\n"
         "race:libdirect-1.7.so.7\n"
         "race:libfusion-1.7.so.7\n"
         "race:libdirectfb-1.7.so.7\n"
         "mutex:libdirect-1.7.so.7\n"
         "deadlock:libdirect-1.7.so.7\n"
         "deadlock:libdirectfb-1.7.so.7\n"
         // Its headless system module (unloaded at exit, so it cannot be a
         // called_from_lib entry), and the threads it never joins.
         "race:libdirectfb_dummy.so\n"
         "mutex:libdirectfb_dummy.so\n"
         "thread:libdirect-1.7.so.7\n";
}
