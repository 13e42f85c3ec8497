// TyUiElementHooks: what the grammar's element declarations need from the UI document compiler.
#pragma once

class TyParser;
struct TyLexer;

// The registration point through which the user interface's document compiler takes part in a
// parse: it derives from TyParser and from this interface and registers itself with
// TyParser::SetUiHooks. A parser without hooks creates no elements: every element declaration
// fails at its "is", as a declaration of an unknown type does.
class TyUiElementHooks {
public:
    virtual ~TyUiElementHooks() {}
    // After "is" (and an optional "begin"): creates the element of the parser's pending type
    // under the pending element name, registers it, applies the pending template and opens the
    // element's body scope (kind 6, "this" defined). False for an unknown type name.
    virtual bool CreateElement(TyParser& parser) = 0;
    // After the body's statements: closes the element's scope, takes the body off the node stack
    // and compiles it into the element's code; when the enclosing scope is another element's,
    // pushes a call of the new element. False with a message when compilation fails. The body
    // tree is destroyed in every case.
    virtual bool CompileElementBody(TyParser& parser, const TyLexer& snapshot) = 0;
};
