// The sanitizers' settings for every program of a sanitized build. The
// runtimes read these before the environment, so ASAN_OPTIONS, UBSAN_OPTIONS,
// LSAN_OPTIONS and TSAN_OPTIONS still override them for one run.

#if defined(__SANITIZE_ADDRESS__)

// A fault aborts at once: a program that dies by a signal is never taken for
// one that ended with a code of its own. Leaks are checked when a program
// exits normally.
extern "C" const char* __asan_default_options() {
  return "abort_on_error=1:detect_leaks=1:check_initialization_order=1:"
         "strict_init_order=1:print_suppressions=0";
}

// The checker has no built-in list of suppressions: it reads the tree's
// file (cmake/sanitize/ubsan.supp).
extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1:abort_on_error=1:"
         "suppressions=" MV_UBSAN_SUPPRESSIONS;
}

// Leaks inside the system libraries the toolkit and the HTML view use; the
// product's own code is never suppressed.
extern "C" const char* __lsan_default_suppressions() {
  // fontconfig keeps its configuration, font sets and caches for the life of
  // the process and reaches parts of them through offsets, which the leak
  // checker cannot follow.
  return "leak:libfontconfig.so\n"
         // WebKit's script engine keeps its atom strings and global objects
         // for the life of the process.
         "leak:libjavascriptcoregtk-4.1.so\n";
}

#elif defined(__SANITIZE_THREAD__)

extern "C" const char* __tsan_default_options() {
  return "halt_on_error=0:second_deadlock_stack=1";
}

#endif
