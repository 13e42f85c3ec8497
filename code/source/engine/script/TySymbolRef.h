// TySymbolRef: what a name in a parse tree refers to, with its storage class.
#pragma once
#include <cstdint>

class DomValue;

// Where a named value lives; every symbol node carries one.
enum TyStorageClass : int32_t {
    kTyStorage_Undefined = 1,   // used before any definition: index among the forward names
    kTyStorage_Global = 2,      // member of a global-scope namespace
    kTyStorage_Const = 3,       // (named only)
    kTyStorage_Local = 4,       // local of a function: member index minus the parameter count
    kTyStorage_Arg = 5,         // parameter: member index below the parameter count
    kTyStorage_This = 6,        // member of the element whose body is compiled
    kTyStorage_Block = 7,       // (named only)
    kTyStorage_Register = 8,    // loop register r0, set by the code generator
    kTyStorage_Member = 9       // member of a value known at compile time
};

// "undefined", "global", "const", "local", "arg", "this", "block", "register", "member" for 1 to
// 9; "---" for every other value.
const char* TyStorageClassName(int32_t storageClass);

// A plain value copied whole; a fresh reference is all zero.
struct TySymbolRef {
    DomValue* value = nullptr;   // the value the name referred to at compile time, or null
    int32_t index = 0;
    int32_t level = 0;           // -1 in references made by symbol resolution, else 0
    int32_t storageClass = 0;    // TyStorageClass; 0 in a fresh node
    uint8_t declaration = 0;     // set in the node that declares a variable
};
