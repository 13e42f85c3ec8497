// TyParser: the state of one compile, the grammar's rules and the actions that build parse trees.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "script/DomContext.h"
#include "script/TyLexer.h"
#include "script/TyScopeRecord.h"
#include "script/TyTreeNode.h"
#include "script/TyUiElementHooks.h"

class DomCode;
class DomNamespace;
class DomValue;

// A pending operator: its operator-table index and arity; {0, 0} is the marker of an opened
// parenthesis, bracket or call.
struct TyOperatorEntry {
    int32_t op;
    int32_t arity;
};

// Parameter flag set after the keyword "move" (the namespace member's move bit).
const uint32_t kTyParameterMove = 0x20;
// Deepest nesting of expressions, statements and declarations the grammar follows; deeper text
// fails with "Nesting too deep near" instead of exhausting the stack.
const int32_t kTyMaxNesting = 200;

// The grammar is a recursive descent with backtracking: every rule that may fail after consuming
// tokens snapshots the lexer and restores it on failure. Only the lexer is restored; nodes,
// operator entries, definitions and messages stay. Operands are built on a node stack (the
// working node's child list, top first) and operators go through a precedence stack. Messages
// accumulate in the error text, one "Error in line N: ..." line each; a compile succeeds only when
// the text stays empty and the whole input was read. One compile at a time per parser.
class TyParser {
public:
    // Init: no working node, scope or domain; a fresh lexer; no operators; empty error text.
    TyParser();
    // Closes scopes still open and frees the operator stack, the error text and the token text.
    virtual ~TyParser();
    TyParser(const TyParser&) = delete;
    TyParser& operator=(const TyParser&) = delete;

    // Forgets the working node and domain, closes scopes still open, resets the lexer (line kept),
    // frees the operator stack, empties the error text and restarts scope ids at 0. The pending
    // parameter flags stay.
    void Reset();

    // Compiles a whole script into root's child list (one node) with global definitions going to
    // names. The stream reference is consumed; the stream must outlive the call. False (with at
    // least one message) on any error; a null stream or root gives false at once.
    bool CompileSource(SharedRef stream, TyTreeNode* root, DomNamespace* names);
    // Compiles one console line: a definition, a control statement, a declaration list, or an
    // expression wrapped in a return.
    bool CompileLine(SharedRef stream, TyTreeNode* root, DomNamespace* names);
    // The first half of a UI document compile: empties the error text (no reset), starts the lexer
    // at line 1, opens the document scope (kind 2 over names, no forward references) and parses
    // the document's items. False only for a null stream or root. The stream must stay alive
    // until FinishUiDocument; the reference passed in is consumed.
    bool ParseUiDocument(SharedRef stream, TyTreeNode* root, DomNamespace* names);
    // The second half: closes the scopes, then succeeds when the error text is empty and the whole
    // text was read; otherwise appends the syntax-error message when none was given and fails.
    bool FinishUiDocument();
    // Registers the UI document compiler that creates elements; null unregisters.
    void SetUiHooks(TyUiElementHooks* hooks) { uiHooks = hooks; }

    // Scopes.
    // Opens a scope over names inside the current one, with the next scope id; the first scope
    // opened becomes the outermost. Returns the new current scope.
    TyScopeRecord* OpenScope(int32_t kind, DomNamespace* names, DomValue* object, DomValue* owner,
                             bool forwardReferences);
    // Closes the current scope (its forward names die with it); nothing happens without one.
    void CloseScope();

    // The node stack.
    // Pushes the node (deleted when there is no working node).
    void PushNode(TyTreeNode* node);
    TyTreeNode* PopNode() { return stack ? stack->DetachFirstChild() : nullptr; }
    TyTreeNode* TopNode() const { return stack ? stack->firstChild : nullptr; }

    // Messages: "Error in line " + the token's line + text + the token's text + "'.\n".
    void ReportError(const char* text, const TyLexer& token);
    // ": Syntax error near '" for the token.
    void ReportSyntaxError(const TyLexer& token) { ReportError(": Syntax error near '", token); }
    // ": Internal compiler error near '" for the token.
    void ReportInternalError(const TyLexer& token) { ReportError(": Internal compiler error near '", token); }
    // ": Lexical error '" for the current token.
    void ReportLexicalError() { ReportError(": Lexical error '", lexer); }

    // Expression machinery (the operator-precedence stack).
    // Reduces while the top entry binds at least as tightly (right-associative operators stop at
    // equal strength), then pushes the operator. Reductions take the token's line.
    void PushOperator(int32_t op, const TyLexer& token);
    void PushOperatorEntry(int32_t op, int32_t arity) { operators.Append(TyOperatorEntry{op, arity}); }
    // Builds the top entry's operator node over its operands (missing operand: a message and no
    // node); a "mapsto" node becomes a lambda. True.
    bool ReduceOne(const TyLexer& token);
    // ReduceOne until the operator stack is empty.
    void ReduceAll(const TyLexer& token);
    void PushMarker() { PushOperatorEntry(0, 0); }
    // ReduceOne down to the innermost marker and removes it; false when there is none.
    bool CloseMarker(const TyLexer& token);

    // Actions that push leaf nodes with the token's line.
    bool PushNil(const TyLexer& token);
    bool PushTrue(const TyLexer& token);
    bool PushFalse(const TyLexer& token);
    bool PushNumber(const TyLexer& token);
    bool PushString(const TyLexer& token);
    bool PushArgc(const TyLexer& token);
    bool PushArgv(const TyLexer& token);
    bool PushArgListNode(const TyLexer& token);
    bool PushEmptyNode(const TyLexer& token);
    // Pushes a symbol node for the current identifier, searching the current scope and every
    // enclosing global scope; unknown names become forward names where the scope allows it, else
    // "Undefined symbol" and false.
    bool ResolveSymbol();
    // object -> member operator node [object, member symbol or find-member node].
    bool BuildMember(const TyLexer& token);
    // object, index -> index operator node.
    bool BuildIndex(const TyLexer& token);
    // callee, arglist[, argument] -> call node (recursive when the callee is the function being
    // defined).
    bool BuildCall(const TyLexer& token);
    // elements-or-empty -> call of the global "list".
    bool BuildListCall(const TyLexer& token);
    // x -> node of the kind [x]; both get the token's line.
    bool WrapTop(int32_t kind, const TyLexer& token);
    // x -> not [x] with x's line range.
    bool WrapNot();
    // x -> return [x].
    bool WrapReturn(const TyLexer& token);
    // y, x -> y with x as its last child.
    bool AppendToTop();
    // a, b -> begin-end [a, b], or b appended when a is a begin-end node.
    bool JoinStatements(const TyLexer& token);
    // Sets flag D of the top node; nothing on an empty stack. True.
    bool MarkStatement();
    // Turns a reduced "mapsto" node into an anonymous function of the outermost namespace; returns
    // the node to push in its place.
    TyTreeNode* BuildLambda(TyTreeNode* node);

    // Function definitions.
    bool OpenFunction(const TyLexer& token);
    bool DefineParameter(const TyLexer& token);
    void SetMoveFlag() { parameterFlags |= kTyParameterMove; }
    void FixParameterCount();
    bool CloseFunction(const TyLexer& token);

    // Declarations.
    bool SetDeclarationDomain(const TyLexer& token);
    bool DefineVariable(const TyLexer& token);

    // Consumes the current token when it has the id; else "Unexpected token"/"Unexpected end of
    // text" and false.
    bool Expect(TyTokenId id);
    // At a lexical-error token: reports it (quoting the token after it) and fails; always false.
    bool ParseLexicalError();

    // Rules (each true when it matched; on failure the lexer is where it was).
    bool ParseStatement();
    bool ParseStatementAndSemicolon();
    bool ParseStatementList();
    bool ParseIfStatement();
    bool ParseIfClause();
    bool ParseWhileStatement();
    bool ParseRepeatStatement();
    bool ParseForStatement();
    bool ParseReturn();
    bool ParseDeclaration();
    bool LooksLikeDeclaration();
    bool ParseDomainExpression();
    bool ParseDeclarator();
    bool ParseDef();
    bool ParseDefAndClose();
    bool ParseParameters();
    bool ParseUiDeclarations();
    bool ParseUiTypeName();
    bool ParseElementDeclaration();
    bool ParseElementBody();
    bool ParseElementStatementList();
    bool ParseElementStatement();
    bool ParseExpression();
    bool ParseCondition();
    bool ParseExpressionList();
    bool ParseArgumentList();
    bool ParseInfixExpression();
    bool ParseOperand();
    bool ParsePrefixOperator();
    bool ParseInfixOperator();
    bool ParsePostfix();
    bool ParseMarkedList();
    bool ParsePrimary();
    bool ParseIfExpression();
    bool ParseIfExpressionClause();
    bool ParseWhileExpression();
    bool ParseRepeatExpression();
    bool ParseForExpression();

    // True when the current token is the given one (and not past the end).
    bool Tok(TyTokenId id) const { return lexer.position != endMarker.position && lexer.Is(id); }
    // True for the element type names of UI documents.
    static bool IsUiTypeName(const String& name);

    TyTreeNode* stack;              // working node; its child list is the node stack
    TyScopeRecord* scope;           // current scope, or null
    TyScopeRecord* outermost;       // the global scope while any scope is open
    DomValue* domain;               // domain of the declaration being parsed
    TyLexer lexer;
    TyLexer endMarker;              // position -1: no token left
    Array<TyOperatorEntry> operators;
    String errors;
    int32_t nextScopeId;
    uint32_t parameterFlags;        // for the next parameter defined
    // Written by the element-declaration rules for the UI document compiler.
    String pendingTypeName;
    String pendingElementName;
    String pendingTemplateName;

private:
    friend class TyNestingGuard;
    // Common start of the three entry points: working node, lexer at line 1, end marker.
    void StartCompile(SharedRef stream, TyTreeNode* root);
    // The common end: closes the scopes and makes the final judgement of the compile.
    bool FinishCompile(bool anyItem);
    // Item of a script: a definition with its close, or a statement (else a lexical error).
    bool ParseItem();
    // ExpressionList and ArgumentList: commas push "seq"; markCommas marks the left side.
    bool ParseOperandList(bool allowCommas, bool markCommas);
    // A grammar rule, for the rules that take another rule as a part.
    typedef bool (TyParser::*Rule)();
    // Statement (false) or ElementStatement (true).
    bool ParseStatementIn(bool elementBody);
    // The item, then an optional ";".
    bool ParseWithSemicolon(Rule item);
    // Item [";"] {Item [";"]}, each further item joined to the first by JoinStatements; an item
    // that cannot be joined is given back.
    bool ParseJoinedItems(Rule item);
    // Where the last JoinStatements of one list left its block and the block's last child.
    struct JoinedTail {
        TyTreeNode* block = nullptr;
        TyTreeNode* last = nullptr;
    };
    // JoinStatements that appends behind tail.last when the block on the stack is tail.block, so a
    // list of n statements is joined in time linear in n; tail is updated for the next join.
    bool JoinStatementsAfter(const TyLexer& token, JoinedTail& tail);
    // Declaration | other, both tried from the current token.
    bool ParseDeclarationOr(Rule other);
    // The body rule of a control structure's form: a statement list, or a marked list.
    static Rule BodyRule(bool expression);
    // IfClause "end" (expected) in the statement form (false) or the expression form (true).
    bool ParseIfForm(bool expression);
    // IfClause or IfExpressionClause.
    bool ParseIfClauseForm(bool expression);
    // The "while", "repeat" or "for" loop at the current token, in the statement or expression form.
    bool ParseLoopForm(TyTokenId keyword, bool expression);
    // Declaration | Condition, the head of a "for" statement.
    bool ParseForHead();
    // "end", expected (with a message when missing) or tested silently.
    bool ParseEnd(bool expected);
    // Closes scopes until the given one is current again (a failed rule's scopes).
    void CloseScopesDownTo(TyScopeRecord* target);
    // The parameter count of a scope's owner function (0 without one).
    static uint32_t OwnerParameterCount(const TyScopeRecord* s);
    // The code of a scope's owner function, or null.
    static DomCode* OwnerCode(const TyScopeRecord* s);
    // A pushed leaf node of the kind with the token's line.
    TyTreeNode* PushLeaf(int32_t kind, const TyLexer& token);

    TyUiElementHooks* uiHooks;
    int32_t nesting;                // depth of the nesting rules in progress
    bool nestingReported;           // the nesting message was given in this compile
    DomContext lookupContext;       // for member lookups while parsing; lives with the parser
};
