// The character primitives: one-character matches, blank and line-end skippers.
#include "core/CharPrimitives.h"

namespace {

// The primitives walk a cursor toward end, testing for the end before reading a byte.
// Single-character rules hand MatchOne a predicate, while the cursor rules that cross lines rely
// on TakeLineEnd to raise context.line. SkipWhitespaceRange repeats that line logic on raw
// pointers, so a change to one needs the same change in the other to keep the line counts equal.
bool IsBlank(uint8_t c) { return c == 9 || c == 11 || c == 12 || c == 32; }

bool AtEnd(const TextCursor& cursor, const TextCursor& end) { return TextCursor::Equals(cursor, end); }

// The one-character family: steps over the current character when accept takes it.
template <typename Accept>
bool MatchOne(TextCursor& cursor, const TextCursor& end, Accept accept) {
    if (AtEnd(cursor, end) || !accept(cursor.CurrentByte()))
        return false;
    cursor.Advance();
    return true;
}

// Steps over a line end at the cursor (not at the end), counts it and skips the NULs after it.
// False, without moving, when the current character does not start a line end.
bool TakeLineEnd(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    uint8_t c = cursor.CurrentByte();
    if (c == '\n') {
        cursor.Advance();
    } else if (c == '\r') {
        cursor.Advance();
        // The end is tested again because the '\r' may be the last character. "\r\n" counts as one
        // line, "\n\r" as two.
        if (!AtEnd(cursor, end) && cursor.CurrentByte() == '\n')
            cursor.Advance();
    } else {
        return false;
    }
    ++context.line;
    // A NUL is neither blank nor line end, so without this loop SkipWhitespace would stop at one
    // that follows a line end, as it does at a NUL elsewhere.
    while (!AtEnd(cursor, end) && cursor.CurrentByte() == 0)
        cursor.Advance();
    return true;
}

}  // namespace

bool MatchCharQuote(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == '"'; });
}

bool MatchCharApostrophe(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == '\''; });
}

bool MatchCharComma(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == ','; });
}

bool MatchCharColon(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == ':'; });
}

bool MatchCharCloseBracket(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == ']'; });
}

bool MatchCharCloseBrace(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == '}'; });
}

bool MatchCharUnderscore(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == '_'; });
}

bool MatchCharLowercase(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c >= 'a' && c <= 'z'; });
}

bool MatchCharUppercase(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c >= 'A' && c <= 'Z'; });
}

bool MatchKeySeparator(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    return MatchOne(cursor, end, [](uint8_t c) { return c == '=' || c == ':'; });
}

bool SkipBlanks(ParseContext&, TextCursor& cursor, const TextCursor& end) {
    while (!AtEnd(cursor, end) && IsBlank(cursor.CurrentByte()))
        cursor.Advance();
    return true;
}

bool SkipWhitespace(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    while (!AtEnd(cursor, end)) {
        // Each turn either moves at least one character or leaves the loop, since TakeLineEnd
        // returns false exactly when it has not moved.
        if (IsBlank(cursor.CurrentByte()))
            cursor.Advance();
        else if (!TakeLineEnd(context, cursor, end))
            break;
    }
    return true;
}

bool MatchWhitespace(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    // SkipWhitespace returns true even when it skips nothing, so progress is found by comparing
    // with the starting cursor.
    TextCursor start = cursor;
    SkipWhitespace(context, cursor, end);
    return TextCursor::NotEquals(start, cursor);
}

bool MatchLineEnd(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    // Lets a last line without a line end match. Repeated calls here keep succeeding without
    // moving, so a loop over lines needs its own end test.
    if (AtEnd(cursor, end))
        return true;
    return TakeLineEnd(context, cursor, end);
}

bool SkipRestOfLine(ParseContext& context, TextCursor& cursor, const TextCursor& end) {
    while (!AtEnd(cursor, end)) {
        // Tried at each character, so "ab\r\ncd" leaves the cursor on 'c' with the line one
        // higher.
        if (TakeLineEnd(context, cursor, end))
            break;
        cursor.Advance();
    }
    return true;
}

bool SkipWhitespaceRange(ParseContext& context, const char*& current, const char* end) {
    while (current < end) {
        char c = *current;
        if (IsBlank(static_cast<uint8_t>(c))) {
            ++current;
            continue;
        }
        if (c == '\n') {
            ++current;
        } else if (c == '\r') {
            ++current;
            if (current < end && *current == '\n')
                ++current;
        } else {
            break;
        }
        // Reached only after a line end, because blanks continue and other characters break above.
        ++context.line;
        while (current < end && *current == 0)
            ++current;
    }
    return true;
}
