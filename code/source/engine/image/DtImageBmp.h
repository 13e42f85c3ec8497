// DtImageBmp: the BMP reader (palette, direct-colour and bit-field images, uncompressed).
#pragma once
#include <cstdint>

#include "image/DtImagedata.h"

struct BmpFileHeader {
    uint16_t type;
    uint32_t fileSize;
    uint16_t reserved1, reserved2;
    uint32_t pixelOffset;
};

// Every field the file's header does not supply reads as 0.
struct BmpInfoHeader {
    uint32_t headerSize;
    int32_t width, height;
    uint16_t planes, bitCount;
    uint32_t compression, imageSize;
    int32_t xResolution, yResolution;
    uint32_t coloursUsed, coloursImportant;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t colourSpaceType;
    int32_t endpoints[9];
    uint32_t redGamma, greenGamma, blueGamma;
};

class DtImageBmp;

// One known bit-field layout: four masks and the layout and type that name the stored pixels.
struct BmpMaskFormat {
    uint32_t red, green, blue, alpha;
    uint32_t layout, componentType;
    // True when the four masks equal the image's; then labels the image with this row's pair.
    bool Matches(DtImageBmp& image) const;
};

extern const BmpMaskFormat kBmpMaskFormats16[21];
extern const BmpMaskFormat kBmpMaskFormats32[13];

// Reads a BMP file into one 2-D level: palettes expanded to blue-green-red bytes, direct and
// bit-field pixels kept as stored and labelled; rows mirrored and flipped into top-down order.
class DtImageBmp : public DtImagedata {
public:
    DtImageBmp();
    ~DtImageBmp() override;

    // "DtImageBmp".
    StringView TypeName() const override;
    // File and info headers; false with the reader's message for files it does not take.
    bool ReadHeader(Stream& stream) override;
    // The pixel rows after ReadHeader, then the orientation transforms.
    bool ReadData(Stream& stream) override;

    bool ReadFileHeader(Stream& stream);
    bool ReadInfoHeader(Stream& stream);
    bool ReadPixels(Stream& stream);

    BmpFileHeader fileHeader;
    BmpInfoHeader infoHeader;
};
