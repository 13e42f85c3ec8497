// DrRenderQueue: command creation, the per-pass sort and the replay on the device.
#include "scene/render/DrRenderQueue.h"

#include <cfloat>
#include <cstring>

#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "graphics/GrTexture.h"
#include "scene/render/DrMaterial.h"
#include "scene/render/DrQuickSort.h"

namespace {

// Records draw commands and constants blocks into byte arenas, orders each pass's commands and
// replays them on the current device. Reset opens the first pass and block; BeginPass,
// AllocConstants and the NewCommand calls then fill the frame, each command capturing the latest
// block index and the current draw parameters. Sort must come before Execute, since it copies the
// keys out of the commands, drops those without a bucket and closes the last pass. Commands are
// tracked by offset, because growing an arena may move its bytes.
const uint32_t kCommandArenaLimit = 0x100000;     // offsets / 16 stay within 16 bits
const uint32_t kMaxConstantsBlocks = 0x10000;     // constantsIndex is 16 bits
const uint32_t kQueueConstantsSize = 16;

// Word 1 bits 0-47 first (bucket, orderHigh, orderLow), then word 0; the offset bits do not count.
inline bool EntryLess(const DrRenderSortEntry& a, const DrRenderSortEntry& b) {
    uint64_t ka = a.word1 << 16, kb = b.word1 << 16;
    // The non-short-circuit operators evaluate both comparisons, which leaves no branch to depend
    // on the keys.
    return (ka < kb) | ((ka == kb) & (a.word0 < b.word0));
}

// Byte 0 lands in the lowest bits, so on a little-endian machine stateTag weighs most in word 0
// and sortTag least.
uint64_t LoadU64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Bucket 0x5000, orderHigh 1 and orderLow 2 load as 0x500000010002, so the bucket decides first.
uint64_t LoadU48(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 5; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

}  // namespace

DrRenderQueue::DrRenderQueue() { ResetDrawParams(); }

DrRenderQueue::~DrRenderQueue() { ReleaseCommandReferences(); }

void DrRenderQueue::ResetDrawParams() {
    drawParams[0] = Vec4{1, 1, 1, 1};
    drawParams[1] = Vec4{0, 0, 0, 0};
}

void DrRenderQueue::ReleaseCommandReferences() {
    for (uint32_t offset : referenceCommands) {
        DrMeshCommand* command = reinterpret_cast<DrMeshCommand*>(commands.Data() + offset);
        if (GrBuffer* buffer = command->streamBuffer) {
            // Clearing the pointer before the release keeps a later walk over the same command
            // from releasing it twice.
            command->streamBuffer = nullptr;
            buffer->Release();
        }
        if (GrLayout* layout = command->streamLayout) {
            command->streamLayout = nullptr;
            layout->Release();
        }
    }
    referenceCommands.Resize(0);
}

void DrRenderQueue::Reset() {
    // This has to precede the shrinking of the arena, since the recorded offsets point at commands
    // inside it.
    ReleaseCommandReferences();
    commands.Resize(0);
    constants.Resize(0);
    passes.Resize(0);   // releases the pass textures
    sortEntries.Resize(0);
    constantsOffsets.Resize(0);
    constantsSizes.Resize(0);
    passes.Append(DrRenderPass());
    // The pass is appended first because AllocConstants refuses to work without one. This block
    // gives commands made before any pass constants a valid index.
    AllocConstants(kQueueConstantsSize);
    ResetDrawParams();
}

DrRenderPass* DrRenderQueue::BeginPass() {
    if (passes.IsEmpty())
        return nullptr;
    // The old pass ends at the entry where the new one starts, so the ranges adjoin without
    // overlapping.
    passes.Last().endEntry = sortEntries.Count();
    DrRenderPass pass;
    pass.firstEntry = sortEntries.Count();
    passes.Append(pass);
    ResetDrawParams();
    return &passes.Last();
}

void* DrRenderQueue::AllocConstants(uint32_t size) {
    if (passes.IsEmpty() || size == 0 || constantsOffsets.Count() >= kMaxConstantsBlocks)
        return nullptr;
    // Rounds the length up to a multiple of size: a 480-byte block after the first 16 bytes starts
    // at (16 + 479) / 480 * 480 = 480, the next at 960.
    uint64_t offset = (uint64_t(constants.Count()) + size - 1) / size * size;
    if (offset + size > 0xFFFFFFFFu)
        return nullptr;
    constants.Resize(uint32_t(offset + size));
    constantsOffsets.Append(uint32_t(offset));
    constantsSizes.Append(size);
    return constants.Data() + offset;
}

const uint8_t* DrRenderQueue::CurrentConstants(uint32_t* size) const {
    if (constantsOffsets.IsEmpty()) {
        *size = 0;
        return nullptr;
    }
    *size = constantsSizes.Last();
    return constants.Data() + constantsOffsets.Last();
}

DrRenderCommand* DrRenderQueue::NewCommand(uint32_t size, DrMaterial* material, DrGeometry* geometry) {
    if (passes.IsEmpty())
        return nullptr;
    // After one 112-byte command, a 144-byte one starts at (112 + 143) / 144 * 144 = 144. All
    // three sizes are multiples of 16, so offset / 16 loses nothing.
    uint32_t offset = (commands.Count() + size - 1) / size * size;
    if (offset >= kCommandArenaLimit)
        return nullptr;
    // Only the offset matters for now; Sort fills in the key bits from the command, whose fields
    // are still to be set by the caller.
    sortEntries.Append(DrRenderSortEntry{0, uint64_t(offset / 16) << 48 | uint64_t(0xFFFF) << 32});
    commands.Resize(offset + size);
    uint8_t* bytes = commands.Data() + offset;
    std::memset(bytes, 0, size);
    DrRenderCommand* command = reinterpret_cast<DrRenderCommand*>(bytes);
    // A command whose bucket is never set is dropped by Sort.
    command->bucket = kBucket_None;
    command->material = material;
    command->geometry = geometry;
    // With the maximum of 0x10000 blocks the last index is 0xFFFF, which still fits.
    command->constantsIndex = uint16_t(constantsOffsets.Count() - 1);
    command->drawParams[0] = drawParams[0];
    command->drawParams[1] = drawParams[1];
    // The stream pointers start at byte 112, just past a state-bucket command, so listing one here
    // would make the release walk read beyond its slot.
    if (size != kCommandSize_Statebucket)
        referenceCommands.Append(offset);
    return command;
}

DrRenderCommand* DrRenderQueue::NewCommand112(DrMaterial* material, DrGeometry* geometry) {
    return NewCommand(kCommandSize_Statebucket, material, geometry);
}

DrMeshCommand* DrRenderQueue::NewCommand144(DrMaterial* material, DrGeometry* geometry) {
    return reinterpret_cast<DrMeshCommand*>(NewCommand(kCommandSize_Mesh, material, geometry));
}

DrMeshCommand* DrRenderQueue::NewCommand192(DrMaterial* material, DrGeometry* geometry) {
    return reinterpret_cast<DrMeshCommand*>(NewCommand(kCommandSize_Particle, material, geometry));
}

uint32_t DrRenderQueue::Sort() {
    if (passes.IsEmpty())
        return 0;
    passes.Last().endEntry = sortEntries.Count();
    DrRenderSortEntry* entries = sortEntries.Data();
    for (DrRenderPass& pass : passes) {
        // Survivors are packed towards the front of the pass's own range. The write position never
        // passes the read position, so no unread entry is overwritten.
        uint32_t kept = pass.firstEntry;
        for (uint32_t i = pass.firstEntry; i < pass.endEntry; ++i) {
            uint32_t offset = uint32_t(entries[i].word1 >> 48) * 16;
            const uint8_t* command = commands.Data() + offset;
            if (reinterpret_cast<const DrRenderCommand*>(command)->bucket == kBucket_None)
                continue;
            entries[kept].word0 = LoadU64(command);
            entries[kept].word1 = LoadU48(command + 8) | uint64_t(offset / 16) << 48;
            ++kept;
        }
        pass.endEntry = kept;
        DrQuickSort(entries + pass.firstEntry, kept - pass.firstEntry, EntryLess);
    }
    return commands.Count();
}

void DrRenderQueue::Execute() {
    GrDevice* device = GrDevice::GetCurrent();
    if (!device || passes.IsEmpty())
        return;
    for (DrRenderPass& pass : passes) {
        // The material and block that drew last start as none in every pass: the state words
        // are put back below, so the first bind of a pass must set its own.
        const DrMaterial* previousMaterial = nullptr;
        const uint8_t* previousConstants = nullptr;
        const DrRenderCommand* previous = nullptr;
        if (passTarget)
            passTarget(passTargetUser, pass);
        device->SetBlendState(kBlend_Default);
        device->SetRasterState(kRaster_Default);
        device->SetDepthState(kDepth_Default);
        // Without the viewport flag, an earlier pass's rectangle must not carry over. The reset
        // rectangle is inverted on both axes, the condition tested here, so a device already
        // holding an inverted one is left alone.
        if (pass.flags & kPass_Viewport) {
            device->SetViewport(pass.rect);
        } else if (!(device->viewport[0] > device->viewport[2] || device->viewport[1] > device->viewport[3])) {
            const float whole[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
            device->SetViewport(whole);
        }
        if (pass.flags & kPass_ClearColor)
            device->ClearColor(0, pass.clearColor);
        if (pass.flags & kPass_ClearDepthStencil)
            device->ClearDepthStencil(pass.clearDepth, int32_t(pass.clearStencil));
        for (uint32_t i = pass.firstEntry; i < pass.endEntry; ++i) {
            DrRenderCommand* command = CommandAt(uint32_t(sortEntries[i].word1 >> 48) * 16);
            DrDrawInfo info;
            info.command = command;
            info.constants = nullptr;
            info.constantsSize = 0;
            // An index without a block leaves the constants null with size 0, and every
            // ConstantWord then reads 0.
            if (command->constantsIndex < constantsOffsets.Count()) {
                info.constants = constants.Data() + constantsOffsets[command->constantsIndex];
                info.constantsSize = constantsSizes[command->constantsIndex];
            }
            info.materialChanged = command->material != previousMaterial;
            info.constantsChanged = info.constants != previousConstants;
            info.previous = previous;
            previousMaterial = command->material;
            previousConstants = info.constants;
            previous = command;
            // The previous values have already moved on, so the next command that has a material
            // sees materialChanged set.
            if (!command->material)   // nothing to bind: such a command cannot be drawn
                continue;
            if (command->material->Bind(device, &info) && command->geometry)
                command->geometry->Draw(device, command);
        }
        // The copy follows the draw loop so that the texture receives the finished pass.
        if (pass.flags & kPass_CopyToTexture) {
            const Vec3 origin{0, 0, 0};
            device->CopyFramebufferToTexture(pass.texture.As<GrTexture>(), 0, &origin, pass.rect);
        }
    }
    device->ResetState();
}

void DrRenderQueue::Release() {
    // References go first, while the arena still holds the commands. With the passes cleared, the
    // allocation calls return null until Reset.
    ReleaseCommandReferences();
    commands.Clear();
    constants.Clear();
    passes.Clear();
    sortEntries.Clear();
    constantsOffsets.Clear();
    constantsSizes.Clear();
    referenceCommands.Clear();
    ResetDrawParams();
}
