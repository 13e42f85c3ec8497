// Large zero-filled scratch blocks: on Linux fresh anonymous pages advised for transparent huge
// pages, since touching tens of MB of fresh 4 KiB pages costs more than a short pass over them.
#pragma once
#include <cstddef>

// A zero-filled block of `bytes` bytes (at least 1), or null when the system refuses it.
void* AllocateZeroedBlock(size_t bytes);
// Returns a block of AllocateZeroedBlock, given the same byte count; null is ignored.
void ReleaseZeroedBlock(void* block, size_t bytes);
