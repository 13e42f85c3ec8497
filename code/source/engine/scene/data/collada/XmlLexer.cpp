// XmlLexer: the scanner states, the shared primitives and the two instances (memory and text cursor).
#include "scene/data/collada/XmlLexer.h"

#include <cstring>

namespace {

// Byte classes: blanks, name starts, name characters, and the bytes that end a text run.
enum : uint8_t {
    // The classes are bits, so one byte can be in several: a letter is both a name start and a
    // name character, a digit only the latter.
    kClass_Blank = 1,
    kClass_NameStart = 2,
    kClass_Name = 4,
    kClass_TextStop = 8,  // '<', '&', and line ends for counting
};

// Bytes not set here stay in no class. That holds for '\r' and for bytes from 128 up, so a name
// ends at the first non-ASCII byte.
struct ByteClasses {
    uint8_t of[256];
    ByteClasses() : of() {
        // Line ends are left out of the blanks so that MatchWhitespace passes them to TakeLineEnd
        // and they get counted.
        of[' '] = of['\t'] = of[11] = of[12] = kClass_Blank;
        for (int c = 'a'; c <= 'z'; ++c)
            of[c] = kClass_NameStart | kClass_Name;
        for (int c = 'A'; c <= 'Z'; ++c)
            of[c] = kClass_NameStart | kClass_Name;
        of[':'] = of['_'] = kClass_NameStart | kClass_Name;
        for (int c = '0'; c <= '9'; ++c)
            of[c] = kClass_Name;
        of['.'] = of['-'] = kClass_Name;
        // '\n' is a stop only so that a text run can count it and go on. '\r' is not one, so
        // "\r\n" inside text adds one line.
        of['<'] = of['&'] = of['\n'] = kClass_TextStop;
    }
};
const ByteClasses kClasses;

// The scanning primitives over one input kind. Every Match primitive gives back what it consumed
// when it fails, unless its comment says otherwise.
template <typename Input>
struct XmlScan {
    typedef XmlInput<Input> In;
    typedef typename In::Position Position;
    typedef typename In::EndRef EndRef;

    // The end test comes first, so no byte is read at the end of the input.
    static bool At(const Position& p, EndRef end, char c) { return !In::AtEnd(p, end) && In::Byte(p) == uint8_t(c); }

    // A line end already seen at p: consumes it and the NUL bytes after it, counting one line.
    static void TakeLineEnd(uint32_t& line, Position& p, EndRef end) {
        uint8_t c = In::Byte(p);
        In::Step(p);
        // "\r\n" is one line end and adds one; "\n\r" adds two, because the '\r' is then met as a
        // line end of its own.
        if (c == '\r' && At(p, end, '\n'))
            In::Step(p);
        ++line;
        while (At(p, end, '\0'))
            In::Step(p);
    }

    // Blanks and line ends; true when at least one character went.
    static bool MatchWhitespace(uint32_t& line, Position& p, EndRef end) {
        bool any = false;
        while (!In::AtEnd(p, end)) {
            uint8_t c = In::Byte(p);
            if (kClasses.of[c] & kClass_Blank)
                In::Step(p);
            else if (c == '\n' || c == '\r')
                TakeLineEnd(line, p, end);
            else
                break;
            any = true;
        }
        return any;
    }
    static void SkipWhitespace(uint32_t& line, Position& p, EndRef end) { MatchWhitespace(line, p, end); }

    // One name: a name start, then name characters.
    static bool MatchXmlName(Position& p, EndRef end) {
        // A failed name leaves p where it was, since nothing is consumed before this test passes.
        if (In::AtEnd(p, end) || !(kClasses.of[In::Byte(p)] & kClass_NameStart))
            return false;
        In::Step(p);
        while (!In::AtEnd(p, end) && (kClasses.of[In::Byte(p)] & kClass_Name))
            In::Step(p);
        return true;
    }

    // A fixed keyword, byte by byte.
    static bool MatchKeyword(Position& p, EndRef end, const char* keyword) {
        // Only the keyword's own bytes are compared: "SYSTEM" also matches the start of "SYSTEMX".
        // Callers that need a boundary ask for whitespace or '=' next.
        Position start = p;
        for (; *keyword; ++keyword) {
            if (!At(p, end, *keyword)) {
                p = start;
                return false;
            }
            In::Step(p);
        }
        return true;
    }

    // Optional blanks, '=', optional blanks.
    static bool MatchEq(uint32_t& line, Position& p, EndRef end) {
        Position start = p;
        // The line count is saved with the position, because the skipped whitespace may already
        // have counted line ends that will be read again.
        uint32_t startLine = line;
        SkipWhitespace(line, p, end);
        if (!At(p, end, '=')) {
            p = start;
            line = startLine;
            return false;
        }
        In::Step(p);
        SkipWhitespace(line, p, end);
        return true;
    }

    // A literal in quotation marks or apostrophes, without escapes or line counting; the text
    // lies between the quotes.
    static bool MatchQuoted(Position& p, EndRef end, Position& textBegin, Position& textEnd) {
        if (In::AtEnd(p, end))
            return false;
        uint8_t quote = In::Byte(p);
        if (quote != '"' && quote != '\'')
            return false;
        Position start = p;
        In::Step(p);
        Position begin = p;
        // Only the same quote character closes the literal, so an apostrophe may stand inside
        // quotation marks. An empty literal succeeds with textBegin equal to textEnd.
        while (!In::AtEnd(p, end) && In::Byte(p) != quote)
            In::Step(p);
        if (In::AtEnd(p, end)) {
            p = start;
            return false;
        }
        // The outputs are written only once the closing quote is found; after a failure the
        // caller's old values still stand.
        textBegin = begin;
        textEnd = p;
        In::Step(p);
        return true;
    }

    // Whitespace, the keyword, '=' (or, for the DOCTYPE external ids, whitespace) and a quoted
    // value; absent as a whole when any step fails.
    static bool MatchKeywordQuoted(uint32_t& line, Position& p, EndRef end, const char* keyword, bool byEq,
                                   Position& textBegin, Position& textEnd) {
        Position start = p;
        uint32_t startLine = line;
        // The steps run left to right and stop at the first failure. The restore below undoes
        // whatever they consumed, which lets Scan try "SYSTEM" and then "PUBLIC" from the same
        // place.
        if (MatchWhitespace(line, p, end) && MatchKeyword(p, end, keyword) &&
            (byEq ? MatchEq(line, p, end) : MatchWhitespace(line, p, end)) && MatchQuoted(p, end, textBegin, textEnd))
            return true;
        p = start;
        line = startLine;
        return false;
    }
    static bool MatchPseudoAttribute(uint32_t& line, Position& p, EndRef end, const char* keyword,
                                     Position& textBegin, Position& textEnd) {
        return MatchKeywordQuoted(line, p, end, keyword, true, textBegin, textEnd);
    }
    static bool MatchExternalLiteral(uint32_t& line, Position& p, EndRef end, const char* keyword,
                                     Position& textBegin, Position& textEnd) {
        return MatchKeywordQuoted(line, p, end, keyword, false, textBegin, textEnd);
    }

    // After '&': everything up to ';', unchecked and uncounted; the ';' is consumed.
    static bool MatchEntityBody(Position& p, EndRef end, Position& textBegin, Position& textEnd) {
        // The caller has already stepped over '&', so a failure returns to the byte after it, not
        // to the '&' itself. "&amp;" yields "amp" and "&;" yields an empty text.
        Position start = p;
        while (!In::AtEnd(p, end) && In::Byte(p) != ';')
            In::Step(p);
        if (In::AtEnd(p, end)) {
            p = start;
            return false;
        }
        textBegin = start;
        textEnd = p;
        In::Step(p);
        return true;
    }

    // After '?': a target name, optionally whitespace and any characters, then the first "?>".
    static bool SkipProcessingInstruction(Position& p, EndRef end) {
        Position start = p;
        if (MatchXmlName(p, end)) {
            // The short form with no content, such as "<?name?>". Otherwise whitespace must follow
            // the name, or the instruction is turned down.
            if (MatchKeyword(p, end, "?>"))
                return true;
            uint32_t uncounted = 0;  // lines inside a processing instruction are not counted
            if (MatchWhitespace(uncounted, p, end)) {
                while (!In::AtEnd(p, end)) {
                    if (MatchKeyword(p, end, "?>"))
                        return true;
                    In::Step(p);
                }
            }
        }
        p = start;
        return false;
    }

    // After "!--": the body up to the first "-->", counting lines. Stays consumed on failure.
    static bool SkipCommentBody(uint32_t& line, Position& p, EndRef end) {
        while (!In::AtEnd(p, end)) {
            uint8_t c = In::Byte(p);
            // A failed match gives back all it took and the scan moves on by one byte. A body
            // ending in "--->" therefore closes on its second '-'.
            if (c == '-' && MatchKeyword(p, end, "-->"))
                return true;
            if (c == '\n' || c == '\r')
                TakeLineEnd(line, p, end);
            else
                In::Step(p);
        }
        return false;
    }

    // After '[': the internal subset up to the first ']' outside quotes; given back to the '['
    // when it or one of its quoted strings is not closed.
    static bool MatchInternalSubset(Position& p, EndRef end, Position& textBegin, Position& textEnd) {
        Position start = p;
        // On entry p stands on the '[' itself, which is stepped over here and left out of the
        // text.
        In::Step(p);
        Position begin = p;
        while (!In::AtEnd(p, end)) {
            uint8_t c = In::Byte(p);
            if (c == ']') {
                textBegin = begin;
                textEnd = p;
                In::Step(p);
                return true;
            }
            // A quoted string is passed as a whole, so a ']' inside it does not end the subset:
            // ["a]b"] yields "a]b" with its quotes.
            if (c == '"' || c == '\'') {
                Position ignoredBegin = p, ignoredEnd = p;
                // MatchQuoted has not moved p when it fails; leaving the loop leads to the restore
                // below.
                if (!MatchQuoted(p, end, ignoredBegin, ignoredEnd))
                    break;
            } else {
                In::Step(p);
            }
        }
        p = start;
        return false;
    }

    // A character-data run up to '<', '&' or the end, counting line feeds.
    static void TakeTextRun(uint32_t& line, Position& p, EndRef end) {
        while (!In::AtEnd(p, end)) {
            uint8_t c = In::Byte(p);
            if (kClasses.of[c] & kClass_TextStop) {
                // A line feed is counted and stays part of the run; the other two stops are left
                // unread for the next scan.
                if (c != '\n')
                    break;
                ++line;
            }
            In::Step(p);
        }
    }

    // Attribute value characters up to the quote, '&', '<' or the end.
    static void TakeValueRun(Position& p, EndRef end, uint8_t quote) {
        while (!In::AtEnd(p, end)) {
            uint8_t c = In::Byte(p);
            if (c == quote || c == '&' || c == '<')
                break;
            In::Step(p);
        }
    }
};

// True when one of the eight bytes of v is zero (exact, no false hits).
inline bool HasZeroByte(uint64_t v) {
    // A zero byte gives 0x00 - 0x01 = 0xFF, and ANDed with ~0x00 it keeps its top bit. 0x81 gives
    // 0x80, but ~0x81 clears that bit. A borrow can mark a 0x01 byte too, yet only above a real
    // zero byte, so the yes or no answer stays right.
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// The in-memory scans walk plain pointers; the text run is the hot loop of a large document.
// Eight bytes at a time are passed over while none of them stops the run; a block holding a stop
// (or a line end to count) is walked byte by byte.
template <>
void XmlScan<CharRange>::TakeTextRun(uint32_t& line, const char*& p, const char* const* endRef) {
    // The scan runs on local copies; p and line are written back only on leaving, so each way out
    // must store both.
    const char* e = *endRef;
    const char* q = p;
    uint32_t lines = 0;
    const uint64_t ones = 0x0101010101010101ull;
    while (q != e) {
        // The eight-byte load needs eight bytes before the end. With 20 plain bytes, two loads
        // pass 16 and the last four are walked singly.
        if (e - q >= 8) {
            uint64_t v;
            // memcpy allows a load from any alignment. Byte order does not matter, as the test
            // only asks whether some byte matches.
            std::memcpy(&v, q, 8);
            // Multiplying by ones repeats the character in all eight bytes, and the XOR turns each
            // matching byte into zero. The three characters must agree with kClass_TextStop, or
            // the fast path would run past a stop.
            if (!HasZeroByte(v ^ (ones * '<')) && !HasZeroByte(v ^ (ones * '&')) && !HasZeroByte(v ^ (ones * '\n'))) {
                q += 8;
                continue;
            }
        }
        // Walks this block or the short tail. When it held nothing but line feeds to count, the
        // outer loop goes back to eight-byte steps after it.
        const char* block = e - q >= 8 ? q + 8 : e;
        for (; q != block; ++q) {
            uint8_t c = static_cast<uint8_t>(*q);
            if (kClasses.of[c] & kClass_TextStop) {
                if (c != '\n') {
                    line += lines;
                    p = q;
                    return;
                }
                ++lines;
            }
        }
    }
    // Reached when the input ends without '<' or '&'; the run then extends to the end.
    line += lines;
    p = q;
}

// Gives the same result as the general template. Neither counts lines, so a line feed inside an
// attribute value leaves the line number as it is.
template <>
void XmlScan<CharRange>::TakeValueRun(const char*& p, const char* const* endRef, uint8_t quote) {
    const char* e = *endRef;
    const char* q = p;
    while (q != e) {
        uint8_t c = static_cast<uint8_t>(*q);
        if (c == quote || c == '&' || c == '<')
            break;
        ++q;
    }
    p = q;
}

}  // namespace

// Reads one token and returns the lexer itself. tokenStart is taken before Scan skips anything, so
// it may lie on whitespace ahead of the token's text. When Scan fails, the token is an empty text
// at the point of failure, and the state is set to read on from there as text; that text is empty
// if the cursor stands on '<' or '&'.
template <typename Input>
XmlLexer<Input>& XmlLexer<Input>::Next() {
    tokenStart = cursor;
    if (!Scan()) {
        textBegin = cursor;
        textEnd = cursor;
        kind = kToken_LexicalError;
        state = kScan_Text;
    }
    return *this;
}

// A state machine working on the cursor. In the switch, returning true delivers a token with kind
// and text set, "continue" enters the new state without a token, and "break" drops to the content
// rules below. Returning false leaves the cursor where matching stopped, and Next turns it into a
// lexical error. Line ends are counted as they are consumed, so a failed attempt that will be
// retried must restore the line too.
template <typename Input>
bool XmlLexer<Input>::Scan() {
    typedef XmlScan<Input> S;
    Position& p = cursor;
    for (;;) {
        switch (state) {
        case kScan_Start:
            // No whitespace is skipped before this test, so the declaration counts only at the
            // very first byte. Once "<?xml" is seen, version is required.
            if (S::MatchKeyword(p, end, "<?xml")) {
                if (!S::MatchPseudoAttribute(line, p, end, "version", textBegin, textEnd))
                    return false;
                kind = kToken_Version;
                state = kScan_DeclEncoding;
                return true;
            }
            state = kScan_Prolog;
            continue;

        case kScan_DeclEncoding:
            // The state moves on before the attempt, so a missing encoding simply leads to
            // standalone at the same place. The order is fixed: an encoding after standalone fails
            // at the "?>" test.
            state = kScan_DeclStandalone;
            if (S::MatchPseudoAttribute(line, p, end, "encoding", textBegin, textEnd)) {
                kind = kToken_Encoding;
                return true;
            }
            continue;

        case kScan_DeclStandalone:
            state = kScan_DeclClose;
            if (S::MatchPseudoAttribute(line, p, end, "standalone", textBegin, textEnd)) {
                kind = kToken_Standalone;
                return true;
            }
            continue;

        case kScan_DeclClose:
            state = kScan_Prolog;
            S::SkipWhitespace(line, p, end);
            if (!S::MatchKeyword(p, end, "?>"))
                return false;
            continue;

        case kScan_Prolog: {
            S::SkipWhitespace(line, p, end);
            if (S::At(p, end, '<')) {
                // Remembers the '<' so that anything other than a DOCTYPE can be handed to the
                // content rules untouched.
                Position open = p;
                In::Step(p);
                if (S::MatchKeyword(p, end, "!DOCTYPE")) {
                    if (!S::MatchWhitespace(line, p, end))
                        return false;
                    Position nameBegin = p;
                    if (!S::MatchXmlName(p, end))
                        return false;
                    textBegin = nameBegin;
                    textEnd = p;
                    kind = kToken_DoctypeName;
                    state = kScan_DoctypeExternalId;
                    return true;
                }
                p = open;
            }
            // Because the state stays, a DOCTYPE may still follow comments and processing
            // instructions. The first start tag or text ends that.
            break;  // content rules, the state still kScan_Prolog
        }

        case kScan_DoctypeExternalId:
            // A failed attempt restores position and line, so "PUBLIC" is tried from the same
            // spot. With neither keyword, the DOCTYPE goes straight to its close.
            if (S::MatchExternalLiteral(line, p, end, "SYSTEM", textBegin, textEnd)) {
                kind = kToken_SystemLiteral;
                state = kScan_DoctypeClose;
                return true;
            }
            if (S::MatchExternalLiteral(line, p, end, "PUBLIC", textBegin, textEnd)) {
                kind = kToken_PublicId;
                state = kScan_DoctypeSystemLiteral;
                return true;
            }
            state = kScan_DoctypeClose;
            continue;

        case kScan_DoctypeSystemLiteral:
            // After a public id the system literal is required: PUBLIC "a" "b" gives a PublicId
            // token "a", then a SystemLiteral token "b".
            if (!S::MatchWhitespace(line, p, end) || !S::MatchQuoted(p, end, textBegin, textEnd))
                return false;
            kind = kToken_SystemLiteral;
            state = kScan_DoctypeClose;
            return true;

        case kScan_DoctypeClose:
            S::SkipWhitespace(line, p, end);
            if (In::AtEnd(p, end))
                return false;
            if (In::Byte(p) == '[') {
                // Held in locals until '>' has been found, so the token's text is set only when
                // the whole DOCTYPE is closed.
                Position subsetBegin = p, subsetEnd = p;
                if (!S::MatchInternalSubset(p, end, subsetBegin, subsetEnd))
                    return false;
                S::SkipWhitespace(line, p, end);
                if (!S::At(p, end, '>'))
                    return false;
                In::Step(p);
                textBegin = subsetBegin;
                textEnd = subsetEnd;
                kind = kToken_InternalSubset;
                state = kScan_Content;
                return true;
            }
            S::SkipWhitespace(line, p, end);
            if (!S::At(p, end, '>'))
                return false;
            In::Step(p);
            state = kScan_Content;
            continue;

        case kScan_Content:
            break;

        case kScan_Text:
            if (In::AtEnd(p, end)) {
                state = kScan_End;
                continue;
            }
            // Entered from the content rules, which have already skipped leading whitespace, or
            // after a lexical error. Whitespace inside and at the end of the run is kept: " a b <"
            // yields "a b ".
            textBegin = p;
            S::TakeTextRun(line, p, end);
            textEnd = p;
            kind = kToken_Text;
            state = kScan_Content;
            return true;

        case kScan_StartTag: {
            Position start = p;
            uint32_t startLine = line;
            // An attribute must be set off by whitespace, so a="1"b="2" fails: after the first
            // value no name is tried and '>' is not found.
            if (S::MatchWhitespace(line, p, end)) {
                Position nameBegin = p;
                if (S::MatchXmlName(p, end)) {
                    textBegin = nameBegin;
                    textEnd = p;
                    kind = kToken_AttributeName;
                    state = kScan_AttributeEq;
                    return true;
                }
            }
            // Undoes the attempt, then skips the same whitespace again. Without restoring the
            // line, the line feed in a tag broken before its '>' would be counted twice.
            p = start;
            line = startLine;
            S::SkipWhitespace(line, p, end);
            if (In::AtEnd(p, end))
                return false;
            // The closing tokens carry an empty text. "<a/>" gives StartTag "a" and then an EndTag
            // with no name, while "</a>" gives an EndTag with the text "a".
            textBegin = p;
            textEnd = p;
            if (In::Byte(p) == '/') {
                In::Step(p);
                kind = kToken_EndTag;
            } else {
                kind = kToken_StartTagClose;
            }
            S::SkipWhitespace(line, p, end);
            if (!S::At(p, end, '>'))
                return false;
            In::Step(p);
            state = kScan_Content;
            return true;
        }

        case kScan_AttributeEq:
            S::SkipWhitespace(line, p, end);
            if (!S::At(p, end, '='))
                return false;
            In::Step(p);
            S::SkipWhitespace(line, p, end);
            // The opening quote is consumed without a token; the chosen state remembers which
            // character must close the value.
            if (S::At(p, end, '\'')) {
                state = kScan_ValueApos;
            } else if (S::At(p, end, '"')) {
                state = kScan_ValueQuot;
            } else {
                return false;
            }
            In::Step(p);
            continue;

        case kScan_ValueApos:
        // A value arrives in pieces, one token per call, with the state unchanged between them.
        // "a&amp;b" gives Text "a", EntityRef "amp" and Text "b"; an empty value gives no token at
        // all, only the return to kScan_StartTag.
        case kScan_ValueQuot: {
            uint8_t quote = state == kScan_ValueApos ? '\'' : '"';
            if (In::AtEnd(p, end))
                return false;
            uint8_t c = In::Byte(p);
            if (c == '&') {
                In::Step(p);
                if (!S::MatchEntityBody(p, end, textBegin, textEnd))
                    return false;
                kind = kToken_EntityRef;
                return true;
            }
            if (c == quote) {
                In::Step(p);
                state = kScan_StartTag;
                continue;
            }
            Position runBegin = p;
            S::TakeValueRun(p, end, quote);
            // The run must stop at the quote or at '&'. Since c was neither of these, a run that
            // gets past this test holds at least one byte.
            if (In::AtEnd(p, end) || In::Byte(p) == '<') {
                p = runBegin;  // '<' is not allowed in a value
                return false;
            }
            textBegin = runBegin;
            textEnd = p;
            kind = kToken_Text;
            return true;
        }

        case kScan_End:
        default:
            // The end state keeps itself, so further calls go on returning EndOfInput.
            state = kScan_End;
            textBegin = p;
            textEnd = p;
            kind = kToken_EndOfInput;
            return true;
        }

        // Content, entered from kScan_Content or kScan_Prolog (which stays the state).
        S::SkipWhitespace(line, p, end);
        // Empty input also comes here, through kScan_Start and kScan_Prolog, and yields
        // EndOfInput. Elements still open are not checked for here.
        if (In::AtEnd(p, end)) {
            state = kScan_End;
            continue;
        }
        uint8_t c = In::Byte(p);
        if (c == '<') {
            In::Step(p);
            if (In::AtEnd(p, end))
                return false;
            c = In::Byte(p);
            if (c == '/') {
                if (state != kScan_Content)  // no end tag before the first element
                    return false;
                In::Step(p);
                Position nameBegin = p;
                if (!S::MatchXmlName(p, end))
                    return false;
                // Kept before the whitespace is skipped, so "</a >" yields "a". The name is not
                // compared with the start tag's.
                Position nameEnd = p;
                S::SkipWhitespace(line, p, end);
                if (!S::At(p, end, '>'))
                    return false;
                In::Step(p);
                textBegin = nameBegin;
                textEnd = nameEnd;
                kind = kToken_EndTag;
                return true;
            }
            if (c == '?') {
                In::Step(p);
                if (!S::SkipProcessingInstruction(p, end))
                    return false;
                // No token is produced; the loop resumes in the same state, which keeps a prolog a
                // prolog.
                continue;
            }
            // "<!" followed by anything but "--" falls through to MatchXmlName, which refuses it
            // because '!' starts no name.
            if (c == '!' && S::MatchKeyword(p, end, "!--")) {
                if (!S::SkipCommentBody(line, p, end))
                    return false;
                continue;
            }
            Position nameBegin = p;
            if (!S::MatchXmlName(p, end))
                return false;
            // Only the name is delivered now; attributes and the tag's close follow as separate
            // tokens from kScan_StartTag.
            textBegin = nameBegin;
            textEnd = p;
            kind = kToken_StartTag;
            state = kScan_StartTag;
            return true;
        }
        if (c == '&') {
            In::Step(p);
            if (!S::MatchEntityBody(p, end, textBegin, textEnd))
                return false;
            kind = kToken_EntityRef;
            return true;
        }
        // The byte is not consumed. It is neither whitespace, '<' nor '&', so the text run that
        // starts on it cannot be empty.
        state = kScan_Text;
    }
}

template <>
bool XmlLexer<CharRange>::SamePlace(const XmlLexer& other) const {
    // If either lexer is at its end, they match only when both are, whatever their positions.
    // Otherwise the token starts are compared as pointers, which means something only for lexers
    // over the same buffer.
    if (AtEnd() || other.AtEnd())
        return AtEnd() && other.AtEnd();
    return tokenStart == other.tokenStart;
}

template <>
bool XmlLexer<TextCursor>::SamePlace(const XmlLexer& other) const {
    if (AtEnd() || other.AtEnd())
        return AtEnd() && other.AtEnd();
    // Text cursor positions are compared through TextCursor::Equals; the end rule is the same as
    // for memory input.
    return TextCursor::Equals(tokenStart, other.tokenStart);
}

// The member templates are defined in this source, so each input kind needs its instantiation
// here. The specializations above must come before these lines.
template class XmlLexer<CharRange>;
template class XmlLexer<TextCursor>;

bool MatchWhitespaceRange(uint32_t& line, const char*& cursor, const char* end) {
    // The memory instance takes its end by pointer, hence the address of the parameter, which is
    // needed only during the call. Cursor and line advance in place.
    return XmlScan<CharRange>::MatchWhitespace(line, cursor, &end);
}
