// Inflate: raw DEFLATE decoding into one output block that the caller has sized in advance.
#pragma once
#include <cstdint>

struct TextCursor;

// Decodes the raw DEFLATE data in[0, inSize) into out[0, outSize); back-references resolve inside
// the output block only. Returns the number of bytes written, or -1 when the data is invalid, ends
// before the final block, or does not fit. Bytes after the final block are left unread; on failure
// the bytes written so far stay in the block.
int32_t InflateBuffer(uint8_t* out, uint32_t outSize, const uint8_t* in, uint32_t inSize);

// As InflateBuffer, with the data read through a copy of the cursor: at most inSize bytes from its
// position, fewer where the stream ends first; a cursor at its end gives no data. The caller's
// cursor does not move.
int32_t InflateFromCursor(uint8_t* out, uint32_t outSize, const TextCursor& cursor, uint32_t inSize);

// Whether decoding may take the symbol loop built for processors with BMI2 where the processor has
// it (the default). Turned off, every decode takes the loop any x86-64 runs, so that tests on a
// BMI2 machine can check that loop too.
void InflateAllowBmi2(bool allowed);
