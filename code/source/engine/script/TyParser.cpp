// TyParser: compile drivers, scopes, messages, the operator stack and the tree-building actions.
#include "script/TyParser.h"

#include <cstdlib>

#include "core/NumberFormat.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"
#include "script/TyOperatorTable.h"

namespace {

// Builds the parse tree on a stack formed by the children of the caller's root node, with the
// newest node first. Grammar rules push leaves and call the Build and Wrap actions, which pop
// their operands and push the combined node; infix operators wait on a separate operator stack
// until a weaker one or a closing marker reduces them. Names are resolved through a linked chain
// of scope records. Failures add text to errors, and a compile succeeds only if that stays empty
// and the input is used up. A driver must set the stack and lexer, then open the global scope,
// before any rule runs.
TySymbolNode* AsSymbol(TyTreeNode* node) {
    return node && node->kind == kTyNode_Symbol ? static_cast<TySymbolNode*>(node) : nullptr;
}

bool IsDomainValue(DomValue* value) {
    if (!value)
        return false;
    DomValue* d = value->Domain();
    return d == DOM_DOMAIN || d == CAT_ARRAY;
}

}  // namespace

TyParser::TyParser()
    : stack(nullptr), scope(nullptr), outermost(nullptr), domain(nullptr), nextScopeId(0), parameterFlags(0),
      uiHooks(nullptr), nesting(0), nestingReported(false) {
    // A null stream is enough here, as StartCompile rebuilds the marker with the real one.
    endMarker.MakeEndMarker(SharedRef());
}

// Only the scope records are freed here; the tree hangs from the root that the caller passed in.
TyParser::~TyParser() {
    CloseScopesDownTo(nullptr);
}

void TyParser::Reset() {
    // The root is merely forgotten, not deleted, because it belongs to the caller.
    stack = nullptr;
    CloseScopesDownTo(nullptr);
    domain = nullptr;
    lexer.Reset();
    operators.Clear();
    // Old messages must go, since FinishCompile treats any text in errors as a failed compile.
    errors.Clear();
    nextScopeId = 0;
    nesting = 0;
    nestingReported = false;
}

// ---- Entry points ----

void TyParser::StartCompile(SharedRef stream, TyTreeNode* root) {
    stack = root;
    // Set before Start, which reads the first token and may already count line ends in front of
    // it.
    lexer.line = 1;
    lexer.Start(stream);
    // MakeEndMarker expects a fresh lexer, and this one may still hold the marker of an earlier
    // compile.
    endMarker.Init();
    endMarker.MakeEndMarker(stream);
}

// Success takes three things: an item was parsed, no message was recorded and the end token is
// current.
bool TyParser::FinishCompile(bool anyItem) {
    CloseScopesDownTo(nullptr);  // a failed definition's scope included
    if (!anyItem) {
        // An earlier message already explains the failure, so the general syntax error is added
        // only when there is none.
        if (errors.IsEmpty())
            ReportSyntaxError(lexer);
        return false;
    }
    lexer.SkipWhitespace();
    if (!errors.IsEmpty())
        return false;
    if (lexer.Is(TyTokenId::EndPos))
        return true;
    ReportSyntaxError(lexer);
    return false;
}

// Parses one definition or statement, and on failure puts the lexer back at the item's first
// token. ParseLexicalError can only add a message; it returns false on both of its paths.
bool TyParser::ParseItem() {
    TyLexer start = TyLexer::Snapshot(lexer);
    bool ok;
    if (Tok(TyTokenId::KeyDef))
        ok = ParseDef() && CloseFunction(start);
    else
        ok = ParseStatement() || ParseLexicalError();
    if (!ok)
        TyLexer::Restore(lexer, start);
    return ok;
}

bool TyParser::CompileSource(SharedRef stream, TyTreeNode* root, DomNamespace* names) {
    if (!stream || !root)
        return false;
    // Must come before StartCompile, as it clears the stack and lexer that StartCompile sets. It
    // also restarts scope ids, so the global scope gets id 0.
    Reset();
    StartCompile(stream, root);
    OpenScope(kTyScope_Global, names, nullptr, nullptr, true);
    bool anyItem = ParseJoinedItems(&TyParser::ParseItem);
    return FinishCompile(anyItem);
}

// Compiles a single item. Definitions and control statements are marked to leave no value, whereas
// a bare expression is wrapped in a return so that its value is handed back.
bool TyParser::CompileLine(SharedRef stream, TyTreeNode* root, DomNamespace* names) {
    if (!stream || !root)
        return false;
    Reset();
    StartCompile(stream, root);
    OpenScope(kTyScope_Global, names, nullptr, nullptr, true);
    TyLexer start = TyLexer::Snapshot(lexer);
    bool ok = false;
    if (Tok(TyTokenId::KeyDef)) {
        ok = ParseDef() && CloseFunction(start) && MarkStatement();
    } else if (Tok(TyTokenId::KeyFor)) {
        ok = ParseForStatement() && MarkStatement();
    } else if (Tok(TyTokenId::KeyIf)) {
        ok = ParseIfStatement() && MarkStatement();
    } else if (Tok(TyTokenId::KeyRepeat)) {
        ok = ParseRepeatStatement() && MarkStatement();
    } else if (Tok(TyTokenId::KeyWhile)) {
        ok = ParseWhileStatement() && MarkStatement();
    } else {
        ok = LooksLikeDeclaration() && ParseDeclaration();
        if (!ok) {
            // A copy instead of Restore, because Restore moves the fields out of start and later
            // attempts need them again.
            lexer = start;
            ok = ParseExpression() && WrapReturn(start);
        }
        if (!ok) {
            lexer = start;
            ok = ParseLexicalError();
        }
    }
    if (!ok)
        lexer = start;
    return FinishCompile(ok);
}

// True means only that parsing was started; the result of the declarations is not examined here,
// and FinishUiDocument gives the verdict. Undefined names are errors at once, because the scope is
// opened without forward references.
bool TyParser::ParseUiDocument(SharedRef stream, TyTreeNode* root, DomNamespace* names) {
    if (!stream || !root)
        return false;
    errors.Clear();
    nesting = 0;
    nestingReported = false;
    StartCompile(stream, root);
    OpenScope(kTyScope_Global, names, nullptr, nullptr, false);
    ParseUiDeclarations();
    return true;
}

bool TyParser::FinishUiDocument() {
    CloseScopesDownTo(nullptr);
    // Needed before the comparison below: it moves position past trailing blanks and sets it to -1
    // at the end, which is the end marker's position.
    lexer.SkipWhitespace();
    if (!errors.IsEmpty())
        return false;
    if (lexer.position == endMarker.position)
        return true;
    ReportSyntaxError(lexer);
    return false;
}

// ---- Node stack and scopes ----

void TyParser::PushNode(TyTreeNode* node) {
    // Prepending makes the root's first child the top of the stack. Ownership passes in either
    // case: without a root the node is deleted.
    if (stack)
        stack->PrependChildren(node);
    else
        TyTreeNode::DeleteChain(node);
}

// Makes the new record the innermost scope. The first record opened also becomes outermost, where
// lambdas and the "list" function are looked up. Names, object and owner are held as plain
// pointers and must outlive the scope.
TyScopeRecord* TyParser::OpenScope(int32_t kind, DomNamespace* names, DomValue* object, DomValue* owner,
                                   bool forwardReferences) {
    TyScopeRecord* s = new TyScopeRecord();
    s->enclosing = scope;
    s->names = names;
    s->object = object;
    s->owner = owner;
    s->kind = kind;
    s->id = nextScopeId++;
    s->forwardReferences = forwardReferences;
    scope = s;
    if (!outermost)
        outermost = s;
    return s;
}

void TyParser::CloseScope() {
    TyScopeRecord* s = scope;
    if (!s)
        return;
    scope = s->enclosing;
    // Cleared together with the last record, so that outermost does not point at a deleted scope.
    if (!scope)
        outermost = nullptr;
    delete s;
}

// Null, or a target that is not on the chain, closes every open scope.
void TyParser::CloseScopesDownTo(TyScopeRecord* target) {
    while (scope && scope != target)
        CloseScope();
}

// The cast is valid only after the domain test. Null therefore covers a missing scope, a scope
// without owner and an owner that is not a function.
DomCode* TyParser::OwnerCode(const TyScopeRecord* s) {
    if (!s || !s->owner || s->owner->Domain() != DOM_FUNCTION)
        return nullptr;
    return &static_cast<DomFunction*>(s->owner)->code;
}

uint32_t TyParser::OwnerParameterCount(const TyScopeRecord* s) {
    DomCode* code = OwnerCode(s);
    return code ? code->parameterCount : 0;
}

// ---- Messages ----

void TyParser::ReportError(const char* text, const TyLexer& token) {
    errors.AppendCString("Error in line ");
    errors.AppendCString(FormatUInt(uint32_t(token.line), 1, 10));
    errors.AppendCString(text);
    errors.Append(token.TokenText());
    errors.AppendCString("'.\n");
}

// Consumes the token on a match. On a mismatch it records a message and leaves the token current,
// so the caller can still back out.
bool TyParser::Expect(TyTokenId id) {
    if (lexer.Is(id)) {
        lexer.Next();
        return true;
    }
    errors.AppendCString("Error in line ");
    errors.AppendCString(FormatUInt(uint32_t(lexer.line), 1, 10));
    if (lexer.Is(TyTokenId::EndPos)) {
        errors.AppendCString(": Unexpected end of text");
    } else {
        errors.AppendCString(": Unexpected token '");
        errors.Append(lexer.TokenText());
        errors.AppendChar('\'');
    }
    errors.AppendCString(", expected to see '");
    errors.AppendCString(TyTokenName(int32_t(id)));
    errors.AppendCString("'.\n");
    return false;
}

bool TyParser::ParseLexicalError() {
    if (!lexer.Is(TyTokenId::Error))
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    // Reads one token further before the report, then returns to the error token, so the caller's
    // position is unchanged.
    lexer.Next();
    ReportLexicalError();
    TyLexer::Restore(lexer, start);
    return false;
}

// ---- Operator stack ----

void TyParser::PushOperator(int32_t op, const TyLexer& token) {
    // Reduces the waiting operators that bind at least as strongly, then pushes the new one. In a
    // + b * c, mul (13) is stronger than add (12), so add waits; in a - b + c both are 12, so sub
    // is reduced first.
    int32_t n = kTyOperatorTable[op].precedence;
    int32_t strength = std::abs(n);
    while (operators.Count()) {
        int32_t top = std::abs(kTyOperatorTable[operators.Last().op].precedence);
        // For operators that bind to the right an equal strength also stops the loop. A
        // parenthesis marker has strength 0, so nothing outside it is reduced.
        if (strength > top || (n < 0 && strength == top))
            break;
        ReduceOne(token);
    }
    PushOperatorEntry(op, kTyOperatorTable[op].arity);
}

// Returns true even when an operand is missing; that failure shows only as a message, which
// FinishCompile checks.
bool TyParser::ReduceOne(const TyLexer& token) {
    if (!operators.Count())
        return true;
    TyOperatorEntry entry = operators.Last();
    operators.RemoveLast(1);
    TyOperatorNode* node = new TyOperatorNode(entry.op);
    node->firstLine = node->lastLine = uint32_t(token.line);
    // Operands come off the stack last one first, and prepending restores source order: a - b pops
    // b, then a, and yields (a, b).
    for (int32_t i = 0; i < entry.arity; ++i) {
        TyTreeNode* operand = PopNode();
        if (!operand) {
            ReportError(": Missing operand at '", lexer);
            delete node;
            return true;
        }
        node->PrependChildren(operand);
    }
    TyTreeNode* result = node;
    // An arrow expression does not stay an operator: it becomes a function definition before it is
    // pushed.
    if (entry.op == kTyOp_MapsTo)
        result = BuildLambda(node);
    PushNode(result);
    return true;
}

void TyParser::ReduceAll(const TyLexer& token) {
    while (operators.Count())
        ReduceOne(token);
}

// Reduces back to the nearest marker and removes it, leaving the operators of the surrounding
// expression waiting. False means that no marker was open.
bool TyParser::CloseMarker(const TyLexer& token) {
    while (operators.Count()) {
        if (operators.Last().op == kTyOp_Paren) {
            operators.RemoveLast(1);
            return true;
        }
        ReduceOne(token);
    }
    return false;
}

// ---- Node actions ----

TyTreeNode* TyParser::PushLeaf(int32_t kind, const TyLexer& token) {
    // Callers fill in the value or text through the returned pointer after the push, so a stack
    // root must be in place.
    TyTreeNode* node = TyTreeNode::Create(kind);
    node->firstLine = node->lastLine = uint32_t(token.line);
    PushNode(node);
    return node;
}

// The push actions return true so that grammar rules can chain them with &&.
bool TyParser::PushNil(const TyLexer& token) { PushLeaf(kTyNode_Nil, token); return true; }
bool TyParser::PushArgc(const TyLexer& token) { PushLeaf(kTyNode_Argc, token); return true; }
bool TyParser::PushArgv(const TyLexer& token) { PushLeaf(kTyNode_Argv, token); return true; }
bool TyParser::PushArgListNode(const TyLexer& token) { PushLeaf(kTyNode_ArgList, token); return true; }
bool TyParser::PushEmptyNode(const TyLexer& token) { PushLeaf(kTyNode_Empty, token); return true; }

bool TyParser::PushTrue(const TyLexer& token) {
    static_cast<TyConstantNode*>(PushLeaf(kTyNode_Bool, token))->value = 1.0;
    return true;
}

bool TyParser::PushFalse(const TyLexer& token) {
    static_cast<TyConstantNode*>(PushLeaf(kTyNode_Bool, token))->value = 0.0;
    return true;
}

bool TyParser::PushNumber(const TyLexer& token) {
    static_cast<TyConstantNode*>(PushLeaf(kTyNode_Number, token))->value = token.value;
    return true;
}

bool TyParser::PushString(const TyLexer& token) {
    static_cast<TyStringNode*>(PushLeaf(kTyNode_String, token))->text = token.text;
    return true;
}

// Looks up the current token's text and pushes a symbol node for it. Within a scope the order is
// names, then object members, then names noted as forward references.
bool TyParser::ResolveSymbol() {
    if (!scope) {
        ReportInternalError(lexer);
        return false;
    }
    const StringView name(lexer.text);
    enum Hit { kNone, kNames, kObject, kForward };
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (TyScopeRecord* s = scope; s; s = s->enclosing) {
            // Beyond the innermost scope only global ones are searched, so a nested function does
            // not see the locals of the function around it.
            if (s != scope && s->kind != kTyScope_Global)
                continue;
            Hit hit = kNone;
            int32_t index = -1;
            DomValue* value = nullptr;
            if (s->names && (index = s->names->MemberIndex(name)) >= 0) {
                // Records that the name was used, which a definition alone does not do.
                s->names->Flags()[uint32_t(index)] |= DomNamespace::kReferenced;
                value = s->names->Members()[uint32_t(index)];
                hit = kNames;
            } else if (s->object && (index = s->object->MemberIndex(name)) >= 0) {
                value = s->object->MemberAt(lookupContext, uint32_t(index));
                hit = kObject;
            } else if ((index = s->forwardNames.MemberIndex(name)) >= 0) {
                value = s->forwardNames.Members()[uint32_t(index)];
                hit = kForward;
            }
            if (hit == kNone)
                continue;
            TySymbolNode* node = new TySymbolNode(kTyNode_Symbol);
            node->firstLine = node->lastLine = uint32_t(lexer.line);
            node->ref.value = value;
            node->ref.level = -1;
            node->ref.index = index;
            if (hit == kForward) {
                node->ref.storageClass = kTyStorage_Undefined;
            } else if (!s->owner) {
                // Without an owner the scope kind itself serves as storage class, so the two sets
                // of values must stay in step.
                node->ref.storageClass = s->kind;
            } else if (s->kind == kTyScope_Function || (s->kind == kTyScope_Element && hit == kNames)) {
                // Parameters fill the first slots of the locals, and the other locals are
                // renumbered from 0. With 2 parameters, slot 1 is argument 1 and slot 3 is local
                // 1.
                uint32_t parameters = OwnerParameterCount(s);
                if (uint32_t(index) < parameters) {
                    node->ref.storageClass = kTyStorage_Arg;
                } else {
                    node->ref.storageClass = kTyStorage_Local;
                    node->ref.index = index - int32_t(parameters);
                }
            } else if (s->kind == kTyScope_Element) {
                node->ref.storageClass = kTyStorage_This;
            } else {
                node->ref.storageClass = s->kind;
            }
            PushNode(node);
            return true;
        }
        if (attempt == 0) {
            // A scope that refuses forward references goes straight to the undefined symbol
            // message.
            if (!scope->forwardReferences)
                break;
            // Notes the unknown name in the innermost scope; the second attempt then finds it
            // there and gives it the Undefined storage class.
            scope->forwardNames.Define(nullptr, name);
        }
    }
    ReportError(": Undefined symbol '", lexer);
    return false;
}

// Combines the object on the stack with the member name in token. A member that can be found now
// is stored by index; otherwise the node keeps the name for a later lookup.
bool TyParser::BuildMember(const TyLexer& token) {
    TyTreeNode* object = PopNode();
    if (!object) {
        ReportSyntaxError(token);
        return false;
    }
    DomValue* staticObject = nullptr;
    if (TySymbolNode* symbol = AsSymbol(object)) {
        staticObject = symbol->ref.value;
    } else if (object->kind == kTyNode_Operator && static_cast<TyOperatorNode*>(object)->op == kTyOp_Member &&
               object->firstChild) {
        // For a.b.c the object is the member node of a and b, so the value known for b is the one
        // searched for c.
        if (TySymbolNode* member = AsSymbol(object->firstChild->nextSibling))
            staticObject = member->ref.value;
    }
    int32_t index = staticObject ? staticObject->MemberIndex(StringView(token.text)) : -1;
    TyTreeNode* name;
    if (index != -1) {
        TySymbolNode* symbol = new TySymbolNode(kTyNode_Symbol);
        symbol->ref.storageClass = kTyStorage_Member;
        symbol->ref.index = index;
        // Keeping the member's value lets a further member access on this result be resolved in
        // the same way.
        symbol->ref.value = staticObject->MemberAt(lookupContext, uint32_t(index));
        name = symbol;
    } else {
        name = new TyFindMemberNode(token.text);
    }
    name->firstLine = name->lastLine = uint32_t(token.line);
    TyOperatorNode* node = new TyOperatorNode(kTyOp_Member);
    node->firstLine = node->lastLine = uint32_t(token.line);
    node->AppendChildren(object);
    node->AppendChildren(name);
    PushNode(node);
    return true;
}

bool TyParser::BuildIndex(const TyLexer& token) {
    // The index was pushed last and therefore comes off before the object.
    TyTreeNode* index = PopNode();
    if (!index) {
        ReportError(": Missing operand at '", lexer);
        return false;
    }
    TyTreeNode* object = PopNode();
    if (!object) {
        ReportSyntaxError(lexer);
        // A popped node no longer belongs to the stack, so each error path has to delete what it
        // has taken.
        delete index;
        return false;
    }
    TyOperatorNode* node = new TyOperatorNode(kTyOp_Index);
    node->firstLine = node->lastLine = uint32_t(token.line);
    node->AppendChildren(object);
    node->AppendChildren(index);
    PushNode(node);
    return true;
}

// Expects the callee, an ArgList node and optionally one argument node on top. The ArgList node
// marks where the arguments begin and is itself converted into the call.
bool TyParser::BuildCall(const TyLexer& token) {
    TyTreeNode* x = PopNode();
    if (!x) {
        ReportSyntaxError(lexer);
        return false;
    }
    TyTreeNode* list = x;
    TyTreeNode* argument = nullptr;
    // An ArgList on top means a call without arguments; otherwise the top is the argument and the
    // list lies beneath it.
    if (x->kind != kTyNode_ArgList) {
        argument = x;
        list = PopNode();
        if (!list) {
            ReportSyntaxError(lexer);
            delete argument;
            return false;
        }
    }
    TyTreeNode* callee = PopNode();
    if (!callee) {
        ReportSyntaxError(lexer);
        delete list;
        delete argument;
        return false;
    }
    if (!scope) {
        ReportInternalError(token);
        delete callee;
        delete list;
        delete argument;
        return false;
    }
    TySymbolNode* symbol = AsSymbol(callee);
    // A callee whose value is the function that owns the current scope is a call to itself and
    // gets its own node kind.
    bool recursive = symbol && scope->owner && symbol->ref.value == scope->owner;
    TyTreeNode* call = list->ChangeKind(recursive ? kTyNode_CallRecursive : kTyNode_Call);
    call->firstLine = call->lastLine = uint32_t(token.line);
    call->AppendChildren(callee);
    call->AppendChildren(argument);
    PushNode(call);
    return true;
}

// Turns the list elements on the stack into a call of the global function "list". The lookup uses
// the outermost scope, so a local of the same name does not interfere.
bool TyParser::BuildListCall(const TyLexer& token) {
    int32_t index = outermost && outermost->names ? outermost->names->MemberIndex(StringView("list")) : -1;
    if (index == -1) {
        ReportError(": Invalid domain '", token);
        return false;
    }
    TyTreeNode* elements = PopNode();
    if (!elements) {
        ReportSyntaxError(lexer);
        return false;
    }
    TySymbolNode* list = new TySymbolNode(kTyNode_Symbol);
    list->ref.storageClass = kTyStorage_Global;
    list->ref.index = index;
    list->firstLine = list->lastLine = uint32_t(token.line);
    TyTreeNode* call = TyTreeNode::Create(kTyNode_Call);
    call->firstLine = elements->firstLine;  // the call covers the list's lines
    call->lastLine = elements->lastLine;
    call->firstChild = list;
    // The Empty node only stands for an empty list, so the call is left with no argument.
    if (elements->kind == kTyNode_Empty)
        delete elements;
    else
        list->nextSibling = elements;
    PushNode(call);
    return true;
}

// Gives both the new node and the wrapped one the token's line, unlike WrapNot, which takes over
// the operand's lines. An empty stack returns false without a message.
bool TyParser::WrapTop(int32_t kind, const TyLexer& token) {
    TyTreeNode* x = PopNode();
    if (!x)
        return false;
    x->firstLine = x->lastLine = uint32_t(token.line);
    TyTreeNode* node = TyTreeNode::Create(kind);
    node->firstLine = node->lastLine = uint32_t(token.line);
    node->firstChild = x;
    PushNode(node);
    return true;
}

bool TyParser::WrapNot() {
    TyTreeNode* x = PopNode();
    if (!x)
        return false;
    TyOperatorNode* node = new TyOperatorNode(kTyOp_Not);
    node->firstLine = x->firstLine;
    node->lastLine = x->lastLine;
    node->firstChild = x;
    PushNode(node);
    return true;
}

bool TyParser::WrapReturn(const TyLexer& token) {
    TyTreeNode* x = PopNode();
    if (!x)
        return false;
    TyTreeNode* node = TyTreeNode::Create(kTyNode_Return);
    node->firstLine = node->lastLine = uint32_t(token.line);
    node->PrependChildren(x);
    PushNode(node);
    return true;
}

// Makes the top node the last child of the one beneath it, which stays on the stack.
bool TyParser::AppendToTop() {
    TyTreeNode* x = PopNode();
    TyTreeNode* y = PopNode();
    if (!x || !y) {
        ReportSyntaxError(lexer);
        // One of the two may be null here; deleting a null pointer does nothing.
        delete x;
        delete y;
        return false;
    }
    y->AppendChildren(x);
    PushNode(y);
    return true;
}

bool TyParser::JoinStatements(const TyLexer& token) {
    // An empty tail makes a single join take the ordinary append; only callers joining a long
    // sequence gain from keeping one.
    JoinedTail tail;
    return JoinStatementsAfter(token, tail);
}

namespace {

TyTreeNode* LastOfChain(TyTreeNode* node) {
    while (node->nextSibling)
        node = node->nextSibling;
    return node;
}

}  // namespace

// Joins the two top statements. If the earlier one is already a block the later one is added to
// it, so s1, s2, s3 end in one block of three instead of nested pairs.
bool TyParser::JoinStatementsAfter(const TyLexer& token, JoinedTail& tail) {
    // The later statement is on top, so b follows a in source order.
    TyTreeNode* b = PopNode();
    TyTreeNode* a = PopNode();
    if (!a || !b) {
        ReportSyntaxError(lexer);
        delete a;
        delete b;
        // The nodes are gone, so the remembered block and last child must not be used again.
        tail = JoinedTail();
        return false;
    }
    if (a->kind == kTyNode_BeginEnd) {
        // The shortcut holds only if the tail describes this very block and its last child is
        // still the last.
        if (a == tail.block && tail.last && a->firstChild && !tail.last->nextSibling) {
            // AppendChildren without the walk to the last child.
            a->WidenLines(b->firstLine, b->lastLine);
            a->WidenLines(a->firstChild->firstLine, a->firstChild->lastLine);
            tail.last->nextSibling = b;
        } else {
            a->AppendChildren(b);
        }
        tail.block = a;
        tail.last = LastOfChain(b);
        PushNode(a);
        return true;
    }
    TyTreeNode* block = TyTreeNode::Create(kTyNode_BeginEnd);
    block->firstLine = block->lastLine = uint32_t(token.line);
    block->AppendChildren(a);
    block->AppendChildren(b);
    tail.block = block;
    tail.last = LastOfChain(b);
    PushNode(block);
    return true;
}

// Flags the top node as leaving no value. It returns true even on an empty stack, so it can end an
// && chain.
bool TyParser::MarkStatement() {
    if (TyTreeNode* top = TopNode())
        top->discard = 1;
    return true;
}

// Converts a mapsto node into a function definition whose function is stored in the outermost
// namespace. Without such a namespace the operator node is returned unchanged.
TyTreeNode* TyParser::BuildLambda(TyTreeNode* node) {
    if (!outermost || !outermost->names)
        return node;
    TyTreeNode* parameters = node->DetachChildren(-1);
    TyTreeNode* body = parameters;
    if (parameters && parameters->nextSibling) {
        body = parameters->nextSibling;
        // Separates parameters and body, which are attached to the function independently below.
        parameters->nextSibling = nullptr;
    } else {
        // A single operand is the body of a function without parameters.
        parameters = nullptr;
    }
    TyFunctionNode* function = static_cast<TyFunctionNode*>(node->ChangeKind(kTyNode_FuncDef));
    DomFunction fresh;
    uint32_t index = outermost->names->DefineMove(&fresh, StringView(""));
    // Fetched back from the namespace because fresh ends with this call; the node must point at
    // the code of the stored function.
    DomFunction* stored = static_cast<DomFunction*>(outermost->names->Members()[index]);
    function->ref.storageClass = kTyStorage_Global;
    function->ref.index = int32_t(index);
    function->code = &stored->code;
    // The body is an expression, and the return makes its value the function's result.
    TyTreeNode* result = TyTreeNode::Create(kTyNode_Return);
    result->PrependChildren(body);
    function->AppendChildren(parameters);
    function->AppendChildren(result);
    return function;
}

// ---- Definitions ----

bool TyParser::OpenFunction(const TyLexer& token) {
    if (!scope || !scope->names) {
        ReportInternalError(token);
        return false;
    }
    const StringView name(token.text);
    if (scope->names->MemberIndex(name) != -1) {
        ReportError(": Multiple definition for '", token);
        return false;
    }
    DomFunction fresh;
    uint32_t index = scope->names->DefineMove(&fresh, name);
    DomFunction* stored = static_cast<DomFunction*>(scope->names->Members()[index]);
    // CloseFunction uses this name to find the function's index again.
    stored->name = token.text;
    OpenScope(kTyScope_Function, &stored->code.locals, nullptr, stored, true);
    // Flags left from an earlier parameter list must not reach the first parameter of this
    // function.
    parameterFlags = 0;
    return true;
}

// Appends a parameter to the function's locals with nil as its value. Parameters have to be
// defined before other locals, since a slot below parameterCount is taken as an argument.
bool TyParser::DefineParameter(const TyLexer& token) {
    DomCode* code = OwnerCode(scope);
    if (!scope || !code) {
        ReportInternalError(token);
        return false;
    }
    const StringView name(token.text);
    if (scope->names && scope->names->MemberIndex(name) != -1) {
        ReportError(": Multiple definition for '", token);
        return false;
    }
    uint32_t index = code->locals.DefineCopy(&gDomNil, name);
    code->locals.Flags()[index] |= parameterFlags;
    // The collected flags apply to one parameter only.
    parameterFlags = 0;
    return true;
}

void TyParser::FixParameterCount() {
    // Counts everything defined so far as a parameter, so this must run after the last parameter
    // and before the first local.
    if (DomCode* code = OwnerCode(scope))
        code->parameterCount = code->locals.MemberCount();
}

// Ends the scope that OpenFunction opened and replaces the body on the stack with a definition
// node.
bool TyParser::CloseFunction(const TyLexer& token) {
    if (!scope) {
        ReportInternalError(token);
        return false;
    }
    // Read before CloseScope, which deletes the record that holds it.
    DomValue* owner = scope->owner;
    DomFunction* function = owner && owner->Domain() == DOM_FUNCTION ? static_cast<DomFunction*>(owner) : nullptr;
    CloseScope();
    if (!scope) {
        ReportInternalError(token);
        return false;
    }
    TyTreeNode* body = PopNode();
    TyFunctionNode* node = new TyFunctionNode();
    // The scope is now the enclosing one, where the function's name is defined; storage class and
    // index both refer to it.
    node->ref.storageClass = scope->kind;
    node->ref.index = function && scope->names ? scope->names->MemberIndex(StringView(function->name)) : -1;
    node->code = function ? &function->code : nullptr;
    node->discard = 1;
    node->PrependChildren(body);
    if (function) {
        // Copied only after the body is attached, since nothing earlier in this method sets the
        // node's lines.
        function->code.firstLine = node->firstLine;
        function->code.lastLine = node->lastLine;
    }
    PushNode(node);
    return true;
}

// ---- Declarations ----

bool TyParser::SetDeclarationDomain(const TyLexer& token) {
    TyTreeNode* node = PopNode();
    if (!node)
        return false;
    // The expression is needed only for its value, which stays in the domain member for the
    // DefineVariable calls that follow. A null result makes those calls fail.
    domain = TyTreeNode::EvaluateDomain(node);
    delete node;
    if (!domain) {
        ReportError(": Domain expression expected, got '", token);
        return false;
    }
    return true;
}

// Evaluates a domain expression while parsing: either a symbol whose value is a domain, or a call
// of a domain with another such expression as argument. For a(b(c)), c is evaluated first, then b,
// then a.
DomValue* TyTreeNode::EvaluateDomain(TyTreeNode* node) {
    if (TySymbolNode* symbol = AsSymbol(node))
        return IsDomainValue(symbol->ref.value) ? symbol->ref.value : nullptr;
    if (!node || node->kind != kTyNode_Call)
        return nullptr;
    TySymbolNode* callee = AsSymbol(node->firstChild);
    // The callee's next sibling is the first argument, and a call without one is refused.
    if (!callee || !callee->ref.value || callee->ref.value->Domain() != DOM_DOMAIN || !callee->nextSibling)
        return nullptr;
    DomValue* argument = EvaluateDomain(callee->nextSibling);
    if (!argument)
        return nullptr;
    DomContext context;
    context.Push(argument);
    DomValue* result = callee->ref.value->Call(context, 1);
    // Domains built by a call are the canonical (static or cached) objects, which outlive the
    // temporary context.
    return IsDomainValue(result) ? result->AsDomain() : nullptr;
}

// Declares a variable in the current scope with the domain set by SetDeclarationDomain, and pushes
// its symbol node. Redefining a name in the same scope is an error; outer scopes are not checked.
bool TyParser::DefineVariable(const TyLexer& token) {
    if (!scope) {
        ReportInternalError(lexer);
        return false;
    }
    const StringView name(token.text);
    if (scope->names && scope->names->MemberIndex(name) != -1) {
        ReportError(": Multiple definition for '", token);
        return false;
    }
    if (!scope->names || !domain) {
        ReportInternalError(lexer);
        return false;
    }
    int32_t index = -1;
    DomValue* value = nullptr;
    uint32_t parameters = 0;
    if (scope->owner) {
        DomCode* code = OwnerCode(scope);
        if (code) {
            // A function's local is registered in its code together with the domain, whereas a
            // variable in a scope without owner gets a value at once.
            index = code->DefineLocal(domain, name);
            if (index >= 0)
                value = code->locals.Members()[uint32_t(index)];
            parameters = code->parameterCount;
        }
    } else {
        DomContext context;
        // Calling the domain without arguments supplies the initial value, which is then moved
        // into the namespace.
        DomValue* initial = domain->Call(context, 0);
        if (initial)
            index = int32_t(scope->names->DefineMove(initial, name));
    }
    // Still -1 when the owner is not a function, the local was refused or the domain gave no
    // value.
    if (index == -1) {
        ReportInternalError(lexer);
        return false;
    }
    TySymbolNode* node = new TySymbolNode(kTyNode_Symbol);
    node->firstLine = node->lastLine = uint32_t(token.line);
    node->ref.storageClass = scope->kind == kTyScope_Element ? kTyStorage_Local : scope->kind;
    // Locals are numbered after the parameters, as in ResolveSymbol: with 2 parameters, slot 3 is
    // local 1. Without an owner nothing is subtracted.
    node->ref.index = index - int32_t(parameters);
    node->ref.value = value;
    node->ref.level = 0;
    node->ref.declaration = 1;
    PushNode(node);
    return true;
}
