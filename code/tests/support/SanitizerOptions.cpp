// Default sanitizer options of every test program, so a run outside CTest reports the same way.
// (CTest's test properties cannot carry two variables through test discovery: it splits them.)

// intercept_tls_get_addr=0: this runtime (GCC 12's) takes a thread's dynamic TLS block that malloc
// happened to place 16 bytes into a page for one with a header of old glibc's, and records the two
// words before it (the allocator's own chunk header) as the block's place and size. The exit scan
// then reads that made-up range and its tracer dies of a segfault: seen at the exit of the programs
// whose main thread runs LLVM (Mesa's shader compiler), one run in a few hundred. Nothing is lost
// to the leak check: it counts every block the dynamic linker allocates, these among them, as live
// and scans them whole.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
