// TyLexer: the script language's longest-match scanner over a TextCursor, and its token table.
#pragma once
#include <cstdint>

#include "core/CharPrimitives.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "core/TextCursor.h"

// Token ids: a one-character token is its character code; two-character operators are 129 to
// 151, keywords 152 to 182 in alphabetical order, literal classes 183 to 186.
enum class TyTokenId : int32_t {
    Error = 4,
    EndPos = 26,
    Exclamation = 33,
    Dollar = 36,
    Ampersand = 38,
    LeftParen = 40,
    RightParen = 41,
    Asterisk = 42,
    Plus = 43,
    Comma = 44,
    Minus = 45,
    Dot = 46,
    Slash = 47,
    Colon = 58,
    Semicolon = 59,
    LeftAngle = 60,
    Equal = 61,
    RightAngle = 62,
    Question = 63,
    AtSign = 64,
    LeftBracket = 91,
    RightBracket = 93,
    Caret = 94,
    LeftBrace = 123,
    Bar = 124,
    RightBrace = 125,
    Tilde = 126,
    DblExcl = 129,
    DblAmp = 130,
    ExclEqual = 131,
    DblAst = 132,
    AstEqual = 133,
    DblPlus = 134,
    PlusEqual = 135,
    DblMinus = 136,
    MinusRightAng = 137,
    MinusEqual = 138,
    DblDot = 139,
    SlashEqual = 140,
    ColonEqual = 141,
    DblLeftAng = 142,
    LeftAngEq = 143,
    LeftRightAng = 144,
    DblEqual = 145,
    EqRightAng = 146,
    RightAngEq = 147,
    DblRightAng = 148,
    BarEqual = 149,
    DblBar = 150,
    TildeEqual = 151,
    KeyAnd = 152,
    KeyArgc = 153,
    KeyArgv = 154,
    KeyBegin = 155,
    KeyDec = 156,
    KeyDef = 157,
    KeyDo = 158,
    KeyDomainof = 159,
    KeyElse = 160,
    KeyEnd = 161,
    KeyFalse = 162,
    KeyFor = 163,
    KeyIf = 164,
    KeyIn = 165,
    KeyInc = 166,
    KeyIs = 167,
    KeyMove = 168,
    KeyNil = 169,
    KeyNot = 170,
    KeyOr = 171,
    KeyRepeat = 172,
    KeyReturn = 173,
    KeySizeof = 174,
    KeyStep = 175,
    KeyThen = 176,
    KeyTrue = 177,
    KeyUntil = 178,
    KeyValueof = 179,
    KeyWhile = 180,
    KeyWith = 181,
    KeyXor = 182,
    Integer = 183,
    Float = 184,
    String = 185,
    Identifier = 186
};

// One row of the token table.
struct TyTokenInfo {
    int32_t id;
    const char* text;   // display text: the characters, or a name in angle brackets
    const char* name;   // the enumerator's name
};

// Rows in the token table.
const uint32_t kTyTokenCount = 85;
// The token table in its fixed order (special, one character, two characters, keywords, literals).
extern const TyTokenInfo kTyTokenTable[kTyTokenCount];

// Display text of the first table row with this id; "(NUL)" when no row has it.
const char* TyTokenName(int32_t id);

// The whole scanner state is a flat value: the grammar copies it before every rule and copies it
// back on failure, which needs no stream access. The lexer holds one token of look-ahead (the
// current token) and never owns its stream: whoever starts it keeps the stream alive. The line
// counter (the ParseContext base) counts line ends in blanks and comments only.
struct TyLexer : ParseContext {
    int32_t position;   // stream position where the current token's scan began; -1 past the end
    TextCursor cursor;  // just after the current token
    TextCursor end;     // the empty end cursor
    int32_t id;         // TyTokenId of the current token; 0 in a fresh lexer
    double value;       // value of a number literal, else 0
    String text;        // string literal contents (escapes resolved) or identifier characters

    // Init: line 1, position -1, both cursors at the end, id 0, value 0, no text.
    TyLexer();

    // Empties the lexer as a new one, line counter included.
    void Init();
    // Opens the cursor at position 0 of the stream, reads the first token, then releases the
    // reference passed in. The line counter is left to the caller.
    void Start(SharedRef stream);
    // Turns a fresh lexer into the end marker (position -1) and releases the reference passed in.
    void MakeEndMarker(SharedRef stream);
    // Makes the next token current; at the end every call gives id 26 with position -1.
    void Next();
    // Skips blanks and line ends (counted, comments not skipped) after the current token; position
    // becomes the cursor's, or -1 at the end.
    void SkipWhitespace();
    // Printable text of the current token, as every parser message quotes it.
    String TokenText() const;
    // Position -1, both cursors emptied, id 0, value 0, text released; the line counter stays.
    void Reset();

    // True when the current token has the id.
    bool Is(TyTokenId token) const { return id == int32_t(token); }

    // A copy of every field (the text shares its block).
    static TyLexer Snapshot(const TyLexer& lexer) { return lexer; }
    // Moves every field of the snapshot back into the lexer.
    static void Restore(TyLexer& lexer, TyLexer& snapshot);

private:
    // Skips blanks and comments, then matches one token; false when nothing matched.
    bool ScanToken();
    bool MatchToken();
    bool MatchLiteral();
    bool MatchString(char quote);
    bool MatchFloat();
    bool MatchInteger();
    bool MatchOperator();
    bool MatchWord();
    bool MatchEnd();
    // Skips a block comment after its opening "(*", nested comments included.
    void SkipBlockComment();
    // Sets the current token to a token without value or text.
    void SetPlain(TyTokenId token);
    bool AtEnd() const { return TextCursor::Equals(cursor, end); }
};
