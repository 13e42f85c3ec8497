// UiScriptCompiler: the parser of .ui documents, making elements and compiling their bodies.
#pragma once
#include "core/SharedObj.h"
#include "script/TyParser.h"
#include "script/TyUiElementHooks.h"

class UiElement;
class UiScriptRoot;

// A TyParser that creates the elements of its declarations in the root's tree and namespace and
// compiles each body into the element's own code, nested bodies called from their parents'.
class UiScriptCompiler final : public TyParser, public TyUiElementHooks {
public:
    explicit UiScriptCompiler(UiScriptRoot& root);
    ~UiScriptCompiler() override;

    // Parses the document, generates and runs its top level once, and judges the whole text.
    bool CompileDocument(SharedRef stream);

    bool CreateElement(TyParser& parser) override;
    bool CompileElementBody(TyParser& parser, const TyLexer& snapshot) override;

    // A new element of a declaration's type name, or null for a name that makes none.
    static UiElement* NewElement(const String& typeName);

private:
    UiScriptRoot& root;
};
