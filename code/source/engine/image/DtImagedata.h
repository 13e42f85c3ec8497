// DtImagedata: the one in-memory picture (all mip levels and faces in one byte buffer described by
// four 16-entry level tables), read and written as the native ".yt" image file.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/Stream.h"
#include "core/String.h"

enum ImageState : uint32_t {
    kImageState_Empty = 0,
    kImageState_Header = 1,
    kImageState_Data = 2,
};

const uint32_t kImageMaxLevels = 16;
// First word of a native image file: low byte the format version 1.
const uint32_t kImageNativeMagic = 0xD714A601u;
// Pixels of one face of level 0 beyond which Convert refuses pixel data: its two whole-face float
// buffers take up to 32 bytes a pixel, 512 MiB at this bound (a 4096 x 4096 picture).
const uint64_t kImageConvertMaxPixels = 16u << 20;

// Face j of level i begins at byte levelOffset[i] + j x levelFaceSize[i] of data; levels follow
// each other without gaps, largest first. Readers fill an image in two passes (ReadHeader, then
// ReadData); Create, Convert and the transforms work on the buffer in place. All sizes are 32-bit:
// tables that would describe more than 4 GiB - 1 bytes are refused. One thread at a time.
class DtImagedata : public DataObj {
public:
    // Empty: dimension, layout and type none, zero extents and counts, gamma 2.2, no data.
    DtImagedata();
    ~DtImagedata() override;

    // "DtImagedata".
    StringView TypeName() const override;
    // Back to the empty state of a new object; frees the pixel buffer.
    void Clear() override;
    // ReadHeader, then ReadData; true only when both succeed. False for a null stream.
    bool Read(SharedRef stream) override;
    // Writes the native file from the current fields, tables and bytes, whatever the state.
    void Write(SharedRef stream) override;

    // The native header: false (image left empty) for another magic or for counts the tables
    // cannot hold; the tables are taken as stored.
    virtual bool ReadHeader(Stream& stream);
    // The native pixel block, only in the header state: false, image left empty, when the stored
    // byte count is more than the stream still holds or the tables address bytes beyond it.
    virtual bool ReadData(Stream& stream);
    // Chooses layers of a layered file between the two passes; a plain image accepts (-1, -1) only.
    virtual bool SelectLayers(int32_t colourLayer, int32_t alphaLayer);
    // Layers of a layered file: none here.
    virtual uint32_t LayerCount() const;
    virtual const String* LayerName(uint32_t index) const;
    // True with pixel data, known labels, levels, faces and bytes.
    virtual bool IsLoaded() const;

    // An empty image object (reference count 0) of the class that reads the stream's leading
    // bytes (native, PNG, DDS, PSD/PSB, BMP, CEL, TGA, tested in that order), or null for a null
    // stream or unknown bytes. Bytes the stream does not hold decide no test. The stream is not
    // moved; the reference passed in is consumed.
    static DtImagedata* CreateFromStream(SharedRef stream);
    // A new image (reference count 0) with zero-filled storage for its levels; null for an unknown
    // dimension or an empty extent; an empty object when the pair has no size or the tables fail.
    static DtImagedata* Create(uint32_t dimension, uint32_t layout, uint32_t componentType, uint32_t levelCount,
                               uint32_t faceCount, uint32_t width, uint32_t height, uint32_t depth);
    // Fills the tables of n levels of f faces from level 0 (computed unless levelSize[0] is set);
    // false, counts 0, when level 0 has no size, n is above 16 or the image passes 4 GiB - 1 bytes.
    bool BuildLevelTables(uint32_t n, uint32_t f);
    // Bytes of level i with all its faces, scaled from levelSize[0].
    uint32_t LevelByteSize(uint32_t level) const;

    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    uint32_t Depth() const { return depth; }
    uint32_t Layout() const { return layout; }
    uint32_t ComponentType() const { return componentType; }
    uint32_t Dimension() const { return dimension; }
    uint32_t State() const { return state; }
    float Gamma() const { return gamma; }
    // The accessors below answer 0 (null) without pixel bytes or for a level past levelCount.
    uint32_t LevelCount() const;
    uint32_t FaceCount() const;
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    uint32_t LevelRowPitch(uint32_t level) const;
    // Slices of a 3-D level, else the face count.
    uint32_t LevelFaceCount(uint32_t level) const;
    uint8_t* LevelData(uint32_t level, uint32_t face);
    const uint8_t* LevelData(uint32_t level, uint32_t face) const;
    // The largest extent the dimension uses; 0 for an unknown dimension.
    uint32_t LargestDimension() const;

    // Decodes every level and face to floats and encodes them in the new pair; without pixel data
    // only relabels and rebuilds the tables. The depth counts for 3-D images only. A picture with
    // a side of 0 converts to nothing: relabelled, with empty tables and no bytes. False, image
    // unchanged, for pairs without a codec, targets without a size, faces of more than
    // kImageConvertMaxPixels pixels and header-only conversions to or from a block type.
    bool Convert(uint32_t newLayout, uint32_t newComponentType);
    // True when a conversion with pixel data would take the faces of this image's extents.
    bool ConvertFits() const;
    // True when a side the dimension uses is 0 (a 1-D image's height does not count).
    bool HasNoPixel() const;
    // Relabels the bytes; the width follows the pixel size. False when exactly one pair is a block
    // type, the new pixel size is 0, or a level's row does not divide into whole new pixels.
    bool Reinterpret(uint32_t newLayout, uint32_t newComponentType);

    // Gives every face a chain of floor(log2(largest extent)) + 1 levels (at most 16, at most
    // maxLevels unless 0) filled from level 0: mode 1 box, 2 minimum, 3 maximum, 4 weighted 4-tap
    // and sharpened; other modes, and layouts without pipelines, leave added bytes 0xFF. 3-D and
    // block-compressed images, and images whose buffers cannot be had, are left unchanged.
    void GenerateMipmaps(int32_t mode, uint32_t maxLevels);
    // Removes the first n levels (all of them: the image becomes empty).
    void DropLevels(uint32_t n);
    // Reverses the pixels of every row (pixel sizes 1-4, 6, 8, 12, 16; others unchanged).
    void MirrorHorizontally();
    // Reverses the rows of every face of every level; block types unchanged.
    void FlipVertically();
    // Multiplies colour by alpha (RGBA, BGRA, LA layouts of the half, float and normalised 8/16-bit
    // types); every other image unchanged.
    void PremultiplyAlpha();

    // One counted table: reads the count k and min(k, 16) entries (the rest stay 0), skipping any
    // entries past 16. False when the stream ends early.
    static bool ReadLevelTable(Stream& stream, uint32_t table[kImageMaxLevels]);
    // Writes the count 16 and the 16 entries.
    static void WriteLevelTable(Stream& stream, const uint32_t table[kImageMaxLevels]);
    // Reads N and then N bytes into buffer; false without allocating when the stream holds fewer.
    static bool ReadPixelBlock(Stream& stream, Array<uint8_t>& buffer);

    // Fields in declared order; readers fill them through ReadHeader and ReadData.
    uint32_t dimension;
    uint32_t layout;
    uint32_t componentType;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t levelCount;
    uint32_t faceCount;
    uint32_t state;
    float gamma;
    uint32_t levelSize[kImageMaxLevels];
    uint32_t levelOffset[kImageMaxLevels];
    uint32_t levelRowPitch[kImageMaxLevels];
    uint32_t levelFaceSize[kImageMaxLevels];
    Array<uint8_t> data;

protected:
    // Resets the fields without touching the virtual Clear of a subclass.
    void ClearImage();
    // True when every level and every face of it, as the accessors address them, lie inside `bytes`
    // bytes, levels in ascending order.
    bool TablesFit(uint64_t bytes) const;
};

// Three-component pixel mirror kernels: reverse the order of w pixels of 8-, 16- or 32-bit components.
void ReverseRow3x8(uint8_t* row, uint32_t w);
void ReverseRow3x16(uint8_t* row, uint32_t w);
void ReverseRow3x32(uint8_t* row, uint32_t w);

// Premultiply kernels (first row, pixels per row, rows, row pitch): colour times alpha in place.
void PremultiplyRowsHalfRgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsHalfLA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsFloatRgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsFloatLA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsSnorm8Rgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsSnorm8LA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsSnorm16Rgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsSnorm16LA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsUnorm8Rgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsUnorm8LA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsUnorm8SrgbRgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsUnorm8SrgbLA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsUnorm16Rgba(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
void PremultiplyRowsUnorm16LA(uint8_t* row, uint32_t w, uint32_t h, uint32_t pitch);
