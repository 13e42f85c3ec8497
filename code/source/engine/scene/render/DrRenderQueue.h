// DrRenderQueue: one frame's passes of draw commands, sorted by a packed key and replayed on the
// thread's graphics device.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "scene/render/DrRenderCommand.h"

// Commands live in one byte arena addressed in 16-byte units, so sorting moves 16-byte entries,
// never commands. A queue is used by one thread at a time; Reset keeps every capacity, so a
// steady frame allocates nothing. Without a pass open (after construction or Release) Sort,
// Execute and command creation do nothing.
class DrRenderQueue {
public:
    // No pass open; callers Reset before the first frame.
    DrRenderQueue();
    // Releases what the frame's commands and passes still hold.
    ~DrRenderQueue();
    DrRenderQueue(const DrRenderQueue&) = delete;
    DrRenderQueue& operator=(const DrRenderQueue&) = delete;

    // Starts a frame: empties everything (capacities kept, references the commands still hold
    // released), opens the first pass and a 16-byte constants block, resets drawParams.
    void Reset();
    // Closes the open pass and opens a new one with default fields for the caller to fill; the
    // record is valid until the next BeginPass. Null without an open pass.
    DrRenderPass* BeginPass();
    // Opens a constants block of size bytes at the arena length rounded up to a multiple of size;
    // commands created afterwards carry its index. Contents as left in the arena; the pointer is
    // valid until the next AllocConstants. Null for size 0, a 65,537th block or no open pass.
    void* AllocConstants(uint32_t size);
    // A new zeroed command of 112, 144 or 192 bytes at a multiple of its size with bucket 0xFFFF,
    // the material, geometry, current constants index and drawParams; null once that offset
    // reaches 1 MiB or without an open pass. The pointer is valid until the next command is made.
    DrRenderCommand* NewCommand112(DrMaterial* material, DrGeometry* geometry);
    DrMeshCommand* NewCommand144(DrMaterial* material, DrGeometry* geometry);
    DrMeshCommand* NewCommand192(DrMaterial* material, DrGeometry* geometry);
    // Closes the last pass, keys and sorts each pass's commands (bucket 0xFFFF left out); answers
    // the command arena's length, 0 without an open pass.
    uint32_t Sort();
    // Replays every pass on the calling thread's current device, then resets its state; nothing
    // without a device or an open pass.
    void Execute();
    // Frees the arenas and arrays (releasing held references); no pass is open afterwards.
    void Release();

    // The current constants block and its size (null and 0 without one); creators of commands
    // read the depth plane from it.
    const uint8_t* CurrentConstants(uint32_t* size) const;
    // The number of constants blocks opened this frame.
    uint32_t ConstantsCount() const { return constantsOffsets.Count(); }
    // The command at an arena byte offset (offsets come from sort entries' bits 48-63 x 16).
    DrRenderCommand* CommandAt(uint32_t offset) { return reinterpret_cast<DrRenderCommand*>(commands.Data() + offset); }
    // Passes, sort entries and the command arena as they stand.
    const Array<DrRenderPass>& Passes() const { return passes; }
    const Array<DrRenderSortEntry>& SortEntries() const { return sortEntries; }
    uint32_t CommandBytes() const { return commands.Count(); }

    Vec4 drawParams[2];
    // Called by Execute before each pass with that pass, so that a caller can draw some passes
    // into a framebuffer of its own; null (the default) leaves every pass on the bound one.
    void (*passTarget)(void* user, const DrRenderPass& pass) = nullptr;
    void* passTargetUser = nullptr;

private:
    DrRenderCommand* NewCommand(uint32_t size, DrMaterial* material, DrGeometry* geometry);
    void ResetDrawParams();
    // Releases the stream references of every 144- and 192-byte command of the frame.
    void ReleaseCommandReferences();

    // The arena holds commands at 16-byte multiples; 8-byte alignment of its storage (the array's
    // allocation) keeps the pointer fields aligned.
    Array<uint8_t> commands;
    Array<uint8_t> constants;
    Array<DrRenderPass> passes;
    Array<DrRenderSortEntry> sortEntries;
    Array<uint32_t> constantsOffsets;
    Array<uint32_t> constantsSizes;       // bytes of each block, beside its offset
    Array<uint32_t> referenceCommands;    // arena offsets of the commands with stream references
};
