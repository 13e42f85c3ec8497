// PassThenFault: a Windows program that prints GoogleTest's summary of a run that passed, then ends
// badly, for the tests of how scripts/wine-gtest.sh judges a run under wine.
//
// Usage: PassThenFault.exe fault|exit3
//   fault   reads address 8 (a member through a null pointer), which nothing handles
//   exit3   ends with status 3, as abort() does, without a word more
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "fault") != 0 && std::strcmp(argv[1], "exit3") != 0)) {
        std::printf("usage: PassThenFault.exe fault|exit3\n");
        return 2;
    }
    std::printf("[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.\n");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "exit3") == 0)
        std::_Exit(3);
    volatile int* const null = nullptr;
    return null[2];  // the read the optimiser must keep: a volatile access
}
