// AQUASIM_LEAK_CHECKER: defined when the build runs under the address or leak sanitizer, whose leak
// checker must be told about memory the engine keeps for reuse.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define AQUASIM_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(AQUASIM_LEAK_CHECKER)
#define AQUASIM_LEAK_CHECKER 1
#endif
