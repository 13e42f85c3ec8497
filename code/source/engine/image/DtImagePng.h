// DtImagePng: the PNG reader (non-interlaced files), its chunk parser and its pixel kernels.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/TextCursor.h"
#include "image/DtImagedata.h"

// One palette entry: PLTE sets red, green, blue and alpha 255; tRNS overwrites leading alphas.
struct PngPaletteEntry {
    uint8_t red, green, blue, alpha;
};

// Reads a PNG file in two passes: ReadHeader scans the chunks up to the first IDAT (IHDR, PLTE of
// indexed images, gAMA, sRGB, tRNS; every other chunk skipped unread, CRCs never read) and leaves
// the stream at that IDAT; ReadData gathers the first run of IDAT chunks, inflates it, undoes the
// row filters straight into the level and widens the samples in place. The result is one 2-D level
// of kLayout_L, LA, RGB or RGBA in kType_Unorm8Srgb, kType_Unorm8 or kType_Unorm16.
class DtImagePng : public DtImagedata {
public:
    DtImagePng();
    ~DtImagePng() override;

    // "DtImagePng".
    StringView TypeName() const override;
    // The container's Clear, then every reader field to 0; the palette's storage is freed.
    void Clear() override;
    // The header pass; false with "DtImagePng: Unsupported bit depth." or "DtImagePng: Unsupported
    // color type." for those, silently for interlaced files and sizes beyond 32 bits.
    bool ReadHeader(Stream& stream) override;
    // The data pass, only after ReadHeader, on the same stream; false (no message) for missing or
    // cut-short image data, a bad zlib header, a wrong inflated size or an unknown row filter.
    bool ReadData(Stream& stream) override;

    uint32_t ihdrWidth;
    uint32_t ihdrHeight;
    uint8_t bitDepth;
    uint8_t colorType;
    uint8_t compressionMethod;
    uint8_t filterMethod;
    uint8_t interlaceMethod;
    float gamaValue;  // gAMA / 100000; 0 without one
    bool srgbSeen;
    Array<PngPaletteEntry> palette;
    bool hasTrns;
    uint16_t trnsGrey;
    uint16_t trnsRed, trnsGreen, trnsBlue;

private:
    void ClearPng();
    bool LoadHeader(Stream& stream);
    bool LoadImageData(Stream& stream);
};

// The state of one pass: the image being filled, the cursor over the stream, the gathered IDAT
// bytes. Chunk readers put the cursor back when they refuse a chunk.
class PngChunkParser {
public:
    PngChunkParser(DtImagePng* image, Stream* stream);

    bool ReadIhdrChunk();
    bool ReadPlteChunk();
    bool ReadGamaChunk();
    bool ReadSrgbChunk();
    bool ReadTrnsChunk();
    bool ReadIdatChunk();
    // Whether the next chunk is an IDAT or an IEND; the cursor does not move.
    bool PeekIdat();
    bool PeekIend();

    bool MatchSignatureHead();
    bool MatchSignatureTail();
    bool MatchIhdr();
    bool MatchPlte();
    bool MatchGama();
    bool MatchSrgb();
    bool MatchTrns();
    bool MatchIdat();
    bool MatchIend();

    bool ParseIhdr(uint32_t length);
    bool ParsePlte(uint32_t length);
    bool ParseGama(uint32_t length);
    bool ParseSrgb(uint32_t length);
    bool ParseTrns(uint32_t length);
    // Appends the bytes that actually arrive; a chunk cut short by the end of the stream is noted.
    bool AppendIdat(uint32_t length);

    bool ScanToPlte();
    bool ScanToIdatAfterPlte();
    bool ScanToIdat();
    bool ScanToIend();
    // The header pass's scan from offset 0; leaves the stream at the cursor.
    bool ScanHeader();
    // The data pass's scan from the stream's position.
    bool ScanImageData();

    DtImagePng* image;
    Stream* stream;
    TextCursor cursor;
    Array<uint8_t> idatData;
    bool idatShort = false;  // an IDAT chunk ended with the stream

private:
    typedef bool (PngChunkParser::*Matcher)();
    typedef bool (PngChunkParser::*Parser)(uint32_t length);
    bool MatchBytes(const char* bytes);
    bool ReadChunk(Matcher match, Parser parse);
    bool PeekChunk(Matcher match);
    bool Scan(Matcher target, bool targetConsumes, const Matcher* readers, uint32_t readerCount);
};

// Pixel kernels: (first byte of row 0, pixels per row, rows, row pitch[, palette or key]); each row
// is widened in place from its last pixel to its first.
void PngExpandGrey1(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch);
void PngExpandGrey2(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch);
void PngExpandGrey4(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch);
void PngExpandPalette1Rgb(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette2Rgb(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette4Rgb(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette8Rgb(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette1Rgba(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette2Rgba(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette4Rgba(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
void PngExpandPalette8Rgba(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette);
// Every 16-bit word of each row (rowPitch / 2 of them) from big-endian to host order.
void PngSwapSamples16(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch);
// Colour-key alpha: 0 where the pixel equals the key, the maximum elsewhere.
void PngKeyAlphaGrey8(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, uint8_t key);
void PngKeyAlphaRgb8(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const uint8_t key[3]);
void PngKeyAlphaGrey16(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, uint16_t key);
void PngKeyAlphaRgb16(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const uint16_t key[3]);
// Undoes the five row filters of `height` rows of rowBytes + 1 filtered bytes into rows rowPitch
// apart, with a filter stride of `stride` bytes; false at the first unknown filter type. The
// filtered rows may share the buffer when each lies at or after its output row's start and no
// output row reaches the filtered rows after its own.
bool PngUnfilterRows(uint8_t* pixels, const uint8_t* filtered, uint32_t rowBytes, uint32_t height, uint32_t rowPitch,
                     uint32_t stride);
