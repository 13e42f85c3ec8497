// DtImagedata: construction, level tables, accessors and the native ".yt" file.
#include "image/DtImagedata.h"

#include <cstring>

#include "core/HostFile.h"
#include "image/GrFormat.h"

namespace {

// Holds one image as a single byte buffer plus per-level tables of size, offset, row pitch and
// face size, and reads and writes it in a native format. The tables come either from
// BuildLevelTables, which derives them from format and extents, or from a file, in which case
// TablesFit checks them before the pixels are loaded. The state runs from Empty through Header to
// Data; ReadData works only in the Header state. The accessors find pixels through the tables and
// report nothing while the buffer is empty.
const uint64_t kMaxImageBytes = 0xFFFFFFFFull;

// Rounds x up to a multiple of edge, which must not be 0. With edge 4, 5 becomes 8 - 0 = 8 and 8
// becomes 11 - 3 = 8; edge 1 changes nothing.
uint64_t RoundUp(uint64_t x, uint64_t edge) { return (x + edge - 1) - ((x + edge - 1) % edge); }

// Used for extents, where 0 stands for an unused dimension or for a level that has been halved
// away: 5 >> 3 is 0 but the level is still 1 wide.
uint32_t AtLeastOne(uint32_t x) { return x ? x : 1; }

// Bytes of one 4 x 4 block of a block type in this layout (16 where the layout has no density,
// which is what the DXT3 and DXT5 codecs read in every layout).
uint32_t BlockBytes(uint32_t layout, uint32_t type) {
    // A block has 16 pixels, so its size is 16 * 16 / density: 32 pixels per 16 bytes give 8-byte
    // blocks, 16 give 16-byte blocks.
    uint32_t density = CompressedPixelsPer16Bytes(layout, type);
    return density ? 256 / density : 16;
}

// Skips n bytes of a stream, in steps a signed 32-bit seek can take.
void SkipBytes(Stream& stream, uint64_t n) {
    while (n > 0) {
        uint32_t step = n > 0x40000000u ? 0x40000000u : (uint32_t)n;
        if (stream.Seek((int32_t)step, kSeekCurrent) != kSeekSuccess)
            return;
        n -= step;
    }
}

}  // namespace

DtImagedata::DtImagedata() { ClearImage(); }

DtImagedata::~DtImagedata() { ClearImage(); }

StringView DtImagedata::TypeName() const { return "DtImagedata"; }

// Zeroing the tables matters beyond tidiness: BuildLevelTables takes a non-zero level 0 size or
// pitch as given, so leftovers from an earlier image would shape the next one.
void DtImagedata::ClearImage() {
    state = kImageState_Empty;
    data.Reallocate(0);
    dimension = kDimension_None;
    layout = kLayout_None;
    componentType = kType_None;
    width = height = depth = 0;
    levelCount = faceCount = 0;
    gamma = 2.2f;
    std::memset(levelSize, 0, sizeof levelSize);
    std::memset(levelOffset, 0, sizeof levelOffset);
    std::memset(levelRowPitch, 0, sizeof levelRowPitch);
    std::memset(levelFaceSize, 0, sizeof levelFaceSize);
}

void DtImagedata::Clear() { ClearImage(); }

// Returns a new zero-filled image that the caller owns, or null for an unknown dimension or a zero
// extent that the dimension uses. If the level tables cannot be built the result is not null but
// an image with no levels, no data and the Empty state.
DtImagedata* DtImagedata::Create(uint32_t dimension, uint32_t layout, uint32_t componentType, uint32_t levelCount,
                                 uint32_t faceCount, uint32_t width, uint32_t height, uint32_t depth) {
    uint64_t product;
    switch (dimension) {
    case kDimension_1D:
        product = (uint64_t)faceCount * width;
        break;
    case kDimension_2D:
    case kDimension_Cube:
        product = (uint64_t)faceCount * width * height;
        break;
    case kDimension_3D:  // four factors can pass 64 bits: test for zero factor by factor
        product = faceCount && width && height && depth ? 1 : 0;
        break;
    default:
        return nullptr;
    }
    if (product == 0)
        return nullptr;
    DtImagedata* image = new DtImagedata();
    image->dimension = dimension;
    image->layout = layout;
    image->componentType = componentType;
    image->width = width;
    image->height = height;
    image->depth = depth;
    image->gamma = IsSrgbType(componentType) ? 2.2f : 1.0f;
    image->BuildLevelTables(levelCount, faceCount);
    if (image->levelCount != 0) {
        uint32_t n = image->levelCount;
        // Levels lie one after another, so the end of the last one is the buffer size.
        // BuildLevelTables has already kept this sum within 32 bits.
        uint32_t total = image->levelOffset[n - 1] + image->levelSize[n - 1];
        image->data.SetCount(total, false);
        if (total)
            std::memset(image->data.Data(), 0, total);
        image->state = kImageState_Data;
    }
    return image;
}

// Scales the size of level 0 by the ratio of the block-rounded extents, so levelSize[0] must be
// set first. A size that covers several faces gives a result for the same number of faces. For an
// 8 x 8 image of 8-byte blocks, level 0 has 32 bytes and level 2, 2 x 2 rounded to 4 x 4, has 32 *
// 4 * 4 / (8 * 8) = 8.
uint32_t DtImagedata::LevelByteSize(uint32_t level) const {
    const uint64_t e = BlockEdge(componentType);
    const uint64_t w0 = RoundUp(AtLeastOne(width), e), h0 = RoundUp(AtLeastOne(height), e);
    const uint64_t d0 = AtLeastOne(depth);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such levels take extent 0,
    // which then counts as one.
    const uint64_t wi = RoundUp(AtLeastOne(level < 32 ? width >> level : 0), e);
    const uint64_t hi = RoundUp(AtLeastOne(level < 32 ? height >> level : 0), e);
    const uint64_t di = AtLeastOne(level < 32 ? depth >> level : 0);
    uint64_t numerator = levelSize[0], denominator = 1;
    bool overflow = false;
    // The flag stays set after the first overflow. Multiplying everything before the one division
    // keeps the integer result exact.
    auto multiply = [&overflow](uint64_t& x, uint64_t y) { overflow |= __builtin_mul_overflow(x, y, &x); };
    if (dimension == kDimension_3D) {
        multiply(numerator, di);
        multiply(numerator, hi);
        multiply(numerator, wi);
        multiply(denominator, d0);
        multiply(denominator, h0);
        multiply(denominator, w0);
    } else if (dimension == kDimension_1D) {
        multiply(numerator, wi);
        denominator = w0;
    } else {
        multiply(numerator, hi);
        multiply(numerator, wi);
        multiply(denominator, h0);
        multiply(denominator, w0);
    }
    if (!overflow)
        return (uint32_t)(numerator / denominator);
    // Extents beyond 64-bit products: the ratio of the level to level 0, factor by factor.
    long double ratio = (long double)levelSize[0] * ((long double)wi / w0);
    if (dimension != kDimension_1D)
        ratio *= (long double)hi / h0;
    if (dimension == kDimension_3D)
        ratio *= (long double)di / d0;
    return ratio >= (long double)kMaxImageBytes ? 0xFFFFFFFFu : (uint32_t)ratio;
}

// Works on local copies and stores them only when every level fits, so a failure leaves the tables
// as they were and just sets both counts to 0. Level 0 values that are already non-zero are kept,
// and the other levels are derived from them.
bool DtImagedata::BuildLevelTables(uint32_t n, uint32_t f) {
    uint32_t size[kImageMaxLevels], offset[kImageMaxLevels], pitch[kImageMaxLevels], face[kImageMaxLevels];
    std::memcpy(size, levelSize, sizeof size);
    std::memcpy(offset, levelOffset, sizeof offset);
    std::memcpy(pitch, levelRowPitch, sizeof pitch);
    std::memcpy(face, levelFaceSize, sizeof face);
    bool valid = n <= kImageMaxLevels;
    const uint64_t e = BlockEdge(componentType);
    if (valid && size[0] == 0) {
        const int32_t b = PixelByteSize(layout, componentType);
        // Zero height or depth counts as one here, so images with fewer dimensions may leave them
        // 0.
        const uint64_t w = RoundUp(AtLeastOne(width), e), h = RoundUp(AtLeastOne(height), e);
        const uint64_t d = AtLeastOne(depth);
        uint64_t s = 0;
        bool overflow = __builtin_mul_overflow(w, h, &s);
        overflow |= __builtin_mul_overflow(s, d, &s);
        // A pixel size of -1 marks block types, whose size comes from the pixel density instead: 8
        // x 8 pixels at 32 per 16 bytes take 64 * 16 / 32 = 32 bytes. A density of 0 gives size 0,
        // which is refused below.
        if (b != -1) {
            overflow |= __builtin_mul_overflow(s, (uint64_t)(uint32_t)b, &s);
        } else {
            uint32_t p = CompressedPixelsPer16Bytes(layout, componentType);
            overflow |= __builtin_mul_overflow(s, (uint64_t)16, &s);
            s = p ? s / p : 0;
        }
        uint64_t total = s;
        if (f >= 2)
            overflow |= __builtin_mul_overflow(s, (uint64_t)f, &total);
        if (overflow || total > kMaxImageBytes) {
            valid = false;
        } else if (f >= 2) {
            // The face size covers one face and the level size all of them: six 64 x 64 faces of
            // 4-byte pixels give 16384 and 98304.
            face[0] = (uint32_t)s;
            size[0] = (uint32_t)total;
        } else {
            size[0] = (uint32_t)s;
            // In a 3-D image a depth slice plays the part of a face. Other single-face images use
            // 0, as no second face has to be located.
            face[0] = dimension == kDimension_3D && depth != 0 ? (uint32_t)(s / d) : 0;
        }
    }
    if (!valid || size[0] == 0) {
        levelCount = faceCount = 0;
        return false;
    }
    const uint32_t savedSize0 = levelSize[0];
    levelSize[0] = size[0];  // LevelByteSize scales from it
    for (uint32_t i = 1; i < n; ++i) {
        size[i] = LevelByteSize(i);
        // Each level starts where the previous one ends. The sum is made in 64 bits so that the
        // limit test sees the true value before it is narrowed.
        const uint64_t start = (uint64_t)offset[i - 1] + size[i - 1];
        if (start + size[i] > kMaxImageBytes) {
            valid = false;
            break;
        }
        offset[i] = (uint32_t)start;
        if (dimension == kDimension_3D && depth != 0)
            face[i] = size[i] / AtLeastOne(i < 32 ? depth >> i : 0);
        else
            face[i] = f >= 2 ? size[i] / f : 0;
        uint32_t faceBytes = face[i] ? face[i] : size[i];
        // The pitch is per pixel row even for block types: an 8 x 8 level of 8-byte blocks has 32
        // / 8 = 4 bytes per row, and one row of blocks spans four of them. TablesFit relies on the
        // same convention.
        pitch[i] = (uint32_t)(faceBytes / RoundUp(AtLeastOne(i < 32 ? height >> i : 0), e));
    }
    if (!valid || (uint64_t)offset[0] + size[0] > kMaxImageBytes) {
        levelSize[0] = savedSize0;
        levelCount = faceCount = 0;
        return false;
    }
    if (pitch[0] == 0) {
        uint32_t faceBytes = face[0] ? face[0] : size[0];
        pitch[0] = (uint32_t)(faceBytes / RoundUp(AtLeastOne(height), e));
    }
    std::memcpy(levelSize, size, sizeof size);
    std::memcpy(levelOffset, offset, sizeof offset);
    std::memcpy(levelRowPitch, pitch, sizeof pitch);
    std::memcpy(levelFaceSize, face, sizeof face);
    faceCount = f;
    levelCount = n;
    return true;
}

// After ReadHeader alone the levelCount field may be set while this still returns 0, since no
// pixels are there to address.
uint32_t DtImagedata::LevelCount() const { return data.IsEmpty() ? 0 : levelCount; }

uint32_t DtImagedata::FaceCount() const { return data.IsEmpty() ? 0 : faceCount; }

// Halves the width once per level and stops at 1: a width of 5 gives 5, 2, 1, 1. LevelHeight works
// the same way.
uint32_t DtImagedata::LevelWidth(uint32_t level) const {
    if (data.IsEmpty() || level >= levelCount)
        return 0;
    return AtLeastOne(width >> level);
}

uint32_t DtImagedata::LevelHeight(uint32_t level) const {
    if (data.IsEmpty() || level >= levelCount)
        return 0;
    return AtLeastOne(height >> level);
}

uint32_t DtImagedata::LevelRowPitch(uint32_t level) const {
    if (data.IsEmpty() || level >= levelCount)
        return 0;
    return levelRowPitch[level];
}

// For 3-D images this counts depth slices, which halve with each level: depth 8 gives 8, 4, 2, 1.
// Other images have the same number of faces at every level.
uint32_t DtImagedata::LevelFaceCount(uint32_t level) const {
    if (data.IsEmpty() || level >= levelCount)
        return 0;
    if (dimension == kDimension_3D && depth != 0)
        return AtLeastOne(depth >> level);
    return faceCount;
}

// The face argument selects a depth slice in 3-D images. The pointer leads into data, so it is
// valid only until that buffer is reallocated or cleared; a level or face out of range gives null.
const uint8_t* DtImagedata::LevelData(uint32_t level, uint32_t face) const {
    if (data.IsEmpty() || level >= levelCount || face >= LevelFaceCount(level))
        return nullptr;
    return data.Data() + levelOffset[level] + (size_t)face * levelFaceSize[level];
}

// Shares the lookup of the const overload; removing const is legal because this object is not
// const.
uint8_t* DtImagedata::LevelData(uint32_t level, uint32_t face) {
    return const_cast<uint8_t*>(static_cast<const DtImagedata*>(this)->LevelData(level, face));
}

uint32_t DtImagedata::LargestDimension() const {
    switch (dimension) {
    case kDimension_1D:
        return width;
    case kDimension_2D:
    case kDimension_Cube:
        return width > height ? width : height;
    case kDimension_3D: {
        uint32_t m = width > height ? width : height;
        return m > depth ? m : depth;
    }
    default:
        return 0;
    }
}

// There are no layers to choose from here, so only the default pair of -1 is accepted, and only
// between ReadHeader and ReadData.
bool DtImagedata::SelectLayers(int32_t colourLayer, int32_t alphaLayer) {
    return state == kImageState_Header && colourLayer == -1 && alphaLayer == -1;
}

uint32_t DtImagedata::LayerCount() const { return 0; }

const String* DtImagedata::LayerName(uint32_t) const { return nullptr; }

// The Data state alone is not enough: a TGA without image data reaches it with an empty buffer and
// no layout.
bool DtImagedata::IsLoaded() const {
    return state == kImageState_Data && layout > kLayout_None && componentType > kType_None &&
           dimension > kDimension_None && levelCount != 0 && faceCount != 0 && !data.IsEmpty();
}

// ReadData runs only if the header was accepted, and continues at the position where ReadHeader
// left the stream.
bool DtImagedata::Read(SharedRef stream) {
    Stream* s = stream.As<Stream>();
    if (!s)
        return false;
    return ReadHeader(*s) && ReadData(*s);
}

// Checks tables that came from a file against the number of pixel bytes, so that every row of
// every face that the accessors can address lies inside the buffer. An image without levels
// passes.
bool DtImagedata::TablesFit(uint64_t bytes) const {
    if (levelCount > kImageMaxLevels)
        return false;
    const int32_t pixelBytes = PixelByteSize(layout, componentType);
    for (uint32_t i = 0; i < levelCount; ++i) {
        // Levels in order and inside the buffer, so that dropping levels moves only stored bytes.
        if ((uint64_t)levelOffset[i] + levelSize[i] > bytes || (i > 0 && levelOffset[i] < levelOffset[i - 1]))
            return false;
        const uint64_t w = AtLeastOne(i < 32 ? width >> i : 0), h = AtLeastOne(i < 32 ? height >> i : 0);
        const uint64_t pitch = levelRowPitch[i];
        uint64_t need;
        if (pixelBytes == -1) {
            // The pitch is per pixel row, so a row of blocks has 4 * pitch bytes. A 5 x 5 level of
            // 8-byte blocks needs 2 blocks, or 16 bytes, across, hence a pitch of at least 4; two
            // block rows then need 8 * 4 = 32 bytes.
            if ((w + 3) / 4 * BlockBytes(layout, componentType) > 4 * pitch)
                return false;
            need = (h + 3) / 4 * 4 * pitch;
        } else {
            if (w * (uint32_t)pixelBytes > pitch)
                return false;
            need = h * pitch;
        }
        uint64_t faces = dimension == kDimension_3D && depth != 0 ? AtLeastOne(i < 32 ? depth >> i : 0) : faceCount;
        // Faces that overlap would let a few stored bytes stand for any number of pictures, and every
        // later conversion allocates by the pictures.
        if (faces == 0 || (faces > 1 && levelFaceSize[i] < need))
            return false;
        // Faces are evenly spaced, so if the last one ends inside the buffer the earlier ones do
        // too.
        uint64_t lastStart = (uint64_t)levelOffset[i] + (faces - 1) * (uint64_t)levelFaceSize[i];
        if (lastStart + need > bytes)
            return false;
    }
    return true;
}

// A table is a count followed by that many 32-bit values. Entries beyond kImageMaxLevels are
// skipped so that the next table is read from its proper start; with fewer entries the rest of the
// array keeps its values, zero after Clear.
bool DtImagedata::ReadLevelTable(Stream& stream, uint32_t table[kImageMaxLevels]) {
    uint32_t count = 0;
    if (stream.Read(&count, 4, 1, true) != 1)
        return false;
    uint32_t kept = count < kImageMaxLevels ? count : kImageMaxLevels;
    bool complete = kept == 0 || stream.Read(table, 4, kept, true) == kept;
    if (count > kImageMaxLevels)
        SkipBytes(stream, (uint64_t)(count - kImageMaxLevels) * 4);
    return complete;
}

void DtImagedata::WriteLevelTable(Stream& stream, const uint32_t table[kImageMaxLevels]) {
    uint32_t count = kImageMaxLevels;
    stream.Write(&count, 4, 1, true);
    stream.Write(table, 4, kImageMaxLevels, true);
}

// Reads a 32-bit byte count and then that many bytes. On a short read the buffer is already
// resized and may be partly filled, so the caller has to discard it, as ReadData does.
bool DtImagedata::ReadPixelBlock(Stream& stream, Array<uint8_t>& buffer) {
    uint32_t n = 0;
    if (stream.Read(&n, 4, 1, true) != 1)
        return false;
    if (n > stream.GetSize())  // nothing is allocated for bytes that are not there
        return false;
    buffer.SetCount(n, false);
    return n == 0 || stream.Read(buffer.Data(), 1, n, true) == n;
}

bool DtImagedata::ReadHeader(Stream& stream) {
    Clear();
    uint32_t magic = 0;
    stream.Read(&magic, 4, 1, true);
    if (magic != kImageNativeMagic)
        return false;
    // The two block edges are read only to move past them; the code takes the edge from
    // BlockEdge(componentType) instead.
    uint32_t edges[2];
    stream.Read(&layout, 4, 1, true);
    stream.Read(&componentType, 4, 1, true);
    stream.Read(&dimension, 4, 1, true);
    stream.Read(&width, 4, 1, true);
    stream.Read(&height, 4, 1, true);
    stream.Read(&depth, 4, 1, true);
    stream.Read(edges, 4, 2, true);
    stream.Read(&levelCount, 4, 1, true);
    stream.Read(&faceCount, 4, 1, true);
    stream.Read(&gamma, 4, 1, true);
    // The results are not tested here. A table cut short leaves zeros, and ReadData checks the
    // tables against the pixel bytes before it loads them.
    ReadLevelTable(stream, levelSize);
    ReadLevelTable(stream, levelOffset);
    ReadLevelTable(stream, levelRowPitch);
    ReadLevelTable(stream, levelFaceSize);
    // The level count indexes fixed arrays, so it is bounded before any use. Levels without a face
    // would have no pixels to point at.
    if (levelCount > kImageMaxLevels || (levelCount != 0 && faceCount == 0)) {
        Clear();
        return false;
    }
    state = kImageState_Header;
    return true;
}

bool DtImagedata::ReadData(Stream& stream) {
    if (state != kImageState_Header)
        return false;
    uint32_t n = 0;
    // ReadPixelBlock reads this same count again, so this first read has to leave the stream
    // position unchanged. Knowing the count early lets TablesFit refuse bad tables before the
    // buffer is allocated. Pixel bytes that no level describes are refused too.
    if (stream.Read(&n, 4, 1, false) != 1 || (levelCount == 0 && n != 0) || !TablesFit(n)) {
        Clear();
        return false;
    }
    if (!ReadPixelBlock(stream, data)) {
        // Clearing also resets the state, so another attempt has to begin with ReadHeader.
        Clear();
        return false;
    }
    state = kImageState_Data;
    return true;
}

// The order of fields must match ReadHeader and ReadData exactly, as nothing in the format names
// them. An image without pixels is written with a byte count of 0.
void DtImagedata::Write(SharedRef stream) {
    Stream* s = stream.As<Stream>();
    if (!s)
        return;
    const uint32_t edge = BlockEdge(componentType);
    const uint32_t header[12] = {kImageNativeMagic, layout, componentType, dimension, width, height,
                                 depth, edge, edge, levelCount, faceCount, 0};
    // Only 11 of the 12 words are written; gamma follows as a float in the place of the last one.
    s->Write(header, 4, 11, true);
    s->Write(&gamma, 4, 1, true);
    WriteLevelTable(*s, levelSize);
    WriteLevelTable(*s, levelOffset);
    WriteLevelTable(*s, levelRowPitch);
    WriteLevelTable(*s, levelFaceSize);
    uint32_t n = data.Count();
    s->Write(&n, 4, 1, true);
    if (n)
        s->Write(data.Data(), 1, n, true);
}
