// The built-in domain objects and what calling each one builds.
#include "script/DomDomain.h"

#include "script/DomArrayDomain.h"
#include "script/DomContext.h"
#include "script/DomFunction.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"

#include <new>

namespace {

// Domains that build nothing: calling them answers the shared nil.
#define DOM_PLAIN_DOMAIN(Class, Name)                                   \
    class Class final : public DomDomainOf<Class> {                     \
    public:                                                             \
        static constexpr const char* kName = Name;                      \
        static DomValue* Instance();                                    \
    };

// Domains whose call builds a value.
#define DOM_BUILDING_DOMAIN(Class, Name)                                \
    class Class final : public DomDomainOf<Class> {                     \
    public:                                                             \
        static constexpr const char* kName = Name;                      \
        static DomValue* Instance();                                    \
        DomValue* Call(DomContext& context, uint32_t argc) override;    \
    };

// Sets up the built-in domains, each a class with one static object whose address is exported at
// the end of the file, so that domains can be compared by pointer. Calling a domain from a script
// reaches its Call, which answers nil, a new value or an array domain; where arguments matter,
// only the first is read. The arguments stay on the operand stack meanwhile, and
// Machine::CallValue pops them afterwards.
DOM_BUILDING_DOMAIN(DomCatArrayDomain, "CAT_ARRAY")
DOM_BUILDING_DOMAIN(DomBoolDomain, "DOM_BOOL")
DOM_PLAIN_DOMAIN(DomBuiltinDomain, "DOM_BUILTIN")
DOM_PLAIN_DOMAIN(DomDomainDomain, "DOM_DOMAIN")
DOM_BUILDING_DOMAIN(DomFunctionDomain, "DOM_FUNCTION")
DOM_BUILDING_DOMAIN(DomNamespaceDomain, "DOM_NAMESPACE")
DOM_PLAIN_DOMAIN(DomNilDomain, "DOM_NIL")
DOM_BUILDING_DOMAIN(DomNumberDomain, "DOM_NUMBER")
DOM_PLAIN_DOMAIN(DomResourceHandleDomain, "DOM_RESOURCE_HANDLE")
DOM_BUILDING_DOMAIN(DomStringDomain, "DOM_STRING")

#undef DOM_PLAIN_DOMAIN
#undef DOM_BUILDING_DOMAIN

// The one reference domain among the built-ins: its values refer to storage elsewhere.
class DomVarDomain final : public DomDomainOf<DomVarDomain> {
public:
    static constexpr const char* kName = "DOM_VAR";
    static DomValue* Instance();
    DomValue* Call(DomContext& context, uint32_t argc) override;
    bool IsReferenceDomain() const override { return true; }
};

DomCatArrayDomain sCatArray;
DomBoolDomain sBool;
DomBuiltinDomain sBuiltin;
DomDomainDomain sDomain;
DomFunctionDomain sFunction;
DomNamespaceDomain sNamespace;
DomNilDomain sNil;
DomNumberDomain sNumber;
DomResourceHandleDomain sResourceHandle;
DomStringDomain sString;
DomVarDomain sVar;

// Defined outside the classes because the objects returned here can only be declared once their
// classes are complete.
DomValue* DomCatArrayDomain::Instance() { return &sCatArray; }
DomValue* DomBoolDomain::Instance() { return &sBool; }
DomValue* DomBuiltinDomain::Instance() { return &sBuiltin; }
DomValue* DomDomainDomain::Instance() { return &sDomain; }
DomValue* DomFunctionDomain::Instance() { return &sFunction; }
DomValue* DomNamespaceDomain::Instance() { return &sNamespace; }
DomValue* DomNilDomain::Instance() { return &sNil; }
DomValue* DomNumberDomain::Instance() { return &sNumber; }
DomValue* DomResourceHandleDomain::Instance() { return &sResourceHandle; }
DomValue* DomStringDomain::Instance() { return &sString; }
DomValue* DomVarDomain::Instance() { return &sVar; }

DomValue* DomCatArrayDomain::Call(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    // ValueOf looks through a var, and AsDomain turns a clone of a built-in domain back into its
    // shared instance, so GetArrayDomain gets the same pointer for the original and its copies.
    DomValue* d = context.Argument(argc, 0)->ValueOf()->AsDomain();
    DomValue* kind = d->Domain();
    // Lets through ordinary domains and those in the array category, so array domains can nest.
    // For DOM_NUMBER as the argument, d is &sNumber and its Domain() is DOM_DOMAIN, which passes.
    if (kind != DOM_DOMAIN && kind != CAT_ARRAY)
        return &gDomNil;
    return GetArrayDomain(d);
}

DomValue* DomBoolDomain::Call(DomContext& context, uint32_t argc) {
    // Without an argument there is nothing to convert, and the stack must not be read, so the
    // result is false.
    bool b = argc ? context.Argument(argc, 0)->ToBool() : false;
    return new (context.Allocate(sizeof(DomBool))) DomBool(b);  // nothing to destroy: not recorded
}

DomValue* DomNumberDomain::Call(DomContext& context, uint32_t argc) {
    double x = argc ? context.Argument(argc, 0)->ToNumber() : 0.0;
    // Left unrecorded like the bool above; the machine's NewNumber makes its numbers the same way.
    return new (context.Allocate(sizeof(DomNumber))) DomNumber(x);
}

DomValue* DomStringDomain::Call(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return context.NewEmptyString();
    return context.NewString(context.Argument(argc, 0)->ToString());
}

DomValue* DomVarDomain::Call(DomContext& context, uint32_t argc) {
    DomValue* var = context.NewVar();
    // The argument is handed over by MoveAssign rather than copied by Assign, so callers must not
    // count on it keeping its contents. Without an argument the var stays as NewVar made it.
    if (argc)
        var->MoveAssign(context.Argument(argc, 0));
    return var;
}

DomValue* DomFunctionDomain::Call(DomContext& context, uint32_t) { return context.NewFunction(); }

DomValue* DomNamespaceDomain::Call(DomContext& context, uint32_t) { return context.NewNamespace(); }

}  // namespace

// The extern declarations in the header give these constants external linkage, which a const at
// namespace scope would otherwise lack. Their initialisers are plain addresses of static objects,
// so they are set before any dynamic initialiser runs.
DomValue* const CAT_ARRAY = &sCatArray;
DomValue* const DOM_BOOL = &sBool;
DomValue* const DOM_BUILTIN = &sBuiltin;
DomValue* const DOM_DOMAIN = &sDomain;
DomValue* const DOM_FUNCTION = &sFunction;
DomValue* const DOM_NAMESPACE = &sNamespace;
DomValue* const DOM_NIL = &sNil;
DomValue* const DOM_NUMBER = &sNumber;
DomValue* const DOM_RESOURCE_HANDLE = &sResourceHandle;
DomValue* const DOM_STRING = &sString;
DomValue* const DOM_VAR = &sVar;
