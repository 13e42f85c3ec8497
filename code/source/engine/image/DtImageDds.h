// DtImageDds: the DDS reader (with or without the DX10 header) and its three format tables.
#pragma once
#include <cstdint>

#include "image/DtImagedata.h"

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return (uint32_t)(uint8_t)a | (uint32_t)(uint8_t)b << 8 | (uint32_t)(uint8_t)c << 16 | (uint32_t)(uint8_t)d << 24;
}

struct DdsFourCCFormat {
    uint32_t fourCC, layout, componentType;
};
struct DdsDxgiFormat {
    uint32_t dxgi, layout, componentType;
};
// A legacy pixel format: flags, bit count and the four masks must all equal the file's.
struct DdsLegacyFormat {
    uint32_t flags, bits, red, green, blue, alpha, layout, componentType;
};

extern const DdsFourCCFormat kDdsFourCCFormats[19];
extern const DdsDxgiFormat kDdsDxgiFormats[71];
extern const DdsLegacyFormat kDdsLegacyFormats[30];

// Reads a DDS file: dimension, faces, extents and levels from the header, the pixel format through
// the FourCC, DXGI and legacy tables, then every face's levels straight into the buffer, unconverted.
class DtImageDds : public DtImagedata {
public:
    DtImageDds();
    ~DtImageDds() override;

    // "DtImageDds".
    StringView TypeName() const override;
    // False with the reader's message for files it refuses (silently when no level-0 size results).
    bool ReadHeader(Stream& stream) override;
    // The pixel data after ReadHeader; false without allocating when the stream holds too little.
    bool ReadData(Stream& stream) override;

    bool ReadFileHeader(Stream& stream);
    bool ReadDimensions();
    bool ReadPixelFormat();

    // The header words from file offset 4 to 127 (header[0] is the header size).
    uint32_t header[31];
    // DXGI format, resource dimension, misc flag, array size, second misc flags.
    uint32_t dx10[5];
    bool hasDx10;
};
