// TyLexer: blanks and nested comments, literals, operators, keywords and identifiers, token texts.
#include "script/TyLexer.h"

#include "core/NumberFormat.h"
#include "core/Stream.h"

// Each row holds a token's id, its text and its name. The id of a one-character token is its
// character code, which MatchOperator relies on. The ids do not rise strictly from row to row
// ("true" is 177 and stands before "then", 176), so a row number cannot be computed from an id.
const TyTokenInfo kTyTokenTable[kTyTokenCount] = {
    {26, "<end-of-text>", "EndPos"},
    {4, "<lexical error>", "Error"},
    {33, "!", "Exclamation"},
    {38, "&", "Ampersand"},
    {36, "$", "Dollar"},
    {40, "(", "LeftParen"},
    {41, ")", "RightParen"},
    {42, "*", "Asterisk"},
    {43, "+", "Plus"},
    {44, ",", "Comma"},
    {45, "-", "Minus"},
    {46, ".", "Dot"},
    {47, "/", "Slash"},
    {58, ":", "Colon"},
    {59, ";", "Semicolon"},
    {60, "<", "LeftAngle"},
    {61, "=", "Equal"},
    {62, ">", "RightAngle"},
    {63, "?", "Question"},
    {64, "@", "AtSign"},
    {91, "[", "LeftBracket"},
    {93, "]", "RightBracket"},
    {94, "^", "Caret"},
    {123, "{", "LeftBrace"},
    {124, "|", "Bar"},
    {125, "}", "RightBrace"},
    {126, "~", "Tilde"},
    {129, "!!", "DblExcl"},
    {130, "&&", "DblAmp"},
    {131, "!=", "ExclEqual"},
    {132, "**", "DblAst"},
    {133, "*=", "AstEqual"},
    {134, "++", "DblPlus"},
    {135, "+=", "PlusEqual"},
    {136, "--", "DblMinus"},
    {137, "->", "MinusRightAng"},
    {138, "-=", "MinusEqual"},
    {139, "..", "DblDot"},
    {140, "/=", "SlashEqual"},
    {141, ":=", "ColonEqual"},
    {142, "<<", "DblLeftAng"},
    {143, "<=", "LeftAngEq"},
    {144, "<>", "LeftRightAng"},
    {145, "==", "DblEqual"},
    {146, "=>", "EqRightAng"},
    {147, ">=", "RightAngEq"},
    {148, ">>", "DblRightAng"},
    {149, "|=", "BarEqual"},
    {150, "||", "DblBar"},
    {151, "~=", "TildeEqual"},
    {152, "and", "KeyAnd"},
    {153, "argc", "KeyArgc"},
    {154, "argv", "KeyArgv"},
    {155, "begin", "KeyBegin"},
    {156, "dec", "KeyDec"},
    {157, "def", "KeyDef"},
    {158, "do", "KeyDo"},
    {159, "domainof", "KeyDomainof"},
    {160, "else", "KeyElse"},
    {161, "end", "KeyEnd"},
    {162, "false", "KeyFalse"},
    {163, "for", "KeyFor"},
    {164, "if", "KeyIf"},
    {165, "in", "KeyIn"},
    {166, "inc", "KeyInc"},
    {167, "is", "KeyIs"},
    {168, "move", "KeyMove"},
    {169, "nil", "KeyNil"},
    {170, "not", "KeyNot"},
    {171, "or", "KeyOr"},
    {172, "repeat", "KeyRepeat"},
    {173, "return", "KeyReturn"},
    {174, "sizeof", "KeySizeof"},
    {175, "step", "KeyStep"},
    {177, "true", "KeyTrue"},
    {176, "then", "KeyThen"},
    {178, "until", "KeyUntil"},
    {179, "valueof", "KeyValueof"},
    {180, "while", "KeyWhile"},
    {181, "with", "KeyWith"},
    {182, "xor", "KeyXor"},
    {183, "<int literal>", "Integer"},
    {184, "<float literal>", "Float"},
    {185, "<string literal>", "String"},
    {186, "<identifier>", "Identifier"},
};

// An id without a row, such as the 0 that Init and Reset set, gives "(NUL)", so callers get a
// printable text for any number.
const char* TyTokenName(int32_t id) {
    for (const TyTokenInfo& row : kTyTokenTable)
        if (row.id == id)
            return row.text;
    return "(NUL)";
}

namespace {

// The keyword rows are the table's rows 50 to 80.
const uint32_t kFirstKeywordRow = 50;
// MatchWord scans rows 50 to 80 and nothing else. A keyword added to the table needs this count
// raised, and a row inserted before "and" needs the first row moved.
const uint32_t kKeywordRows = 31;

// These tests take unsigned bytes and know ASCII alone, so a byte from 128 up is neither digit nor
// letter and cannot be part of a word.
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsWordChar(uint8_t c) { return IsLetter(c) || c == '_' || IsDigit(c); }

// The byte after the cursor's current one; 0 at or past the end.
uint8_t PeekSecond(const TextCursor& cursor) {
    // The cursor itself stays put. The 0 at the end equals none of the second characters the
    // callers look for, so they need no separate test.
    return cursor.AtEnd() ? 0 : cursor.AdvancedBy(1).CurrentByte();
}

// The character a backslash escape stands for; -1 when the escape is not in the table.
int32_t EscapedChar(uint8_t c) {
    switch (c) {
    case '"': return 34;
    case '\'': return 39;
    case '0': return 0;
    case '?': return 63;
    case 'a': return 7;
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    // The result has to be -1 and not 0, because "\0" is a valid escape that stands for the
    // character 0.
    default: return -1;
    }
}

}  // namespace

TyLexer::TyLexer() {
    Init();
}

void TyLexer::Init() {
    line = 1;
    position = -1;
    // With the cursor at the end from the start, a lexer without a stream yields EndPos on the
    // first Next.
    cursor = TextCursor::End();
    end = TextCursor::End();
    id = 0;
    value = 0;
    text.Clear();
}

void TyLexer::Start(SharedRef stream) {
    Stream* source = stream.As<Stream>();
    if (source) {
        // Scanning begins at the first byte, wherever the stream stood before. A null reference or
        // an object that is no Stream behaves like an empty text.
        source->Seek(0, kSeekStart);
        cursor.Open(source);
    } else {
        cursor = TextCursor::End();
    }
    end = TextCursor::End();
    // The first token is read at once: the grammar rules look at the current token and advance
    // past it, so one must be there before the first rule runs.
    Next();
}

void TyLexer::MakeEndMarker(SharedRef) {
    // The marker needs no stream: -1 is what Next sets at the end of the text, and the parser
    // compares positions against it.
    position = -1;
}

// Unlike Init this leaves line as it is.
void TyLexer::Reset() {
    position = -1;
    cursor = TextCursor::End();
    end = TextCursor::End();
    id = 0;
    value = 0;
    text.Clear();
}

void TyLexer::Restore(TyLexer& lexer, TyLexer& snapshot) {
    // The snapshot is moved from, so it serves for one return. A rule that needs the same place
    // twice has to take a second snapshot or assign a copy.
    lexer = static_cast<TyLexer&&>(snapshot);
}

void TyLexer::SetPlain(TyTokenId token) {
    id = int32_t(token);
    // Value and text are cleared so that nothing of an earlier literal or name clings to an
    // operator or keyword.
    value = 0;
    text.Clear();
}

void TyLexer::Next() {
    if (AtEnd()) {
        position = -1;
        SetPlain(TyTokenId::EndPos);
        return;
    }
    // The position is taken before blanks and comments are skipped. In "a b" the second token gets
    // the place of the blank, not of b. Blanks at the very end give EndPos with a real position,
    // and the call after that gives -1.
    position = int32_t(cursor.position);
    // MatchToken has moved the cursor to the end by then, so a text yields at most one Error token
    // and EndPos from there on.
    if (!ScanToken())
        SetPlain(TyTokenId::Error);
}

void TyLexer::SkipWhitespace() {
    ::SkipWhitespace(*this, cursor, end);
    position = AtEnd() ? -1 : int32_t(cursor.position);
}

bool TyLexer::ScanToken() {
    // Blanks and comments can alternate any number of times before a token, so the loop runs until
    // neither comment opening is found.
    while (!AtEnd()) {
        ::SkipWhitespace(*this, cursor, end);
        uint8_t first = cursor.CurrentByte();
        uint8_t second = PeekSecond(cursor);
        // Comments are recognized before MatchToken sees the text, so "(*" is not read as a
        // parenthesis and an asterisk, nor "//" as two slashes.
        if (first == '(' && second == '*') {
            cursor.Advance().Advance();
            SkipBlockComment();
        } else if (first == '/' && second == '/') {
            cursor.Advance().Advance();
            SkipRestOfLine(*this, cursor, end);
        } else {
            break;
        }
    }
    return MatchToken();
}

// Comments nest; the depth is counted rather than recursed so that deep nesting costs no stack.
void TyLexer::SkipBlockComment() {
    // The caller has consumed the first "(*", hence 1. For "(* a (* b *) c *)" the depth goes 1,
    // 2, 1, 0. A comment left open runs to the end of the text and is followed by EndPos.
    uint32_t depth = 1;
    while (!AtEnd()) {
        uint8_t first = cursor.CurrentByte();
        uint8_t second = PeekSecond(cursor);
        if (first == '*' && second == ')') {
            cursor.Advance().Advance();
            if (--depth == 0)
                return;
        } else if (first == '(' && second == '*') {
            cursor.Advance().Advance();
            ++depth;
        } else if (!MatchWhitespace(*this, cursor, end)) {
            cursor.Advance();
        }
    }
}

bool TyLexer::MatchToken() {
    // The order matters: literals come before operators so that ".5" is a number and not a dot
    // followed by 5.
    if (MatchLiteral() || MatchOperator() || MatchWord() || MatchEnd())
        return true;
    cursor = TextCursor::End();  // the rest of the input is given up
    return false;
}

bool TyLexer::MatchLiteral() {
    if (!AtEnd() && cursor.CurrentByte() == '"' && MatchString('"'))
        return true;
    // The end is tested again because a failed MatchString has already moved the cursor.
    if (!AtEnd() && cursor.CurrentByte() == '\'' && MatchString('\''))
        return true;
    // The float rule goes first; the integer rule would take the 1 of "1.5" and leave ".5" behind
    // as a second number.
    return MatchFloat() || MatchInteger();
}

// An unclosed string leaves the cursor where its body stopped (the end of the input, or the
// control character after a backslash), so the caller's next rules decide the token there.
bool TyLexer::MatchString(char quote) {
    cursor.Advance();
    String body;
    while (!AtEnd()) {
        char c = cursor.Current();
        if (c == '\\') {
            cursor.Advance();
            if (AtEnd() || cursor.Current() < 32)  // bytes compare as signed values
                break;
            uint8_t after = cursor.CurrentByte();
            cursor.Advance();
            int32_t escaped = EscapedChar(after);
            // The table has no entry for the backslash itself, so a doubled backslash gets its
            // single one from this fallback.
            body.AppendChar(escaped >= 0 ? char(escaped) : '\\');
            continue;
        }
        // The other kind of quote is plain text here, so a string in apostrophes can hold double
        // quotes without escapes.
        if (c == quote)
            break;
        body.AppendChar(c);
        cursor.Advance();
    }
    bool closed = quote == '"' ? MatchCharQuote(*this, cursor, end) : MatchCharApostrophe(*this, cursor, end);
    if (!closed)
        return false;
    id = int32_t(TyTokenId::String);
    value = 0;
    text = static_cast<String&&>(body);
    return true;
}

bool TyLexer::MatchFloat() {
    if (AtEnd())
        return false;
    // Scanning works on a copy, and the cursor moves only on success, so MatchInteger still finds
    // all the digits.
    TextCursor c = cursor;
    double v = 0;
    if (IsDigit(c.CurrentByte())) {
        while (!TextCursor::Equals(c, end) && IsDigit(c.CurrentByte())) {
            v = v * 10 + (c.CurrentByte() - '0');
            c.Advance();
        }
        // Two dots are the range operator: "1..5" has to give 1, "..", 5 and not the number "1."
        // first. A single dot is enough for a float, so "1." is 1.
        if (TextCursor::Equals(c, end) || c.CurrentByte() != '.' || PeekSecond(c) == '.')
            return false;
    } else if (c.CurrentByte() != '.' || !IsDigit(PeekSecond(c))) {
        return false;
    }
    c.Advance();  // the "."
    double scale = 1;
    while (!TextCursor::Equals(c, end) && IsDigit(c.CurrentByte())) {
        // For "2.75" v goes from 2 to 2.7 with scale 0.1 and to 2.75 with scale 0.01. Exponents
        // are not read: "1e5" is the integer 1 followed by the name e5.
        scale = scale / 10;
        v = v + (c.CurrentByte() - '0') * scale;
        c.Advance();
    }
    cursor = c;
    id = int32_t(TyTokenId::Float);
    value = v;
    text.Clear();
    return true;
}

// Digits beyond the 64-bit range wrap around in two's complement.
bool TyLexer::MatchInteger() {
    if (AtEnd() || !IsDigit(cursor.CurrentByte()))
        return false;
    // Unsigned arithmetic keeps the overflow well defined. The text 18446744073709551615 fills all
    // 64 bits and comes out as -1. The double then holds whole numbers exactly up to 2 to the
    // power 53.
    uint64_t n = 0;
    while (!AtEnd() && IsDigit(cursor.CurrentByte())) {
        n = n * 10 + uint64_t(cursor.CurrentByte() - '0');
        cursor.Advance();
    }
    id = int32_t(TyTokenId::Integer);
    value = double(int64_t(n));
    text.Clear();
    return true;
}

bool TyLexer::MatchOperator() {
    if (AtEnd())
        return false;
    uint8_t first = cursor.CurrentByte();
    uint8_t second = PeekSecond(cursor);
    int32_t single = 0, pair = 0;
    // The longer operator wins where a pair is listed, so "<=" is one token. Pairs not listed stay
    // apart: "a--b" reads as a, "-", "-", b, which the grammar takes as a minus negated b.
    switch (first) {
    case '!': single = 33; pair = second == '=' ? 131 : 0; break;
    case '&': single = 38; pair = second == '&' ? 130 : 0; break;
    case '*': single = 42; pair = second == '*' ? 132 : second == '=' ? 133 : 0; break;
    case '+': single = 43; pair = second == '=' ? 135 : 0; break;
    case '-': single = 45; pair = second == '=' ? 138 : second == '>' ? 137 : 0; break;
    case '.': single = 46; pair = second == '.' ? 139 : 0; break;
    case '/': single = 47; pair = second == '=' ? 140 : 0; break;
    case ':': single = 58; pair = second == '=' ? 141 : 0; break;
    case '<': single = 60; pair = second == '<' ? 142 : second == '=' ? 143 : second == '>' ? 144 : 0; break;
    case '=': single = 61; pair = second == '=' ? 145 : second == '>' ? 146 : 0; break;
    case '>': single = 62; pair = second == '=' ? 147 : second == '>' ? 148 : 0; break;
    case '|': single = 124; pair = second == '=' ? 149 : second == '|' ? 150 : 0; break;
    case '~': single = 126; pair = second == '=' ? 151 : 0; break;
    case '$': case '(': case ')': case ',': case ';': case '?': case '@':
    case '[': case ']': case '^': case '{': case '}':
        // The character code is the token id here, as in the table.
        single = first;
        break;
    default:
        return false;
    }
    cursor.Advance();
    if (pair)
        cursor.Advance();
    SetPlain(TyTokenId(pair ? pair : single));
    return true;
}

bool TyLexer::MatchWord() {
    if (AtEnd())
        return false;
    const TextCursor start = cursor;
    // Longest keyword at the start: the keywords that begin with the first letter are compared
    // whole, so "domainof" wins over "do" and "inc" over "in".
    int32_t keyword = 0;
    uint32_t keywordLength = 0;
    for (uint32_t row = kFirstKeywordRow; row < kFirstKeywordRow + kKeywordRows; ++row) {
        const char* word = kTyTokenTable[row].text;
        // Comparing is exact in case, so "End" is an identifier.
        if (uint8_t(word[0]) != start.CurrentByte())
            continue;
        TextCursor c = start;
        uint32_t n = 0;
        while (word[n] && !TextCursor::Equals(c, end) && c.CurrentByte() == uint8_t(word[n])) {
            c.Advance();
            ++n;
        }
        // The keyword must match to its last letter and be longer than the best so far, which
        // makes the order of the rows irrelevant.
        if (!word[n] && n > keywordLength) {
            keyword = kTyTokenTable[row].id;
            keywordLength = n;
        }
    }
    if (keyword) {
        TextCursor after = start.AdvancedBy(keywordLength);
        uint8_t next = TextCursor::Equals(after, end) ? 0 : after.CurrentByte();
        // A letter or underscore after the keyword makes it part of a longer name: "index" starts
        // with "in" but becomes an identifier. A digit does not, so "end1" is "end" followed by 1.
        if (!IsLetter(next) && next != '_') {
            cursor = after;
            SetPlain(TyTokenId(keyword));
            return true;
        }
    }
    uint8_t first = start.CurrentByte();
    if (!IsLetter(first) && first != '_')
        return false;
    String word;
    // The keyword search used copies, so the cursor still stands on the first character and the
    // name is read whole.
    while (!AtEnd() && IsWordChar(cursor.CurrentByte())) {
        word.AppendChar(cursor.Current());
        cursor.Advance();
    }
    id = int32_t(TyTokenId::Identifier);
    value = 0;
    text = static_cast<String&&>(word);
    return true;
}

bool TyLexer::MatchEnd() {
    // This rule applies when trailing blanks or comments brought the cursor to the end after Next
    // had started a token.
    if (!AtEnd())
        return false;
    SetPlain(TyTokenId::EndPos);
    return true;
}

String TyLexer::TokenText() const {
    switch (id) {
    case int32_t(TyTokenId::Integer):
    case int32_t(TyTokenId::Float):
        return String(FormatDouble(value, 1, 17, 6, "-"));
    case int32_t(TyTokenId::String): {
        String out("\"");
        const char* p = text.Data();
        // The loop goes by length, so a 0 character inside the string is written out as an escape
        // and does not cut the text short.
        for (uint32_t i = 0; i < text.Length(); ++i) {
            switch (p[i]) {
            case 0: out.AppendCString("\\0"); break;
            case 9: out.AppendCString("\\t"); break;
            case 10: out.AppendCString("\\n"); break;
            case 11: out.AppendCString("\\v"); break;
            case 12: out.AppendCString("\\f"); break;
            case 13: out.AppendCString("\\r"); break;
            // The result is put in double quotes whichever quote the source used, so that quote is
            // escaped and an apostrophe is not.
            case '"': out.AppendCString("\\\""); break;
            case '\\': out.AppendCString("\\\\"); break;
            default: out.AppendChar(p[i]); break;
            }
        }
        out.AppendChar('"');
        return out;
    }
    case int32_t(TyTokenId::Identifier):
        return text;
    default:
        return String(TyTokenName(id));
    }
}
