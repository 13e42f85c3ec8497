// SysClipboard: Unicode text read from the clipboard, held open in counted records.
#pragma once
#include <cstdint>

#include "core/Array.h"

// Clipboard contents held open.
struct SysClipboardData {
    uint8_t* bytes;     // UTF-16 units, the text's terminating 0 unit included
    uint32_t size;      // bytes in the block
    void* handle;       // the block
    bool open;
    int32_t refs;
};

// Clipboard kinds: both name Unicode text; any other kind yields nothing.
const int32_t kClipboard_Text = 1;
const int32_t kClipboard_UnicodeText = 2;

// Sets the holder to a new record with one reference, or to null when there is no data of the kind.
SysClipboardData* SysOpenClipboard(SysClipboardData*& holder, int32_t kind);
// The held bytes, or null for an empty holder.
const uint8_t* SysClipboardBytes(const SysClipboardData* holder);
// The size of the held block, or 0 for an empty holder.
uint32_t SysClipboardSize(const SysClipboardData* holder);
// Drops one reference; the last one frees the record and empties the holder.
void SysClipboardRelease(SysClipboardData*& holder);
// Number of clipboard records open.
int32_t SysClipboardOpenCount();

// UTF-8 text (up to size bytes or its first NUL) as UTF-16 units with one terminating 0: each
// invalid byte becomes U+FFFD, characters beyond the basic plane surrogate pairs.
void Utf8ToUtf16Units(const uint8_t* text, uint32_t size, Array<uint16_t>& units);
