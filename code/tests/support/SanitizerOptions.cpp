// Default sanitizer options of every test program, so a run outside CTest reports the same way.
// (CTest's test properties cannot carry two variables through test discovery: it splits them.)

extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
