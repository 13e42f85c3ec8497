// DtImageTga: the TGA reader (colour-mapped, true-colour and grey images, raw or run-length).
#pragma once
#include <cstdint>

#include "image/DtImagedata.h"

// The 18-byte image header and the image ID.
struct TgaHeader {
    uint8_t idLength;
    uint8_t colorMapType;
    uint8_t imageType;
    uint16_t colorMapFirst;
    uint16_t colorMapLength;
    uint8_t colorMapEntryBits;
    uint16_t xOrigin, yOrigin;
    uint16_t width, height;
    uint8_t pixelDepth;
    uint8_t descriptor;
    uint8_t imageId[256];
};

// The version-2 footer: the last 26 bytes of the file.
struct TgaFooter {
    uint32_t extensionOffset;
    uint32_t developerOffset;
    uint8_t signature[18];
};

// Reads a TGA file into one 2-D level whose layout names the stored bytes (BGR, BGRA, L, LA, A),
// colour-mapped images becoming direct ones; rows are mirrored and flipped into top-down, left-to-
// right order. The footer's gamma may turn the sRGB types linear.
class DtImageTga : public DtImagedata {
public:
    DtImageTga();
    ~DtImageTga() override;

    // "DtImageTga".
    StringView TypeName() const override;
    // Image header and footer; false with the reader's message for formats it does not take.
    bool ReadHeader(Stream& stream) override;
    // The pixels after ReadHeader on the same stream, then the orientation transforms.
    bool ReadData(Stream& stream) override;

    bool ReadImageHeader(Stream& stream);
    bool ReadFooter(Stream& stream);
    bool ReadPixels(Stream& stream);
    // Fills count bytes of pixels: raw for image types 1 to 3, run-length decoded for 9 to 11.
    void ReadPixelBytes(uint8_t* destination, uint64_t count, Stream& stream);

    TgaHeader header;
    TgaFooter footer;
};
