// DtImageCel: the CEL reader (the single-picture form and the first frame of the animation form).
#pragma once
#include <cstdint>

#include "image/DtImagedata.h"

// The single-picture header (magic 0x9119 at offset 0).
struct CelHeader {
    uint16_t magic, width, height, xOffset, yOffset;
    uint8_t bitsPerPixel, compression;
    uint32_t imageSize;
};

// The 128-byte animation header (magic 0xAF12 at offset 4).
struct CelAnimationHeader {
    uint32_t fileSize;
    uint16_t magic, frameCount, width, height, depth, flags;
    uint32_t frameDelay;
    uint16_t reserved;
    uint32_t created, creator, updated, updater;
    uint16_t aspectX, aspectY, extensionFlags, keyFrames, totalFrames;
    uint32_t requiredMemory;
    uint16_t maximumRegions, transparentCount;
    uint32_t firstFrameOffset, secondFrameOffset;
};

// Reads a CEL picture into one 2-D level of kLayout_RGB kType_Unorm8Srgb, palette colours spread
// from 6 to 8 bits where the file stores 6-bit components.
class DtImageCel : public DtImagedata {
public:
    DtImageCel();
    ~DtImageCel() override;

    // "DtImageCel".
    StringView TypeName() const override;
    bool ReadHeader(Stream& stream) override;
    bool ReadData(Stream& stream) override;

    bool ReadFileHeader(Stream& stream);
    bool ReadPixels(Stream& stream);

    bool singlePicture;
    CelHeader picture;
    CelAnimationHeader animation;
};
