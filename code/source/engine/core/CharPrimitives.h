// The character primitives of the text grammars: (context, cursor, end) -> bool match and skip rules.
#pragma once
#include <cstdint>

#include "core/TextCursor.h"

// First member of every grammar's state (JSON reader, script lexer, XML lexer): the line counter
// that the primitives crossing line ends increment. The rest belongs to the grammar.
struct ParseContext {
    int32_t line = 0;
};

// Every primitive moves the cursor only over what it matched and leaves it in place when it
// fails. The cursor is at the end when TextCursor::Equals(cursor, end). Line ends: "\n", "\r\n"
// (one line end of two characters) and a lone "\r"; each adds 1 to the line counter, and the NUL
// bytes that directly follow it are skipped with it.

// One double quote.
bool MatchCharQuote(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One apostrophe.
bool MatchCharApostrophe(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One ",".
bool MatchCharComma(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One ":".
bool MatchCharColon(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One "]".
bool MatchCharCloseBracket(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One "}".
bool MatchCharCloseBrace(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One "_".
bool MatchCharUnderscore(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One letter "a" to "z".
bool MatchCharLowercase(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One letter "A" to "Z".
bool MatchCharUppercase(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One "=" or ":".
bool MatchKeySeparator(ParseContext& context, TextCursor& cursor, const TextCursor& end);

// Skips tab, vertical tab, form feed and space (not line ends); always true.
bool SkipBlanks(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// Skips blanks and line ends, counting lines; always true.
bool SkipWhitespace(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// As SkipWhitespace; true only when at least one character was consumed.
bool MatchWhitespace(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// One line end, counted; also true at the end of the input (nothing consumed, nothing counted);
// false on any other character.
bool MatchLineEnd(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// Skips every character up to and including the next line end, or to the end of the input;
// always true.
bool SkipRestOfLine(ParseContext& context, TextCursor& cursor, const TextCursor& end);
// SkipWhitespace over characters in memory [current, end): current moves past the blanks and
// line ends, counting lines in the same counter; always true.
bool SkipWhitespaceRange(ParseContext& context, const char*& current, const char* end);
