// The standard built-in functions and the registration of the database domains for the standard names.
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

// Registers the domain objects that the standard names "DbItem" and "DbResourceHandle" stand for
// (the database bindings call it at start-up). Until then both names are bound to the shared nil,
// so calling them builds nothing.
void DomSetDatabaseDomains(DomValue* itemDomain, DomValue* resourceHandleDomain);

// The cube root as the "cbrt" built-in computes it: a bit-pattern estimate and two refining steps.
double DomCubeRoot(double x);
