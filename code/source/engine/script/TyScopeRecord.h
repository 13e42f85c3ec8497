// TyScopeRecord: one scope of the script compiler, in which names are defined and looked up.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/DomNamespace.h"

// Scope kinds, which are also the storage class of names found in them.
const int32_t kTyScope_Global = 2;
const int32_t kTyScope_Function = 4;
const int32_t kTyScope_Element = 6;

// Records live in the 256-byte pool. The names namespace and the owner belong to others; only the
// forward names die with the scope.
class TyScopeRecord {
public:
    // Enclosing, names, object and owner null, kind 0, empty forward names, id -1, forward
    // references off.
    TyScopeRecord();

    static void* operator new(size_t size);
    static void operator delete(void* slot);

    TyScopeRecord* enclosing;   // the scope current when this one was opened
    DomNamespace* names;        // holds the names defined here (not owned)
    DomValue* object;           // a value whose members are visible as names (element bodies)
    DomValue* owner;            // the function whose body this is; null for the global scope
    int32_t kind;               // kTyScope_*
    DomNamespace forwardNames;  // names used before any definition, each nil
    int32_t id;                 // the parser's scope counter at opening
    bool forwardReferences;     // unknown names become forward names instead of errors
};
