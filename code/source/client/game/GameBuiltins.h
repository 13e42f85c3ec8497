// GameBuiltins: the 46 built-in functions of `game`, their entry checks and argument conversions.
#pragma once
#include <cstdint>

#include "core/String.h"
#include "script/DomValue.h"

class Game;

// What an entry checks before its body runs. Member calls count the receiver as argument 0.
enum GameEntryCheck : uint8_t {
    kGameEntry_Forwards,         // the body gets the whole argument list and checks it itself
    kGameEntry_NeedsArgument,    // nothing unless the count is at least 2 (receiver and one argument)
    kGameEntry_NeedsReceiver,    // nothing unless the count is at least 1
    kGameEntry_NoCheck,          // the body runs whatever the count
};

// How an entry converts argument 1 for its body.
enum GameEntryConversion : uint8_t {
    kGameArg_None,
    kGameArg_Int,       // the number truncated toward zero to a signed 32-bit integer
    kGameArg_Int64,     // truncated toward zero to a signed 64-bit integer
    kGameArg_Double,    // the number as is
    kGameArg_Text,      // the value's text
};

// One call of a built-in as its body sees it: the game (argument 0), the context whose operand
// stack holds the argc arguments, and argument 1 converted as the entry says.
struct GameCall {
    Game& game;
    DomContext& context;
    uint32_t argc;
    int64_t integer;    // kGameArg_Int (already cut to 32 bits) and kGameArg_Int64
    double number;      // kGameArg_Double
    String text;        // kGameArg_Text

    // Argument i (0 is the receiver); the shared nil at or beyond the count.
    DomValue* Argument(uint32_t i) const;
};

// A built-in's body; returns its result (a value made in the calling context, a shared value or
// the shared nil).
typedef DomValue* (*GameBuiltinBody)(GameCall& call);

// The built-in table row: name, entry check, conversion, body (null while the body is not built:
// the entry checks and answers nil).
struct GameBuiltinEntry {
    const char* name;
    GameEntryCheck check;
    GameEntryConversion conversion;
    GameBuiltinBody body;
};

// Row i (0-45) of the built-in table.
const GameBuiltinEntry& GameBuiltinEntryAt(uint32_t i);

// Runs built-in i as the script machine calls it: the check, the conversion, then the body. A call
// whose argument 0 is not a game object (a plain call of a member taken out of `game`) does nothing.
DomValue* GameCallBuiltin(uint32_t i, DomContext& context, uint32_t argc);

// A number truncated toward zero to a signed 32-bit integer (the low 32 bits of DomTruncate).
int32_t GameTruncateInt(double x);
