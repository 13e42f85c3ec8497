// DtMaterialRecord: defaults, the versioned stored forms and validation.
#include "scene/data/DtMaterialRecord.h"

#include <cmath>
#include <utility>

#include "core/HostFile.h"
#include "core/String.h"
#include "core/Log.h"
#include "image/SrgbTransfer.h"
#include "scene/data/DtBinaryIo.h"

// Keeps a material's colours, factors and texture slots, and converts between them and several
// generations of stored layout. Read chooses the layout by the leading tag and passes the oldest
// ones to ReadOldBody, which converts their specular values to the present terms; Write produces
// the current layout alone. Reading fills the fields as it goes, so a failure leaves the record
// partly changed. ResolveMaterialTexturePaths can then replace the textures of four slots with
// ones looked up relative to a directory.
void DtTextureSlot::Clear() {
    path.Clear();
    texture.Reset();
    flags = 0;
}

// Read does not call this, and ReadOldBody sets neither bumpAmount nor extraFactor, so a reused
// record keeps its former values there unless the defaults are restored first.
void DtMaterialRecord::SetDefaults() {
    name.Clear();
    flags = 0;
    shadingMode = 0;
    blendingMode = 0;
    ambient = {0.0f, 0.0f, 0.0f};
    diffuse = {0.5f, 0.5f, 0.5f};
    specular = {0.0f, 0.0f, 0.0f};
    emissive = {0.0f, 0.0f, 0.0f};
    reservedFactor = 0.0f;
    shininess = 0.0f;
    opacity = 1.0f;
    bumpAmount = 0.0f;
    extraFactor = 0.0f;
    for (DtTextureSlot& slot : slots)
        slot.Clear();
}

namespace {

bool ReadColour(Stream& stream, Vec3& colour) { return DtReadFloats(stream, &colour.x, 3); }

// A slot's path and texture; with the flag word when stored, else the flag becomes 1.
bool ReadSlot(Stream& stream, DtTextureSlot& slot, bool withFlag) {
    if (!DtReadString(stream, slot.path) || !DtReadTextureRef(stream, slot.texture))
        return false;
    if (withFlag)
        return DtReadU32(stream, slot.flags);
    slot.flags = 1;
    return true;
}

// Entries of retired slots: read (their texture may be looked up) and dropped.
bool SkipSlots(Stream& stream, int n) {
    // Each entry must still be parsed in full, because its strings vary in length and the next
    // slot starts right after them.
    for (int i = 0; i < n; ++i) {
        DtTextureSlot scratch;
        if (!ReadSlot(stream, scratch, false))
            return false;
    }
    return true;
}

}  // namespace

bool DtMaterialRecord::Read(Stream& stream) {
    uint32_t tag = 0;
    if (!DtReadU32(stream, tag))
        return false;
    // For these two tags nothing beyond the tag is consumed and the record keeps the values it
    // had.
    if (tag == kMaterialTag_V3 || tag == kMaterialTag_Old2)
        return true;
    if (tag == kMaterialTag_Old1) {
        float trailing = 0.0f;
        if (!ReadOldBody(stream) || !DtReadI32(stream, blendingMode) || !DtReadFloat(stream, trailing))
            return false;
        // The bit is rebuilt from the trailing float alone, whatever the stored flags said: 1.5
        // leaves it clear, 2.0 sets it.
        flags &= ~kMaterialFlag_OldTrailing;
        if (trailing >= 2.0f)
            flags |= kMaterialFlag_OldTrailing;
        return true;
    }
    // An untagged record starts with its name's length, so the four bytes just taken as a tag are
    // given back before the body is read; this needs a stream that can seek backwards.
    if (tag < kMaterialTag_V4 || tag > kMaterialTag_Current) {
        // No tag at all: the word belongs to an old record's name.
        if (stream.Seek(-4, kSeekCurrent) != kSeekSuccess || !ReadOldBody(stream))
            return false;
        blendingMode = 0;
        return true;
    }
    if (!DtReadString(stream, name) || !DtReadU32(stream, flags) || !DtReadI32(stream, shadingMode) ||
        !DtReadI32(stream, blendingMode) || !ReadColour(stream, ambient) || !ReadColour(stream, diffuse) ||
        !ReadColour(stream, specular) || !ReadColour(stream, emissive))
        return false;
    // The V4 layout stores only four factors; the fifth stays zero and so extraFactor becomes 0.
    float factors[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    if (!DtReadFloats(stream, factors, tag == kMaterialTag_V4 ? 4 : 5))
        return false;
    reservedFactor = factors[0];
    shininess = factors[1];
    opacity = factors[2];
    bumpAmount = factors[3];
    extraFactor = factors[4];
    const bool withFlags = tag == kMaterialTag_Current;
    for (uint32_t i = 0; i < 4; ++i)
        if (!ReadSlot(stream, slots[i], withFlags))
            return false;
    // Retired entries lie between the first four slots and the last two, so a wrong count here
    // would misalign everything after them. V6 has three, V4 and V5 have two, the current layout
    // none.
    const int retired = tag == kMaterialTag_V6 ? 3 : tag <= kMaterialTag_V5 ? 2 : 0;
    if (!SkipSlots(stream, retired))
        return false;
    return ReadSlot(stream, slots[kMaterialSlot_Extra], withFlags) &&
           ReadSlot(stream, slots[kMaterialSlot_Bump], withFlags);
}

bool DtMaterialRecord::ReadOldBody(Stream& stream) {
    float specularLevel = 0.0f;
    float exponent = 0.0f;
    if (!DtReadString(stream, name) || !DtReadI32(stream, shadingMode) || !ReadColour(stream, ambient) ||
        !ReadColour(stream, diffuse) || !ReadColour(stream, specular) || !ReadColour(stream, emissive) ||
        !DtReadFloat(stream, reservedFactor) || !DtReadFloat(stream, specularLevel) ||
        !DtReadFloat(stream, exponent) || !DtReadFloat(stream, opacity))
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (!ReadSlot(stream, slots[i], false))
            return false;
    if (!SkipSlots(stream, 2) || !ReadSlot(stream, slots[kMaterialSlot_Extra], false) || !DtReadU32(stream, flags))
        return false;
    // The old form keeps a separate strength for the specular colour; it is folded in here, as the
    // record has no field for it.
    specular = specular * specularLevel;
    // A zero exponent means no highlight: the colour goes black, and the exponent of 1 gives a
    // shininess of 0.
    if (exponent == 0.0f) {
        specular = {0.0f, 0.0f, 0.0f};
        exponent = 1.0f;
    }
    // Written as a negated comparison so that a NaN exponent also becomes 1.
    if (!(exponent >= 1.0f))
        exponent = 1.0f;
    if (exponent > 4096.0f)
        exponent = 4096.0f;
    // The clamped range 1 to 4096 maps onto 0 to 1, since log2(4096) is 12; an exponent of 64
    // gives 6 / 12 = 0.5.
    shininess = std::log2(exponent) / 12.0f;
    return true;
}

void DtMaterialRecord::Write(Stream& stream) const {
    DtWriteU32(stream, kMaterialTag_Current);
    DtWriteString(stream, name);
    DtWriteU32(stream, flags);
    DtWriteI32(stream, shadingMode);
    DtWriteI32(stream, blendingMode);
    DtWriteFloats(stream, &ambient.x, 3);
    DtWriteFloats(stream, &diffuse.x, 3);
    DtWriteFloats(stream, &specular.x, 3);
    DtWriteFloats(stream, &emissive.x, 3);
    const float factors[5] = {reservedFactor, shininess, opacity, bumpAmount, extraFactor};
    DtWriteFloats(stream, factors, 5);
    // Read takes the Extra slot before the Bump slot, hence 5 before 4; changing this order would
    // swap the two on loading.
    static const uint32_t kOrder[kMaterialSlotCount] = {0, 1, 2, 3, 5, 4};
    for (uint32_t i : kOrder) {
        DtWriteString(stream, slots[i].path);
        DtWriteTextureRef(stream, slots[i].texture);
        DtWriteU32(stream, slots[i].flags);
    }
}

// Checks only the two modes and changes nothing; shading is tested first, so a record with both
// out of range logs just that problem.
bool DtMaterialRecord::Validate() const {
    const char* problem = nullptr;
    if (shadingMode > 4)
        problem = "Invalid shading mode";
    else if (blendingMode > 10)
        problem = "Invalid blending mode";
    else
        return true;
    String line("DtMaterialRecord '");
    line.Append(name);
    line.AppendCString("': ");
    line.AppendCString(problem);
    LogMessage(kLogError, std::move(line));
    return false;
}

// A plain 2.2 power, not the piecewise sRGB curve: 0.5 becomes about 0.22.
float DtGammaToLinear(float c) { return FastPow(c, 2.2f); }

Vec3 DtGammaToLinear(const Vec3& c) { return {DtGammaToLinear(c.x), DtGammaToLinear(c.y), DtGammaToLinear(c.z)}; }

void ResolveMaterialTexturePaths(Array<DtMaterialRecord>& materials, const String& directory) {
    static const uint32_t kSlots[4] = {kMaterialSlot_Diffuse, kMaterialSlot_Specular, kMaterialSlot_Extra,
                                       kMaterialSlot_Bump};
    for (DtMaterialRecord& record : materials) {
        for (uint32_t s : kSlots) {
            DtTextureSlot& slot = record.slots[s];
            if (slot.path.IsEmpty()) {
                // Without a path the slot ends up with no texture, even if Read had found one
                // through the stored reference.
                slot.texture.Reset();
                continue;
            }
            // Separators are changed inside the slot's own path, so a later Write stores the
            // forward slashes too; the resolved path is not kept in the record.
            if (StringView(slot.path).FindChar('\\') != kStringNotFound) {
                char* chars = slot.path.Data();
                for (uint32_t i = 0; i < slot.path.Length(); ++i)
                    if (chars[i] == '\\')
                        chars[i] = '/';
            }
            String resolved;
            if (slot.path[0] == '/') {
                resolved = slot.path;
            } else if (slot.path[0] == '.' && slot.path.Length() > 1 && slot.path[1] == '/') {
                // The dot is dropped and its slash serves as the separator: "./a.png" under "/m"
                // becomes "/m/a.png".
                resolved = directory;
                resolved.Append(slot.path.Substring(1, slot.path.Length() - 1));
            } else {
                resolved = StringView::JoinPath(directory, '/', slot.path);
            }
            slot.texture = DtFindTexture(std::move(resolved));
        }
    }
}

