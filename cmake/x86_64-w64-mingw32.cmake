# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads variant of GCC):
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(AQUASIM_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${AQUASIM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AQUASIM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${AQUASIM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AQUASIM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry their runtime (no DLLs to ship) and a main-thread stack of 64 MiB: Windows gives
# 1 MiB unless told, while the readers' and the script compiler's nesting limits were set where
# Linux's 8 MiB holds them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--stack,67108864")

# The test programs run under wine through scripts/wine-gtest.sh (see aquasim_test).
