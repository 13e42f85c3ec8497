// Fuzz target: arbitrary text compiled as a script, as a console line and as a UI document.
// Every compile must close its scopes and report failure exactly when it left a message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "script/DomDomain.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"
#include "script/TyParser.h"

namespace {

// Bigger inputs only repeat what smaller ones reach, at quadratic cost for long statement lists.
const size_t kMaxInput = 65536;

void DefineHostNames(DomNamespace& names) {
    names.Define(DOM_NUMBER, "number");
    names.Define(DOM_STRING, "string");
    names.Define(DOM_NUMBER, "DOM_NUMBER");
    names.Define(CAT_ARRAY, "CAT_ARRAY");
    names.Define(DOM_DOMAIN, "DOM_DOMAIN");
    names.Define(nullptr, "list");
    DomNumber zero(0);
    names.DefineCopy(&zero, "x");
    names.DefineCopy(&zero, "y");
}

// A minimal UI side: elements are namespaces kept until the input is done.
class UiDouble : public TyParser, public TyUiElementHooks {
public:
    UiDouble() { SetUiHooks(this); }
    bool CreateElement(TyParser& parser) override {
        elements.emplace_back(new DomNamespace());
        DomNamespace* e = elements.back().get();
        rootNames->Define(e, parser.pendingElementName);
        parser.OpenScope(kTyScope_Element, e, e, nullptr, false);
        e->Define(e, "this");
        return true;
    }
    bool CompileElementBody(TyParser& parser, const TyLexer&) override {
        parser.CloseScope();
        TyTreeNode* body = parser.PopNode();
        bool ok = body && parser.errors.IsEmpty();
        TyTreeNode::DeleteChain(body);
        if (ok && parser.scope && parser.scope->kind != kTyScope_Global)
            parser.PushNode(TyTreeNode::Create(kTyNode_Call));
        return ok;
    }
    DomNamespace* rootNames = nullptr;
    std::vector<std::unique_ptr<DomNamespace>> elements;
};

void Check(const TyParser& parser, bool ok) {
    if (parser.scope || parser.outermost)
        std::abort();
    if (ok != parser.errors.IsEmpty())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    for (int mode = 0; mode < 2; ++mode) {
        DomNamespace names;
        DefineHostNames(names);
        TyParser parser;
        TyTreeNode root(kTyNode_Root);
        bool ok = mode == 0 ? parser.CompileSource(StreamOf(data, size), &root, &names)
                            : parser.CompileLine(StreamOf(data, size), &root, &names);
        Check(parser, ok);
        if (ok && size < 4096) {
            String printed;
            root.Print(printed, 0);
        }
    }
    DomNamespace names;
    DefineHostNames(names);
    UiDouble ui;
    ui.rootNames = &names;
    TyTreeNode root(kTyNode_Root);
    SharedRef stream = StreamOf(data, size);
    if (!ui.ParseUiDocument(stream, &root, &names))
        std::abort();
    Check(ui, ui.FinishUiDocument());
    return 0;
}
