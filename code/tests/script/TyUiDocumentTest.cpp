// UI documents: element declarations through the element hooks, with a test double for the UI side.
#include "CompilerTestUtil.h"
#include "core/PoolAllocator.h"
#include "script/DomDomain.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"
#include "script/TyOperatorTable.h"
#include "script/TyParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An element of the double: its own members (visible in its body as "this" members) are the
// namespace it is; the names of its body scope live in a second namespace.
class FakeElement : public DomNamespace {
public:
    // Definition order fixes the member indices: width becomes 0 and height 1. The expected trees
    // print them as "this:0" and "this:1", so a member added ahead of them changes those texts.
    FakeElement() {
        DomNumber zero(0);
        DefineCopy(&zero, "width");
        DefineCopy(&zero, "height");
    }
    std::string type, name, templateName, body;
    // Stays null for an element declared at the top level of the document.
    FakeElement* parent = nullptr;
    // Index in the compiler's rootNames, set by CreateElement; the call of a nested element refers
    // to it.
    int32_t memberIndex = -1;
    DomNamespace names;
};

// The UI side, as the user interface will provide it: creates elements, records the compiled
// body of each (as its printed tree, standing in for code generation) and pushes the calls of
// nested elements.
class FakeUiCompiler : public TyParser, public TyUiElementHooks {
public:
    // The hooks must be registered before a document is parsed, or no element can be created. The
    // order of the names matters too: a is global 0 and b is global 1, so "a := b" prints as
    // global:0 and global:1.
    FakeUiCompiler() {
        SetUiHooks(this);
        DomNumber zero(0);
        rootNames.DefineCopy(&zero, "a");
        rootNames.DefineCopy(&zero, "b");
        rootNames.Define(DOM_NUMBER, "number");
    }

    // The document compile routine without the optimiser and code generator.
    bool CompileDocument(const std::string& text) {
        TyTreeNode root(kTyNode_Root);
        // A syntax error does not show in this result, which is false for a null stream;
        // FinishUiDocument gives the verdict on the text. The tree is therefore printed for faulty
        // documents as well.
        if (!ParseUiDocument(TextStream(text), &root, &rootNames))
            return false;
        String printed;
        root.Print(printed, 0);
        documentTree = Std(printed);
        return FinishUiDocument();
    }

    // Takes the names the parser has collected, registers the element and opens its scope, so that
    // the body which follows resolves against it. CompileElementBody closes that scope again.
    bool CreateElement(TyParser& parser) override {
        if (!IsUiTypeName(parser.pendingTypeName))
            return false;
        elements.emplace_back(new FakeElement());
        FakeElement* e = elements.back().get();
        e->type = Std(parser.pendingTypeName);
        e->name = Std(parser.pendingElementName);
        e->templateName = Std(parser.pendingTemplateName);
        // Nested elements are entered in the root names too, not in their parent's, which is why a
        // call to one prints as a global symbol.
        e->memberIndex = int32_t(rootNames.Define(e, parser.pendingElementName));
        // Must run before OpenScope, while the parser's scope is still the enclosing one. The cast
        // holds because element scopes are opened here with a FakeElement as their object.
        if (parser.scope && parser.scope->kind == kTyScope_Element)
            e->parent = static_cast<FakeElement*>(parser.scope->object);
        parser.OpenScope(kTyScope_Element, &e->names, e, nullptr, false);
        // Defined first, "this" takes index 0 of the body's names. The first declaration of a body
        // therefore gets 1, as "number n" does in the nesting test.
        e->names.Define(e, "this");
        return true;
    }

    bool CompileElementBody(TyParser& parser, const TyLexer&) override {
        // The element has to be fetched before CloseScope, after which parser.scope is the
        // enclosing scope. Closing comes ahead of the error check so that a failed body leaves no
        // scope open.
        FakeElement* e = static_cast<FakeElement*>(parser.scope->object);
        parser.CloseScope();
        // The popped tree belongs to this function from here on, and both ways out delete it.
        TyTreeNode* body = parser.PopNode();
        if (!body || !parser.errors.IsEmpty()) {
            TyTreeNode::DeleteChain(body);
            return false;
        }
        String printed;
        body->Print(printed, 0);
        e->body = Std(printed);
        // The scope is now the one around the element. An element inside another leaves a call in
        // its place among the outer body's statements; one at the top level pushes nothing.
        if (parser.scope && parser.scope->kind != kTyScope_Global) {
            TyTreeNode* call = TyTreeNode::Create(kTyNode_Call);
            call->discard = 1;
            // Line numbers are copied from the body, so the call has to be built before the body
            // is deleted below.
            call->firstLine = body->firstLine;
            call->lastLine = uint32_t(parser.lexer.line);
            TySymbolNode* target = new TySymbolNode(kTyNode_Symbol);
            target->ref.storageClass = kTyStorage_Global;
            target->ref.index = e->memberIndex;
            target->ref.value = e;
            target->firstLine = target->lastLine = call->firstLine;
            call->firstChild = target;
            parser.PushNode(call);
        }
        delete body;
        return true;
    }

    // Gives the first element created with that name, or null when there is none.
    FakeElement* Element(const char* name) {
        for (auto& e : elements)
            if (e->name == name)
                return e.get();
        return nullptr;
    }

    DomNamespace rootNames;
    // Held by pointer so that an element keeps its address when the vector grows: parent links,
    // scope objects and symbol values all point at elements.
    std::vector<std::unique_ptr<FakeElement>> elements;
    std::string documentTree;
};

}  // namespace

TEST(TyUiDocument, ElementsNestWithBodiesAndCalls) {
    FakeUiCompiler ui;
    ASSERT_TRUE(ui.CompileDocument(
        "UiGroup outer is\n"
        "  width := 2\n"
        "  UiButton inner with tmpl is begin height := width end\n"
        "  number n := a\n"
        "end\n"
        "UiLayout spare is end\n"
        "a := b"))
        << Std(ui.errors);
    ASSERT_EQ(ui.elements.size(), 3u);
    FakeElement* outer = ui.Element("outer");
    FakeElement* inner = ui.Element("inner");
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(inner->parent, outer);
    EXPECT_EQ(inner->templateName, "tmpl");
    EXPECT_EQ(inner->type, "UiButton");
    EXPECT_EQ(ui.Element("spare")->type, "UiLayout");
    // "height := width" is member 1 assigned from member 0. As the only statement between begin
    // and end it prints without a begin-end node, unlike the three statements of outer.
    EXPECT_EQ(inner->body,
              "0003:0003 operator assign (D)\n"
              "0003:0003 |  symbol this:1\n"
              "0003:0003 |  symbol this:0\n");
    EXPECT_EQ(outer->body,
              "0002:0004 begin-end \n"
              "0002:0002 |  operator assign (D)\n"
              "0002:0002 |  |  symbol this:0\n"
              "0002:0002 |  |  number 2\n"
              "0003:0003 |  call  (D)\n"
              "0003:0003 |  |  symbol global:" + std::to_string(inner->memberIndex) + "\n"
              "0004:0004 |  operator assign (D)\n"
              "0004:0004 |  |  symbol local:1\n"
              "0004:0004 |  |  symbol global:0\n");
    EXPECT_EQ(ui.Element("spare")->body, "0006:0006 nil  (D)\n") << "an empty body is a nil statement";
    EXPECT_EQ(outer->names.MemberName(1), String("n")) << "element declarations go to the element's names";
    // Top-level items are not joined; the most recent is on top. Every node pushed on the way,
    // element bodies included, widened the root's range.
    EXPECT_EQ(ui.documentTree,
              "0002:0007 root \n"
              "0007:0007 |  operator assign (D)\n"
              "0007:0007 |  |  symbol global:0\n"
              "0007:0007 |  |  symbol global:1\n");
    EXPECT_EQ(ui.scope, nullptr);
}

TEST(TyUiDocument, TopLevelItemsAndStatementsInBodies) {
    struct Row { const char* text; bool ok; const char* errors; };
    // The rows mark what is allowed where. At the top level "if" fails as a statement but works as
    // a value, and "def" is accepted; within an element body "if" and the loops pass, while
    // "return" and "def" are refused. An element left open inside another still gives a single
    // error.
    const Row rows[] = {
        {"UiButton := 1", false, "Error in line 1: Unexpected token ':=', expected to see 'is'.\n"},
        {"UiGroup g is end; UiGroup h is end", false, "Error in line 1: Syntax error near ';'.\n"},
        {"if a then b end", false, "Error in line 1: Syntax error near 'if'.\n"},
        {"x := if a then 1 else 2 end", false, "Error in line 1: Undefined symbol 'x'.\n"},
        {"a := if a then 1 else 2 end", true, ""},
        {"UiGroup g is if a then b end end", true, ""},
        {"UiGroup g is while a do b end; for a do b end; repeat a until b end end", true, ""},
        {"UiGroup g is return 1 end", false, "Error in line 1: Unexpected token 'return', expected to see 'end'.\n"},
        {"UiGroup g is def f() return 1 end end", false, "Error in line 1: Unexpected token 'def', expected to see 'end'.\n"},
        {"def f() return 1 end a := f()", true, ""},
        {"number q := 3 UiLabel l is q := 4 end", true, ""},
        {"UiGroup g is nothing := 1 end", false, "Error in line 1: Undefined symbol 'nothing'.\n"},
        {"UiSlider s with is end", false, "Error in line 1: Unexpected token 'is', expected to see '<identifier>'.\n"},
        {"UiGroup g is", false, "Error in line 1: Unexpected end of text, expected to see 'end'.\n"},
        {"UiGroup g is UiButton b is", false, "Error in line 1: Unexpected end of text, expected to see 'end'.\n"},
        {"", true, ""},
    };
    // Taken before the first compiler exists and compared after the last is destroyed, so that
    // only blocks left behind by a row can make the counts differ.
    uint32_t scopes = gPool256.LiveCount();
    for (const Row& row : rows) {
        // A new compiler for each row keeps errors and names apart; several rows declare an
        // element g.
        FakeUiCompiler ui;
        EXPECT_EQ(ui.CompileDocument(row.text), row.ok) << row.text;
        EXPECT_EQ(Std(ui.errors), row.errors) << row.text;
        EXPECT_EQ(ui.scope, nullptr) << row.text;
    }
    EXPECT_EQ(gPool256.LiveCount(), scopes) << "element scopes are closed on every path";
}

// Without a registered UI compiler no element can be made: the declaration fails at "is".
TEST(TyUiDocument, WithoutHooksElementsFail) {
    TyParser parser;
    DomNamespace names;
    TyTreeNode root(kTyNode_Root);
    // Parsing reports success although the declaration fails; the error surfaces in
    // FinishUiDocument.
    ASSERT_TRUE(parser.ParseUiDocument(TextStream("UiGroup g is end"), &root, &names));
    EXPECT_FALSE(parser.FinishUiDocument());
    EXPECT_EQ(Std(parser.errors), "Error in line 1: Syntax error near 'UiGroup'.\n");
    EXPECT_EQ(names.MemberCount(), 0u);
    // A null stream is refused by the parse call itself.
    EXPECT_FALSE(parser.ParseUiDocument(SharedRef(), &root, &names));
}

TEST(TyUiDocument, TypeNames) {
    for (const char* name : {"UiButton", "UiDatagraph", "UiDataview", "UiGroup", "UiLabel", "UiListbox", "UiIconbar",
                             "UiImage", "UiInventoryIconbar", "UiPlaceholder", "UiScrollbar", "UiSlider", "UiSpinner",
                             "UiTextedit", "UiTextpage", "UiToggleButton", "UiLayout"})
        EXPECT_TRUE(TyParser::IsUiTypeName(String(name))) << name;
    // The prefix alone is not enough, and the comparison is case-sensitive.
    EXPECT_FALSE(TyParser::IsUiTypeName(String("UiCanvas")));
    EXPECT_FALSE(TyParser::IsUiTypeName(String("uibutton")));
}
