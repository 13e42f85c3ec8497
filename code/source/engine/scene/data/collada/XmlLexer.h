// XmlLexer: the resumable XML tokenizer, one state machine over characters in memory or a text cursor.
#pragma once
#include <cstdint>

#include "core/TextCursor.h"

// Token kinds; the lexer's kind field holds one of these after every Next.
enum XmlTokenKind : uint32_t {
    kToken_PublicId = 0,
    kToken_SystemLiteral = 1,
    kToken_Comment = 2,                // never delivered
    kToken_ProcessingInstruction = 3,  // never delivered
    kToken_Version = 4,
    kToken_DoctypeName = 5,
    kToken_InternalSubset = 6,
    kToken_Standalone = 7,
    kToken_EndTag = 8,
    kToken_StartTag = 9,
    kToken_AttributeName = 10,
    kToken_EntityRef = 11,
    kToken_Encoding = 12,
    kToken_Text = 13,
    kToken_StartTagClose = 14,
    kToken_EndOfInput = 15,
    kToken_LexicalError = 16,
};

// Scanner states.
enum XmlScanState : uint32_t {
    kScan_Start = 0,
    kScan_Prolog = 1,
    kScan_Content = 2,
    kScan_End = 3,
    kScan_Text = 4,
    kScan_DeclEncoding = 5,
    kScan_DeclStandalone = 6,
    kScan_DeclClose = 7,
    kScan_DoctypeExternalId = 8,
    kScan_DoctypeClose = 9,
    kScan_DoctypeSystemLiteral = 10,
    kScan_StartTag = 11,
    kScan_AttributeEq = 12,
    kScan_ValueApos = 13,
    kScan_ValueQuot = 14,
};

// Input tag of the in-memory lexer: positions are character pointers, the end is a pointer to
// the end pointer.
struct CharRange {};

// How a lexer input steps and compares positions. Positions are plain values the lexer copies
// to give back what a failed sub-scan consumed.
template <typename Input>
struct XmlInput;

template <>
struct XmlInput<CharRange> {
    typedef const char* Position;
    typedef const char* const* EndRef;
    static bool AtEnd(const Position& p, EndRef end) { return p == *end; }
    static uint8_t Byte(const Position& p) { return static_cast<uint8_t>(*p); }
    static void Step(Position& p) { ++p; }
};

template <>
struct XmlInput<TextCursor> {
    typedef TextCursor Position;
    typedef const TextCursor* EndRef;
    static bool AtEnd(const Position& p, EndRef end) { return TextCursor::Equals(p, *end); }
    static uint8_t Byte(const Position& p) { return p.CurrentByte(); }
    static void Step(Position& p) { p.Advance(); }
};

// A plain value copied freely (the grammar backtracks by copying it). It never allocates: a
// token is a kind plus two positions into the input, valid as long as the input is. Errors are
// delivered as kToken_LexicalError tokens and scanning resumes in kScan_Text where it stopped;
// once at the end every Next delivers kToken_EndOfInput again.
template <typename Input>
class XmlLexer {
public:
    typedef XmlInput<Input> In;
    typedef typename In::Position Position;
    typedef typename In::EndRef EndRef;

    // Line 1, state kScan_Start, the cursor at begin; no token until the first Next.
    XmlLexer(const Position& begin, EndRef endRef)
        : line(1), cursor(begin), tokenStart(begin), end(endRef), state(kScan_Start),
          kind(kToken_EndOfInput), textBegin(begin), textEnd(begin) {}

    // Scans the next token into kind, text and line; a failed scan becomes an error token.
    XmlLexer& Next();
    // One token from the cursor into kind and text; false on a lexical error, the cursor left
    // where scanning stopped.
    bool Scan();

    // True once the end state is reached.
    bool AtEnd() const { return state == kScan_End; }
    // Both at the end, or neither and their tokens start at the same place.
    bool SamePlace(const XmlLexer& other) const;

    uint32_t line;
    Position cursor;
    Position tokenStart;
    EndRef end;
    uint32_t state;
    uint32_t kind;
    Position textBegin;
    Position textEnd;
};

template <>
bool XmlLexer<CharRange>::SamePlace(const XmlLexer& other) const;
template <>
bool XmlLexer<TextCursor>::SamePlace(const XmlLexer& other) const;

extern template class XmlLexer<CharRange>;
extern template class XmlLexer<TextCursor>;

// Consumes blanks and line ends over characters in memory, counting line ends in line (NUL bytes
// after a line end go with it); true when at least one character was consumed.
bool MatchWhitespaceRange(uint32_t& line, const char*& cursor, const char* end);
