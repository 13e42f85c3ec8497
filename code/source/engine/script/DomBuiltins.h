// The standard built-in functions, which DomNamespace::DefineStandardNames publishes.
#pragma once
#include "script/DomValue.h"

// The built-ins are shared static values of classes of their own (domain DOM_BUILTIN); each reads
// its arguments in place from the top of the operand stack, pops nothing, reports no errors and
// answers the shared nil when arguments are missing. DomNamespace::DefineStandardNames publishes
// them together with the domains.

// Number of built-in functions among the standard names.
const uint32_t kDomBuiltinCount = 45;
// Most values "_expose" describes in one call: an index argument descends into that member while
// the described value has members, so a namespace that holds itself ("__global") would never end.
const uint32_t kDomExposeMaxValues = 8;

// The cube root as the "cbrt" built-in computes it: a bit-pattern estimate and two refining steps.
double DomCubeRoot(double x);
