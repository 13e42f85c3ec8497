// The script grammar: recursive-descent rules with backtracking over the TyParser actions.
#include "script/TyOperatorTable.h"
#include "script/TyParser.h"

// Counts the nesting rules in progress; past kTyMaxNesting the rule fails with one message per
// compile, so deeply nested text ends in an error instead of a stack overflow.
class TyNestingGuard {
public:
    // The count includes the rule that creates the guard, and the destructor takes it back on
    // every way out, so early returns in the rules keep the count balanced.
    explicit TyNestingGuard(TyParser& p) : parser(p) { ++parser.nesting; }
    ~TyNestingGuard() { --parser.nesting; }
    TyNestingGuard(const TyNestingGuard&) = delete;
    TyNestingGuard& operator=(const TyNestingGuard&) = delete;

    // True (after reporting once) when the nesting limit is passed.
    bool TooDeep() {
        // A count equal to kTyMaxNesting still passes; the next level down is the first to fail.
        if (parser.nesting <= kTyMaxNesting)
            return false;
        // Backtracking can reach the limit again by another rule at the same text, so the flag
        // holds the message back after the first time.
        if (!parser.nestingReported) {
            parser.nestingReported = true;
            parser.ReportError(": Nesting too deep near '", parser.lexer);
        }
        return true;
    }

private:
    TyParser& parser;
};

namespace {

// The lexer has no keywords for these names. They arrive as identifiers, so rules that accept an
// element must test them before trying a declaration or an expression.
const char* const kUiTypeNames[] = {
    "UiButton", "UiDatagraph", "UiDataview", "UiGroup", "UiLabel", "UiListbox", "UiIconbar", "UiImage",
    "UiInventoryIconbar", "UiPlaceholder", "UiScrollbar", "UiSlider", "UiSpinner", "UiTextedit", "UiTextpage",
    "UiToggleButton", "UiLayout",
};

// The operator of an infix token, or -1.
int32_t InfixOperatorOf(int32_t token) {
    // Callers test for a result below zero, so a token without an infix meaning ends the operand
    // loop and raises no error here.
    switch (TyTokenId(token)) {
    case TyTokenId::Dollar: return kTyOp_SeqGen;
    case TyTokenId::DblDot: return kTyOp_Range;
    case TyTokenId::KeyStep: return kTyOp_Step;
    case TyTokenId::DblLeftAng: return kTyOp_StreamLeft;
    case TyTokenId::DblRightAng: return kTyOp_StreamRight;
    case TyTokenId::ColonEqual: return kTyOp_Assign;
    case TyTokenId::BarEqual:
    case TyTokenId::TildeEqual: return kTyOp_CatAssign;
    case TyTokenId::PlusEqual: return kTyOp_AddAssign;
    case TyTokenId::MinusEqual: return kTyOp_SubAssign;
    case TyTokenId::AstEqual: return kTyOp_MulAssign;
    case TyTokenId::SlashEqual: return kTyOp_DivAssign;
    case TyTokenId::MinusRightAng: return kTyOp_MapsTo;
    case TyTokenId::KeyOr: return kTyOp_Or;
    case TyTokenId::KeyXor: return kTyOp_Xor;
    case TyTokenId::KeyAnd: return kTyOp_And;
    case TyTokenId::Equal: return kTyOp_Eq;
    case TyTokenId::LeftRightAng: return kTyOp_Neq;
    case TyTokenId::LeftAngle: return kTyOp_Lt;
    case TyTokenId::RightAngEq: return kTyOp_Geq;
    case TyTokenId::LeftAngEq: return kTyOp_Leq;
    case TyTokenId::RightAngle: return kTyOp_Gt;
    case TyTokenId::KeyIn: return kTyOp_In;
    case TyTokenId::Bar:
    case TyTokenId::Tilde: return kTyOp_Cat;
    case TyTokenId::Plus: return kTyOp_Add;
    case TyTokenId::Minus: return kTyOp_Sub;
    case TyTokenId::Asterisk: return kTyOp_Mul;
    case TyTokenId::Slash: return kTyOp_Div;
    default: return -1;
    }
}

// The operator of a prefix token ("+" is accepted without one), or -1.
int32_t PrefixOperatorOf(int32_t token) {
    // "-" has an entry here and in InfixOperatorOf; the place in the text decides which table is
    // asked. In "a - -b" the first "-" is read after an operand and gives kTyOp_Sub, the second
    // before one and gives kTyOp_Neg.
    switch (TyTokenId(token)) {
    case TyTokenId::Minus: return kTyOp_Neg;
    case TyTokenId::KeyDec: return kTyOp_Dec;
    case TyTokenId::KeyDomainof: return kTyOp_DomainOf;
    case TyTokenId::KeyInc: return kTyOp_Inc;
    case TyTokenId::KeyMove: return kTyOp_Move;
    case TyTokenId::KeyNot: return kTyOp_Not;
    case TyTokenId::KeySizeof: return kTyOp_SizeOf;
    case TyTokenId::KeyValueof: return kTyOp_ValueOf;
    default: return -1;
    }
}

}  // namespace

bool TyParser::IsUiTypeName(const String& name) {
    for (const char* type : kUiTypeNames)
        if (name.EqualsCString(type))
            return true;
    return false;
}

// ---- Statements ----

bool TyParser::ParseStatement() { return ParseStatementIn(false); }
bool TyParser::ParseStatementAndSemicolon() { return ParseWithSemicolon(&TyParser::ParseStatement); }
bool TyParser::ParseStatementList() { return ParseJoinedItems(&TyParser::ParseStatement); }

// Scripts and element bodies share the control structures and Declaration | Expression; "return"
// belongs to scripts only (its value is not discarded, so it stays unmarked) and an element
// declaration to element bodies only.
bool TyParser::ParseStatementIn(bool elementBody) {
    TyNestingGuard guard(*this);
    if (guard.TooDeep())
        return false;
    // A snapshot covers the lexer alone. Going back rewinds the text, not the nodes and operators
    // that the parser has pushed meanwhile.
    TyLexer start = TyLexer::Snapshot(lexer);
    bool ok;
    bool mark = true;
    if (Tok(TyTokenId::KeyFor)) {
        ok = ParseForStatement();
    } else if (Tok(TyTokenId::KeyIf)) {
        ok = ParseIfStatement();
    } else if (Tok(TyTokenId::KeyRepeat)) {
        ok = ParseRepeatStatement();
    } else if (Tok(TyTokenId::KeyWhile)) {
        ok = ParseWhileStatement();
    } else if (!elementBody && Tok(TyTokenId::KeyReturn)) {
        ok = ParseReturn();
        mark = false;
    } else if (elementBody && Tok(TyTokenId::Identifier) && IsUiTypeName(lexer.text)) {
        // This test has to come before the declaration branch: "UiLabel title" is two identifiers
        // in a row, which LooksLikeDeclaration would accept as well.
        ok = ParseElementDeclaration();
    } else {
        // A script line that begins with a type name of the user interface also ends up here, as
        // an ordinary declaration or expression.
        ok = ParseDeclarationOr(&TyParser::ParseExpression);
    }
    if (!ok) {
        TyLexer::Restore(lexer, start);
        return false;
    }
    if (mark)
        MarkStatement();
    return true;
}

bool TyParser::ParseWithSemicolon(Rule item) {
    if (!(this->*item)())
        return false;
    // The semicolon is optional and at most one is taken. A second one in a row cannot begin an
    // item, so it ends the list around it.
    if (Tok(TyTokenId::Semicolon))
        lexer.Next();
    return true;
}

// The first item is required and its failure fails the list; a later item that fails merely ends
// it. The item rule must put the lexer back itself when it fails, because the loop leaves without
// restoring.
bool TyParser::ParseJoinedItems(Rule item) {
    if (!ParseWithSemicolon(item))
        return false;
    // One tail serves the whole list and is handed to every join, so it has to live outside the
    // loop.
    JoinedTail tail;
    for (;;) {
        // Taken before the item, the snapshot marks where the new statement begins for the join,
        // and is also the place to return to when the join refuses.
        TyLexer snapshot = TyLexer::Snapshot(lexer);
        if (!ParseWithSemicolon(item))
            break;
        if (!JoinStatementsAfter(snapshot, tail)) {
            TyLexer::Restore(lexer, snapshot);
            break;
        }
    }
    return true;
}

bool TyParser::ParseDeclarationOr(Rule other) {
    TyLexer start = TyLexer::Snapshot(lexer);
    // The lookahead runs first because ParseDeclaration resolves symbols and pushes nodes, which
    // rewinding the lexer does not undo. Text such as "a + b" thus goes straight to the other
    // rule.
    if (LooksLikeDeclaration() && ParseDeclaration())
        return true;
    lexer = start;
    return (this->*other)();
}

// ---- Control structures ----

// Each control structure has a statement form, whose parts are conditions and statement lists,
// and an expression form, whose parts are marked lists; one routine parses both forms.

bool TyParser::ParseIfStatement() { return ParseIfForm(false); }
bool TyParser::ParseIfClause() { return ParseIfClauseForm(false); }
bool TyParser::ParseIfExpression() { return ParseIfForm(true); }
bool TyParser::ParseIfExpressionClause() { return ParseIfClauseForm(true); }
bool TyParser::ParseWhileStatement() { return ParseLoopForm(TyTokenId::KeyWhile, false); }
bool TyParser::ParseRepeatStatement() { return ParseLoopForm(TyTokenId::KeyRepeat, false); }
bool TyParser::ParseForStatement() { return ParseLoopForm(TyTokenId::KeyFor, false); }
bool TyParser::ParseWhileExpression() { return ParseLoopForm(TyTokenId::KeyWhile, true); }
bool TyParser::ParseRepeatExpression() { return ParseLoopForm(TyTokenId::KeyRepeat, true); }
bool TyParser::ParseForExpression() { return ParseLoopForm(TyTokenId::KeyFor, true); }

// An expression form leaves a value behind, so its body is one marked list; a statement body may
// hold several statements with semicolons between them.
TyParser::Rule TyParser::BodyRule(bool expression) {
    return expression ? &TyParser::ParseMarkedList : &TyParser::ParseStatementList;
}

bool TyParser::ParseIfForm(bool expression) {
    TyLexer start = TyLexer::Snapshot(lexer);
    // "end" is read here and not in the clause, so a whole chain shares a single one: "if a then b
    // else if c then d end" has two clauses and one "end".
    if (ParseIfClauseForm(expression) && Expect(TyTokenId::KeyEnd))
        return true;
    TyLexer::Restore(lexer, start);
    return false;
}

// The statement form goes back to before an "else" whose part fails and succeeds without it; the
// expression form requires the "else" part. After "else", a clause that begins with "if" is tried
// as a nested clause only: the other alternative would begin with the same clause at the same
// token and fail the same way, and trying it anyway doubles the work at every level of an
// "else if" chain.
bool TyParser::ParseIfClauseForm(bool expression) {
    // An "else if" chain recurses through this method without passing ParseStatementIn again, so
    // each clause has to count as a nesting level itself.
    TyNestingGuard guard(*this);
    if (guard.TooDeep() || !Tok(TyTokenId::KeyIf))
        return false;
    Rule condition = expression ? &TyParser::ParseMarkedList : &TyParser::ParseCondition;
    Rule body = BodyRule(expression);
    TyLexer start = TyLexer::Snapshot(lexer);
    lexer.Next();
    // The condition must be wrapped before the body is parsed, while it is still the top node. For
    // "if a then b else c end" the node starts with a, then b and c are appended in that order.
    bool ok = (this->*condition)() && WrapTop(kTyNode_If, start) && Tok(TyTokenId::KeyThen);
    if (ok) {
        lexer.Next();
        ok = (this->*body)() && AppendToTop();
    }
    bool elsePart = false;
    if (ok && Tok(TyTokenId::KeyElse)) {
        TyLexer beforeElse = TyLexer::Snapshot(lexer);
        lexer.Next();
        // Wrapping, marking and appending run in this order because each works on the node that
        // the step before left on top.
        if (Tok(TyTokenId::KeyIf))  // only the statement form marks the nested clause
            elsePart = ParseIfClauseForm(expression) && (expression || MarkStatement()) && AppendToTop();
        else
            elsePart = (this->*body)() && AppendToTop();
        // In the statement form the lexer now stands on "else" again and the clause counts as
        // parsed. ParseIfForm then finds "else" where it expects "end", so the failure surfaces
        // there.
        if (!elsePart)
            TyLexer::Restore(lexer, beforeElse);
    }
    // An expression has to produce a value whichever way the condition goes, so a missing or
    // failed "else" part fails the whole clause and rewinds it to "if".
    if (expression)
        ok = ok && elsePart;
    if (!ok)
        TyLexer::Restore(lexer, start);
    return ok;
}

// "while" and "for" wrap their head in the loop node and append the body; "repeat" wraps its body
// and appends the condition under "not". The statement form of "for" heads with Declaration |
// Condition. The statement forms test their "end" silently, the expression forms expect it.
bool TyParser::ParseLoopForm(TyTokenId keyword, bool expression) {
    // No guard is taken here: ParseStatementIn and ParsePrimary hold one while they call the loop
    // forms, so nested loops are counted already.
    if (!Tok(keyword))
        return false;
    bool repeat = keyword == TyTokenId::KeyRepeat;
    int32_t kind = repeat ? kTyNode_Repeat : keyword == TyTokenId::KeyFor ? kTyNode_For : kTyNode_While;
    Rule head = expression ? &TyParser::ParseMarkedList
                : keyword == TyTokenId::KeyFor ? &TyParser::ParseForHead : &TyParser::ParseCondition;
    Rule body = BodyRule(expression);
    // Source order decides which part is parsed first. "while c do b end" gives c and then b,
    // "repeat b until c end" gives b and then c, and the loop node receives its parts in that same
    // order.
    Rule first = repeat ? body : head;
    Rule second = repeat ? head : body;
    TyLexer start = TyLexer::Snapshot(lexer);
    lexer.Next();
    bool ok = (this->*first)() && WrapTop(kind, start) && Tok(repeat ? TyTokenId::KeyUntil : TyTokenId::KeyDo);
    if (ok) {
        lexer.Next();
        // WrapNot has to run while the condition is the top node, before it is appended. "repeat b
        // until c end" becomes a repeat node holding b and "not c", a test that is true as long as
        // the loop goes on. All three loops close with "end".
        ok = (this->*second)() && (!repeat || WrapNot()) && AppendToTop() && ParseEnd(expression);
    }
    if (!ok)
        TyLexer::Restore(lexer, start);
    return ok;
}

// A declaration is tried first, so the head of a "for" can introduce its own variable; anything
// else is read as a condition, which stops at a comma.
bool TyParser::ParseForHead() { return ParseDeclarationOr(&TyParser::ParseCondition); }

bool TyParser::ParseEnd(bool expected) {
    if (expected)
        return Expect(TyTokenId::KeyEnd);
    if (!Tok(TyTokenId::KeyEnd))
        return false;
    lexer.Next();
    return true;
}

bool TyParser::ParseReturn() {
    if (!Tok(TyTokenId::KeyReturn))
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    lexer.Next();
    // The value is required: a bare "return" fails the rule and goes back to the keyword.
    // ParseExpression takes commas, so "return a, b" is read as one list.
    if (ParseExpression() && WrapReturn(start))
        return true;
    TyLexer::Restore(lexer, start);
    return false;
}

// ---- Declarations ----

bool TyParser::LooksLikeDeclaration() {
    // This is pure lookahead on token kinds: no symbol is resolved, nothing is pushed, and the
    // lexer returns to where it was whatever the answer is.
    TyLexer start = TyLexer::Snapshot(lexer);
    // Term = identifier ["(" Term ")"]; the parentheses are counted, which is the same as
    // recursing one Term per level.
    bool ok = Tok(TyTokenId::Identifier);
    if (ok) {
        lexer.Next();
        if (Tok(TyTokenId::LeftParen)) {
            // For "T(U(V)) x" the first loop counts two open parentheses, the second takes two
            // closing ones, and the identifier x settles it. "T(a, b) x" stops at the comma and
            // "T() x" at the empty parentheses, so neither is a declaration.
            uint32_t open = 0;
            while (Tok(TyTokenId::LeftParen)) {
                lexer.Next();
                if (!Tok(TyTokenId::Identifier)) {
                    ok = false;
                    break;
                }
                lexer.Next();
                ++open;
            }
            while (ok && open) {
                if (!Tok(TyTokenId::RightParen)) {
                    ok = false;
                    break;
                }
                lexer.Next();
                --open;
            }
        }
        // The name after the term is what tells a declaration from a call: "f(a) x" passes, "f(a)"
        // alone does not.
        ok = ok && Tok(TyTokenId::Identifier);
    }
    TyLexer::Restore(lexer, start);
    return ok;
}

bool TyParser::ParseDeclaration() {
    TyLexer start = TyLexer::Snapshot(lexer);
    // The domain has to be set before the first declarator defines a variable. It is set once and
    // serves all the names after it, so "T a := 1, b := 2" declares both under T.
    if (!ParseDomainExpression() || !SetDeclarationDomain(start) || !ParseDeclarator()) {
        TyLexer::Restore(lexer, start);
        return false;
    }
    MarkStatement();
    while (Tok(TyTokenId::Comma)) {
        TyLexer comma = TyLexer::Snapshot(lexer);
        // The operator is pushed while the lexer still stands on the comma, because PushOperator
        // is handed the lexer as the operator's place in the text.
        PushOperator(kTyOp_Seq, lexer);
        lexer.Next();
        // A comma without a declarator after it is given back to the caller, and the declaration
        // succeeds with the names it has so far.
        if (!ParseDeclarator()) {
            TyLexer::Restore(lexer, comma);
            break;
        }
        MarkStatement();
    }
    return true;
}

bool TyParser::ParseDomainExpression() {
    TyNestingGuard guard(*this);
    if (guard.TooDeep() || !Tok(TyTokenId::Identifier))
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    // Nothing has moved yet, so an unresolved name can return without restoring the lexer.
    if (!ResolveSymbol())
        return false;
    lexer.Next();
    if (Tok(TyTokenId::LeftParen)) {
        // The snapshot keeps the place of "(" for the argument list and the call, since the lexer
        // is far beyond it when the call is built.
        TyLexer paren = TyLexer::Snapshot(lexer);
        lexer.Next();
        PushArgListNode(paren);
        // A domain takes exactly one argument, itself a domain: "T(U)" and "T(U(V))" parse, while
        // a comma fails at the expected parenthesis.
        if (!ParseDomainExpression() || !Expect(TyTokenId::RightParen) || !BuildCall(paren)) {
            TyLexer::Restore(lexer, start);
            return false;
        }
    }
    ReduceAll(start);
    return true;
}

bool TyParser::ParseDeclarator() {
    if (!Tok(TyTokenId::Identifier))
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    // The variable is defined before its initializer is parsed, so names in the initializer are
    // resolved with the new variable already in place.
    if (!DefineVariable(start))
        return false;
    lexer.Next();
    if (Tok(TyTokenId::ColonEqual)) {
        TyLexer assign = TyLexer::Snapshot(lexer);
        PushOperator(kTyOp_Assign, lexer);
        lexer.Next();
        // ParseInfixExpression stops at commas. In "T a := 1, b" the comma therefore reaches
        // ParseDeclaration and starts the next declarator.
        if (!ParseInfixExpression())
            TyLexer::Restore(lexer, assign);  // the assignment stays pushed and misses its operand
    }
    ReduceAll(start);
    return true;
}

// ---- Function definitions ----

// A definition that fails after its scope was opened closes that scope again, so the caller's
// scope is current whatever happens. A definition without statements gets a nil body: the body
// is otherwise taken off the node stack, which would move the previous item into the function.
bool TyParser::ParseDef() {
    if (!Tok(TyTokenId::KeyDef))
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    lexer.Next();
    // Expect moves past the name, so a copy of the lexer standing on it is kept for OpenFunction.
    TyLexer name = TyLexer::Snapshot(lexer);
    if (!Expect(TyTokenId::Identifier) || !OpenFunction(name)) {
        TyLexer::Restore(lexer, start);
        return false;
    }
    // OpenFunction has made the new scope current, so its enclosing scope is the caller's, and the
    // one to return to on failure.
    TyScopeRecord* enclosing = scope->enclosing;
    bool ok = Expect(TyTokenId::LeftParen);
    if (ok) {
        // Empty parentheses skip the parameters. The result of ParseParameters is not needed,
        // because whatever it stopped at must be ")" to go on.
        if (Tok(TyTokenId::Identifier) || Tok(TyTokenId::KeyMove))
            ParseParameters();
        ok = Expect(TyTokenId::RightParen);
    }
    if (ok) {
        // The count is settled between ")" and the body, before a declaration in the body can
        // define further variables.
        FixParameterCount();
        TyLexer body = TyLexer::Snapshot(lexer);
        if (!ParseStatementList()) {
            PushNil(body);
            MarkStatement();
        }
        ok = Expect(TyTokenId::KeyEnd);
    }
    if (!ok) {
        CloseScopesDownTo(enclosing);
        TyLexer::Restore(lexer, start);
        return false;
    }
    // On success the function's scope is still open; the caller has to finish with CloseFunction,
    // as ParseDefAndClose does.
    return true;
}

bool TyParser::ParseDefAndClose() {
    TyLexer start = TyLexer::Snapshot(lexer);
    if (ParseDef() && CloseFunction(start))
        return true;
    TyLexer::Restore(lexer, start);
    return false;
}

bool TyParser::ParseParameters() {
    bool any = false;
    for (;;) {
        if (Tok(TyTokenId::KeyMove)) {
            // The flag is set before the name is defined, since DefineParameter receives nothing
            // but the name's place.
            SetMoveFlag();
            lexer.Next();
            TyLexer name = TyLexer::Snapshot(lexer);
            if (!Expect(TyTokenId::Identifier) || !DefineParameter(name))
                break;
        } else if (Tok(TyTokenId::Identifier)) {
            if (!DefineParameter(lexer))
                break;
            lexer.Next();
        } else {
            break;
        }
        // One parameter is enough for success, even if the loop then stops after a comma: "a,"
        // returns true with the lexer behind the comma.
        any = true;
        if (!Tok(TyTokenId::Comma))
            break;
        lexer.Next();  // consumed even when no parameter follows
    }
    return any;
}

// ---- UI documents ----

bool TyParser::ParseUiDeclarations() {
    for (;;) {
        // Each round consumes at least one token or ends the loop. The result is true even for an
        // empty document, so the caller has to look at the lexer to learn whether the whole text
        // was read.
        TyLexer start = TyLexer::Snapshot(lexer);
        bool ok;
        if (Tok(TyTokenId::Identifier) && IsUiTypeName(lexer.text)) {
            ok = ParseElementDeclaration();
        } else if (Tok(TyTokenId::KeyDef)) {
            ok = ParseDefAndClose();
        } else {
            // Control structures have no branch of their own here. They reach ParsePrimary as
            // expressions, so an "if" at this level needs its "else" part. Semicolons are not
            // skipped either, and one ends the list.
            ok = ParseDeclarationOr(&TyParser::ParseExpression);
        }
        if (!ok) {
            TyLexer::Restore(lexer, start);
            return true;
        }
        MarkStatement();
    }
}

bool TyParser::ParseUiTypeName() {
    if (!Tok(TyTokenId::Identifier) || !IsUiTypeName(lexer.text))
        return false;
    pendingTypeName = lexer.text;
    // Both names are optional in the text, so they are cleared here; otherwise an element without
    // them would inherit those of the element parsed before it.
    pendingElementName.Clear();
    pendingTemplateName.Clear();
    lexer.Next();
    return true;
}

bool TyParser::ParseElementDeclaration() {
    TyNestingGuard guard(*this);
    if (guard.TooDeep())
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    // Remembered before the hook runs, so a failure at any later step can close whatever scopes
    // were opened for this element or inside it.
    TyScopeRecord* before = scope;
    if (!ParseUiTypeName())
        return false;
    bool ok = true;
    // For "UiLabel title with Big is" the pending type is UiLabel, the element name title and the
    // template name Big. Without "with" the template name stays empty.
    if (Tok(TyTokenId::Identifier)) {
        pendingElementName = lexer.text;
        lexer.Next();
    }
    if (Tok(TyTokenId::KeyWith)) {
        lexer.Next();
        TyLexer name = TyLexer::Snapshot(lexer);
        ok = Expect(TyTokenId::Identifier);
        if (ok)
            pendingTemplateName = name.text;
    }
    ok = ok && Expect(TyTokenId::KeyIs);
    // "begin" may be left out, but the closing "end" is required either way.
    if (ok && Tok(TyTokenId::KeyBegin))
        lexer.Next();
    // CreateElement must run before the body is parsed, because an element nested in the body
    // overwrites the pending names. Without hooks the declaration fails at this point.
    ok = ok && uiHooks && uiHooks->CreateElement(*this) && ParseElementBody() && Expect(TyTokenId::KeyEnd);
    if (!ok) {
        CloseScopesDownTo(before);
        TyLexer::Restore(lexer, start);
        return false;
    }
    return true;
}

// A body without statements compiles a nil statement; otherwise the hook would take a node of
// the enclosing code as the body.
bool TyParser::ParseElementBody() {
    TyLexer start = TyLexer::Snapshot(lexer);
    if (!ParseElementStatementList()) {
        PushNil(start);
        MarkStatement();
    }
    return uiHooks && uiHooks->CompileElementBody(*this, start);
}

bool TyParser::ParseElementStatementList() { return ParseJoinedItems(&TyParser::ParseElementStatement); }
bool TyParser::ParseElementStatement() { return ParseStatementIn(true); }

// ---- Expressions ----

bool TyParser::ParseExpression() {
    TyLexer start = TyLexer::Snapshot(lexer);
    if (!ParseExpressionList())
        return false;
    ReduceAll(start);
    return true;
}

// Unlike ParseExpression this takes no commas: "while a, b do" stops behind a, and the missing
// "do" fails the loop.
bool TyParser::ParseCondition() {
    TyLexer start = TyLexer::Snapshot(lexer);
    if (!ParseInfixExpression())
        return false;
    ReduceAll(start);
    return true;
}

// The marks set lists of expressions apart from arguments: in "(a, b)" a mark follows the comma,
// in "f(a, b)" none does.
bool TyParser::ParseExpressionList() { return ParseOperandList(true, true); }
bool TyParser::ParseArgumentList() { return ParseOperandList(true, false); }
bool TyParser::ParseInfixExpression() { return ParseOperandList(false, false); }

// Operand {InfixOperator Operand}, and with commas {"," Operand {InfixOperator Operand}}. An
// operator whose right operand does not parse stays pushed while the lexer goes back to it.
bool TyParser::ParseOperandList(bool allowCommas, bool markCommas) {
    // Operators are pushed in the order of the text and nothing here weighs one against another,
    // so "a + b * c" and "a * b + c" take the same path through the loop.
    if (!ParseOperand())
        return false;
    for (;;) {
        for (;;) {
            TyLexer beforeOperator = TyLexer::Snapshot(lexer);
            if (!ParseInfixOperator())
                break;
            if (!ParseOperand()) {
                TyLexer::Restore(lexer, beforeOperator);
                break;
            }
        }
        // Stopping at a token that fits nowhere is still a success; the caller checks whether that
        // token is the one it needs.
        if (!allowCommas || !Tok(TyTokenId::Comma))
            return true;
        TyLexer comma = TyLexer::Snapshot(lexer);
        PushOperator(kTyOp_Seq, lexer);
        lexer.Next();
        if (markCommas)
            MarkStatement();
        if (!ParseOperand()) {
            TyLexer::Restore(lexer, comma);
            return true;
        }
    }
}

bool TyParser::ParseOperand() {
    TyLexer start = TyLexer::Snapshot(lexer);
    // Prefixes may be stacked: "- not x" pushes kTyOp_Neg, then kTyOp_Not, before x is parsed.
    while (ParsePrefixOperator()) {
    }
    if (ParsePostfix())
        return true;
    TyLexer::Restore(lexer, start);
    return false;
}

bool TyParser::ParsePrefixOperator() {
    // The lexer sets position to -1 at the end of the text, the same value MakeEndMarker gives, so
    // this comparison stops the rule there.
    if (lexer.position == endMarker.position)
        return false;
    if (lexer.Is(TyTokenId::Plus)) {
        lexer.Next();
        return true;
    }
    int32_t op = PrefixOperatorOf(lexer.id);
    if (op < 0)
        return false;
    PushOperator(op, lexer);
    lexer.Next();
    return true;
}

bool TyParser::ParseInfixOperator() {
    if (lexer.position == endMarker.position)
        return false;
    int32_t op = InfixOperatorOf(lexer.id);
    if (op < 0)
        return false;
    PushOperator(op, lexer);
    lexer.Next();
    return true;
}

bool TyParser::ParsePostfix() {
    if (!ParsePrimary())
        return false;
    for (;;) {
        // Suffixes apply from left to right to what stands so far: "a.b(c)[d]" builds the member,
        // then the call, then the index.
        TyLexer suffix = TyLexer::Snapshot(lexer);
        bool ok;
        if (Tok(TyTokenId::LeftParen)) {
            lexer.Next();
            PushMarker();
            PushArgListNode(suffix);
            // The result is ignored so that "f()" is accepted. A bad argument shows up as a
            // missing ")" in the next step.
            ParseArgumentList();
            ok = Expect(TyTokenId::RightParen) && CloseMarker(suffix) && BuildCall(suffix);
        } else if (Tok(TyTokenId::Dot)) {
            lexer.Next();
            // BuildMember reads the name from the lexer, so the token may be passed only
            // afterwards.
            ok = Tok(TyTokenId::Identifier) && BuildMember(lexer);
            if (ok)
                lexer.Next();
        } else if (Tok(TyTokenId::LeftBracket)) {
            lexer.Next();
            ok = ParseMarkedList() && Tok(TyTokenId::RightBracket);
            if (ok) {
                lexer.Next();
                ok = BuildIndex(suffix);
            }
        } else {
            return true;
        }
        if (!ok) {
            // A suffix that fails is given back from its first token and the operand before it
            // stands. "a[]" returns true with the lexer on "[".
            TyLexer::Restore(lexer, suffix);
            return true;
        }
    }
}

bool TyParser::ParseMarkedList() {
    TyLexer start = TyLexer::Snapshot(lexer);
    // PushMarker and CloseMarker enclose the list, so it can stand inside a larger expression
    // whose own operators are still pending.
    PushMarker();
    if (ParseExpressionList() && CloseMarker(start))
        return true;
    TyLexer::Restore(lexer, start);
    return false;
}

bool TyParser::ParsePrimary() {
    // Parentheses, lists, arguments and indexes all come back through this rule, so this one guard
    // bounds the depth of nested expressions.
    TyNestingGuard guard(*this);
    if (guard.TooDeep() || lexer.position == endMarker.position)
        return false;
    TyLexer start = TyLexer::Snapshot(lexer);
    bool ok = true;
    switch (TyTokenId(lexer.id)) {
    case TyTokenId::LeftParen:
        lexer.Next();
        PushMarker();
        // An expression is required between the parentheses, so "()" fails as an operand, although
        // it is fine as a call suffix.
        ok = ParseExpressionList() && Expect(TyTokenId::RightParen) && CloseMarker(start);
        break;
    case TyTokenId::LeftBracket:
        lexer.Next();
        PushMarker();
        // "[]" is a valid list: the empty node stands in for the arguments that BuildListCall
        // would otherwise find.
        if (!ParseArgumentList())
            PushEmptyNode(start);
        ok = Tok(TyTokenId::RightBracket);
        if (ok) {
            lexer.Next();
            ok = CloseMarker(start) && BuildListCall(start);
        }
        break;
    case TyTokenId::KeyArgc: PushArgc(start); lexer.Next(); break;
    case TyTokenId::KeyArgv: PushArgv(start); lexer.Next(); break;
    case TyTokenId::KeyFalse: PushFalse(start); lexer.Next(); break;
    case TyTokenId::KeyTrue: PushTrue(start); lexer.Next(); break;
    case TyTokenId::KeyNil: PushNil(start); lexer.Next(); break;
    case TyTokenId::Integer:
    // Both kinds share one action because the lexer stores integers and floats alike as a double.
    case TyTokenId::Float: PushNumber(start); lexer.Next(); break;
    case TyTokenId::String: PushString(start); lexer.Next(); break;
    case TyTokenId::Identifier:
        ok = ResolveSymbol();
        if (ok)
            lexer.Next();
        break;
    // In operand position the expression forms apply, as in "x := if a then 1 else 2 end". At the
    // start of a statement ParseStatementIn picks the statement form first.
    case TyTokenId::KeyIf: ok = ParseIfExpression(); break;
    case TyTokenId::KeyWhile: ok = ParseWhileExpression(); break;
    case TyTokenId::KeyRepeat: ok = ParseRepeatExpression(); break;
    case TyTokenId::KeyFor: ok = ParseForExpression(); break;
    default: ok = false; break;
    }
    if (!ok)
        TyLexer::Restore(lexer, start);
    return ok;
}
