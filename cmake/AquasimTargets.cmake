# Build conventions shared by every target: warnings, floating-point rules, sanitizers, and
# helpers that turn a folder of sources into a library, a test program or a tool.

# Single-precision results are specified bit for bit: no contraction into fused multiply-adds
# and never -ffast-math.
set(AQUASIM_COMMON_FLAGS -Wall -Wextra -ffp-contract=off -fno-strict-aliasing)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    # SSE arithmetic on 32-bit x86 too, so float results do not depend on x87 spills.
    list(APPEND AQUASIM_COMMON_FLAGS -msse2 -mfpmath=sse)
endif()

if(AQUASIM_SANITIZE)
    set(AQUASIM_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
    add_compile_options(${AQUASIM_SANITIZE_FLAGS})
    add_link_options(${AQUASIM_SANITIZE_FLAGS})
endif()

add_compile_options(${AQUASIM_COMMON_FLAGS})

# libFuzzer programs need coverage feedback from the library code they call, not only from
# the entry point, so every object is instrumented when fuzzing.
if(FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(AQUASIM_ENGINE_INCLUDE ${PROJECT_SOURCE_DIR}/code/source/engine)
set(AQUASIM_CLIENT_INCLUDE ${PROJECT_SOURCE_DIR}/code/source/client)

# Host-bound sources sit in folders named after their host: win32/ builds for Windows, posix/ and
# sdl/ for every other target.
if(WIN32)
    set(AQUASIM_OTHER_HOST_FOLDERS "/(posix|sdl)/")
else()
    set(AQUASIM_OTHER_HOST_FOLDERS "/win32/")
endif()

# aquasim_library(name DIR dir [DEPS lib...] [SYSTEM_DEPS lib...])
# Every .cpp below dir belongs to the library, but for the other host's folders; headers are
# included as "<layer>/<File>.h".
function(aquasim_library name)
    cmake_parse_arguments(A "" "DIR" "DEPS;SYSTEM_DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "${AQUASIM_OTHER_HOST_FOLDERS}")
    if(NOT sources)  # a subsystem whose first sources have not landed yet
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${AQUASIM_ENGINE_INCLUDE} ${AQUASIM_CLIENT_INCLUDE})
        set_property(GLOBAL APPEND PROPERTY AQUASIM_LIBRARIES ${name})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${AQUASIM_ENGINE_INCLUDE} ${AQUASIM_CLIENT_INCLUDE})
    target_link_libraries(${name} PUBLIC ${A_DEPS} ${A_SYSTEM_DEPS})
    set_property(GLOBAL APPEND PROPERTY AQUASIM_LIBRARIES ${name})
endfunction()

# Compile options for the test programs' own sources only, never for the libraries they test: the
# test build passes -O0, as optimising thousands of expectations costs half its compile time and the
# code under test keeps its own optimisation.
set(AQUASIM_TEST_CODE_FLAGS "" CACHE STRING "Extra compile options for the sources of the test programs")

# aquasim_test(subsystem [DISPLAY] [SHARDS n] [EXCLUDE regex] DEPS lib...): one GoogleTest program per
# folder of code/tests, of its sources but those whose paths match EXCLUDE.
# DISPLAY: on Windows the program's windows need a display: it runs under wine on a virtual X
# display of its own, wide enough for the default 1280 x 720 window with its frame (a window that
# would not fit the screen opens smaller). Such entries share one wine prefix and take turns on it (the wrapper ends the
# prefix's wine server after each run): making a prefix costs more than most of their runs.
# SHARDS: where the program runs whole (on Windows, and with AQUASIM_WHOLE_TEST_PROGRAMS) it runs as n
# entries, <program>.<i>of<n>, each running every n-th of its tests (GoogleTest's sharding, which
# gives every test to exactly one): a program of many long tests would otherwise run for most of
# its time limit on two busy cores. The caller's <program>_entries names the program's entries.
function(aquasim_test subsystem)
    cmake_parse_arguments(A "DISPLAY" "EXCLUDE;SHARDS" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/*.cpp)
    if(A_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${A_EXCLUDE}")
    endif()
    if(NOT sources)
        return()
    endif()
    set(target tests_${subsystem})
    add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/code/tests/support/SanitizerOptions.cpp)
    target_link_libraries(${target} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_options(${target} PRIVATE ${AQUASIM_TEST_CODE_FLAGS})
    target_compile_definitions(${target} PRIVATE
        AQUASIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" AQUASIM_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${subsystem}/data")
    if(NOT WIN32 AND NOT AQUASIM_WHOLE_TEST_PROGRAMS)
        # Discovered entries are made at test time, after the folder's own: Mesa's shader cache is
        # left off here (see code/tests).
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES ENVIRONMENT MESA_SHADER_CACHE_DISABLE=true)
        return()
    endif()
    # The entries: the program whole, or its shards, each with the environment that picks it.
    set(entries ${target})
    set(shard_environments "")
    if(A_SHARDS)
        set(entries "")
        math(EXPR last "${A_SHARDS} - 1")
        foreach(index RANGE ${last})
            math(EXPR number "${index} + 1")
            list(APPEND entries ${target}.${number}of${A_SHARDS})
            list(APPEND shard_environments "GTEST_TOTAL_SHARDS=${A_SHARDS}|GTEST_SHARD_INDEX=${index}")
        endforeach()
    endif()
    set(${target}_entries ${entries} PARENT_SCOPE)
    foreach(entry ${entries})
        set(environment "")
        if(A_SHARDS)
            list(POP_FRONT shard_environments environment)
            string(REPLACE "|" ";" environment "${environment}")
        endif()
        if(WIN32 AND A_DISPLAY)
            add_test(NAME ${entry} COMMAND ${PROJECT_SOURCE_DIR}/scripts/xvfb-run.sh 1600x1200x24
                     ${PROJECT_SOURCE_DIR}/scripts/wine-gtest.sh $<TARGET_FILE:${target}>)
            # They run one after another: started early, so that no other entry waits for them at the end.
            list(APPEND environment AQUASIM_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-gl AQUASIM_WINE_DISPLAY=1)
            set_tests_properties(${entry} PROPERTIES RESOURCE_LOCK wineprefix-gl COST 100 ENVIRONMENT "${environment}")
        elseif(WIN32)
            # One entry per program under wine, judged by GoogleTest's summary line (see the script).
            add_test(NAME ${entry} COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-gtest.sh $<TARGET_FILE:${target}>)
            list(APPEND environment AQUASIM_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix)
            set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}")
        else()
            # A sanitized program pays about 0.4 s to start and check for leaks: once per program, not
            # once per test, when every test is run.
            add_test(NAME ${entry} COMMAND ${target})
            # Started before the many short entries, so that no long program is left to run alone.
            set_tests_properties(${entry} PROPERTIES COST 200 TIMEOUT 1500)
            if(environment)
                set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}")
            endif()
        endif()
    endforeach()
endfunction()
