// UiScriptCompiler: the parser of .ui documents, making elements and compiling their bodies.
#include "ui/UiScriptCompiler.h"

#include <cstring>

#include "script/DomContext.h"
#include "script/TyCodeGen.h"
#include "script/TyScopeRecord.h"
#include "script/TyTreeNode.h"
#include "ui/UiButton.h"
#include "ui/UiDatagraph.h"
#include "ui/UiDataview.h"
#include "ui/UiGroup.h"
#include "ui/UiIconbar.h"
#include "ui/UiImage.h"
#include "ui/UiInventoryIconbar.h"
#include "ui/UiLabel.h"
#include "ui/UiPlaceholder.h"
#include "ui/UiScrollbar.h"
#include "ui/UiSlider.h"
#include "ui/UiSpinner.h"
#include "ui/UiTextedit.h"
#include "ui/UiScriptResource.h"
#include "ui/UiTextpage.h"

// Turns the text of a .ui document into a tree of elements with compiled bodies. The constructor
// registers the object as the parser's hooks: CreateElement makes an element and opens its scope,
// and CompileElementBody closes that scope and compiles the body into the element. CompileDocument
// drives the parse, then generates the top-level code and runs it once. Elements and code go into
// the root, which is held by reference and must outlive the compiler.
UiScriptCompiler::UiScriptCompiler(UiScriptRoot& documentRoot) : root(documentRoot) { SetUiHooks(this); }

// The hooks point at this object, so they are cleared before it goes away.
UiScriptCompiler::~UiScriptCompiler() { SetUiHooks(nullptr); }

// Type names must match exactly, case included. "UiLayout" is another name for a group, and
// "UiToggleButton" a button with autotoggle on.
UiElement* UiScriptCompiler::NewElement(const String& typeName) {
    if (typeName == "UiDatagraph")
        return new UiDatagraph();
    if (typeName == "UiSlider")
        return new UiSlider();
    if (typeName == "UiSpinner")
        return new UiSpinner();
    if (typeName == "UiScrollbar")
        return new UiScrollbar();
    if (typeName == "UiTextedit")
        return new UiTextedit();
    if (typeName == "UiGroup" || typeName == "UiLayout")
        return new UiGroup();
    if (typeName == "UiLabel")
        return new UiLabel();
    if (typeName == "UiButton")
        return new UiButton();
    if (typeName == "UiToggleButton") {
        UiButton* button = new UiButton();
        UiSetBool(button->autotoggle, true);
        return button;
    }
    if (typeName == "UiImage")
        return new UiImage();
    if (typeName == "UiPlaceholder")
        return new UiPlaceholder();
    if (typeName == "UiListbox")
        return new UiListbox();
    if (typeName == "UiDataview")
        return new UiDataview();
    if (typeName == "UiIconbar")
        return new UiIconbar();
    if (typeName == "UiInventoryIconbar")
        return new UiInventoryIconbar();
    if (typeName == "UiTextpage")
        return new UiTextpage();
    return nullptr;
}

bool UiScriptCompiler::CreateElement(TyParser& parser) {
    UiElement* element = NewElement(parser.pendingTypeName);
    // Fails before anything is attached, so there is nothing to undo.
    if (!element)
        return false;
    // The name must be set before DefineElement, which registers the element under it.
    element->name.Text() = parser.pendingElementName;
    element->root = &root;
    root.DefineElement(element);
    // Inside another element's body that element is the parent; at the top level it is the root.
    UiElement* parentElement = &root;
    if (parser.scope && parser.scope->kind == kTyScope_Element)
        parentElement = static_cast<UiElement*>(parser.scope->object);
    UiElement::AppendChildren(parentElement, element);
    if (!parser.pendingTemplateName.IsEmpty()) {
        element->ApplyTemplate(root.FindTemplate(parser.pendingTemplateName));
        // A template copies every member, autotoggle too; a button declared as a toggle button
        // toggles whatever its template is, or a styled toggle would never change on a click.
        if (parser.pendingTypeName == "UiToggleButton")
            UiSetBool(static_cast<UiButton*>(element)->autotoggle, true);
    }
    // The element's own body replaces any copied from the template.
    element->eval.Clear();
    DomCode& code = element->eval.code;
    // The body function owns the scope: its declarations are locals of the body, after "this".
    parser.OpenScope(kTyScope_Element, &code.locals, element, &element->eval, false);
    code.locals.Define(element, "this");
    // Taken right after "this" is defined, so that what the body declares later counts as locals
    // and not as parameters.
    code.parameterCount = code.locals.MemberCount();
    return true;
}

// The scope is closed before the checks, so a failed body does not leave its scope open for the
// text that follows.
bool UiScriptCompiler::CompileElementBody(TyParser& parser, const TyLexer&) {
    if (!parser.scope || parser.scope->kind != kTyScope_Element)
        return false;
    UiElement* element = static_cast<UiElement*>(parser.scope->object);
    parser.CloseScope();
    TyTreeNode* body = parser.PopNode();
    if (!body || !parser.errors.IsEmpty()) {
        TyTreeNode::DeleteChain(body);
        return false;
    }
    DomCode& code = element->eval.code;
    code.firstLine = body->firstLine;
    code.lastLine = body->lastLine;
    // Copied because the tree takes the body over and is deleted before the call node below needs
    // the line.
    uint32_t firstLine = body->firstLine;
    TyTreeNode* tree = TyTreeNode::Create(kTyNode_Root);
    // From here one DeleteChain on the tree frees the body as well, whether or not the passes
    // succeed.
    tree->PrependChildren(body);
    bool ok = tree->Optimize(kTyPass_All);
    if (ok) {
        TyCodeGen generator;
        generator.AddFunction(code, tree, 1);
        if (!generator.Generate(&root.module, true)) {
            parser.errors += generator.ErrorText();
            parser.errors.AppendChar('\n');
            ok = false;
        }
    }
    TyTreeNode::DeleteChain(tree);
    if (!ok)
        return false;
    // CloseScope has already run, so this is the enclosing scope. A top-level element pushes no
    // call: UiScriptRoot::Place evaluates the root's direct children itself.
    if (parser.scope && parser.scope->kind != kTyScope_Global) {
        // Inside another element's body: that body calls this one where it was declared.
        TyTreeNode* call = TyTreeNode::Create(kTyNode_Call);
        call->discard = 1;
        call->firstLine = firstLine;
        call->lastLine = uint32_t(parser.lexer.line);
        TySymbolNode* target = new TySymbolNode(kTyNode_Symbol);
        target->ref.storageClass = kTyStorage_Global;
        // The call finds its target by the namespace slot that DefineElement stored when the
        // element was created.
        target->ref.index = element->namespaceIndex;
        target->ref.value = element;
        target->firstLine = target->lastLine = firstLine;
        call->firstChild = target;
        parser.PushNode(call);
    }
    return true;
}

bool UiScriptCompiler::CompileDocument(SharedRef stream) {
    TyTreeNode tree(kTyNode_Root);
    if (!ParseUiDocument(std::move(stream), &tree, &root.module))
        return false;
    // After parse errors no code is generated or run, but FinishUiDocument below must still be
    // reached.
    if (errors.IsEmpty()) {
        // The grammar leaves the top-level items on the node stack, the last one first; the
        // document runs them in the order written.
        TyTreeNode* reversed = nullptr;
        // Moves items one by one to the front of a new list: 3, 2, 1 becomes 1, 2, 3.
        while (TyTreeNode* item = tree.firstChild) {
            tree.firstChild = item->nextSibling;
            item->nextSibling = reversed;
            reversed = item;
        }
        tree.firstChild = reversed;
        if (!tree.Optimize(kTyPass_All)) {
            FinishUiDocument();   // closes the scopes; the failed pass gives no text
            return false;
        }
        TyCodeGen generator;
        generator.AddFunction(root.documentCode, &tree, 1);
        if (!generator.Generate(&root.module, true)) {
            errors += generator.ErrorText();
            errors.AppendChar('\n');
        } else if (root.documentCode.CodeSize() != 0) {
            // Runs only when the top level produced code, and before FinishUiDocument ends the
            // parse.
            DomContext context;
            context.Execute(root.documentCode, 0);
        }
    }
    // Generator errors were added to the text above, so they are in place before the document is
    // judged.
    return FinishUiDocument();
}
