// DtImagePsd: the PSD and PSB reader (grayscale and RGB documents, 8, 16 and 32 bits) with layer access.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/String.h"
#include "core/WString.h"
#include "image/DtImagedata.h"

// Where one channel of a layer lies in the file.
struct PsdChannelInfo {
    int16_t channelId;      // 0, 1, 2 colour channels, -1 transparency; others unused
    uint32_t length;        // channel data bytes, the compression code included
    uint32_t dataPosition;  // absolute position just behind the compression code
    uint16_t compression;   // 0 raw, 1 PackBits; other values refused when the channel is read
};

// What a layer would be as an image of its own: its name and the image's format at the layer's size.
struct DtImageLayerInfo {
    String name;
    uint32_t layout = 0;
    uint32_t componentType = 0;
    uint32_t dimension = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t levelCount = 0;
    uint32_t faceCount = 0;
};

// One layer record as read, with the positions of its channel data.
struct PsdLayerRecord {
    PsdLayerRecord();

    int32_t top, left, bottom, right;
    uint16_t channelCount;  // 0 to 7
    PsdChannelInfo channels[8];
    uint32_t blendSignature, blendKey;
    uint8_t opacity, clipping, flags, filler;
    String name;          // the stored name bytes
    WString unicodeName;  // the "luni" name; empty without one
    DtImageLayerInfo info;
};

// Reads a layered document: ReadHeader parses every section up to the image data and keeps one
// record per layer; between the passes the caller may choose a layer (and an alpha layer of the
// same size) with SelectLayers; ReadData then delivers that layer at its own size, or by default
// the flattened image the file stores. Layers are never composited. One 2-D level of kLayout_L,
// LA, RGB or RGBA in kType_Unorm8Srgb, kType_Unorm16 or kType_Float.
class DtImagePsd : public DtImagedata {
public:
    DtImagePsd();
    ~DtImagePsd() override;

    // "DtImagePsd".
    StringView TypeName() const override;
    // Parses the file up to its image data section and leaves the stream there; the layer list is
    // then available. Every section end is checked against its enclosing section and the stream.
    bool ReadHeader(Stream& stream) override;
    // The flattened image or the selected layers, only in the header state, on the same stream.
    bool ReadData(Stream& stream) override;
    // (-1, -1) the flattened image; (c, -1) layer c; (c, a) layer c with alpha from channel 0 of
    // layer a, which must have c's size and needs a layout with alpha. False keeps the old choice.
    bool SelectLayers(int32_t colourLayer, int32_t alphaLayer) override;
    // The number of layer records in the header state, else 0.
    uint32_t LayerCount() const override;
    // The name of layer index in the header state, else null; valid until the next ReadHeader.
    const String* LayerName(uint32_t index) const override;

    // Each reads count samples from the stream's position and stores sample i at index i x stride
    // of destination, in host order; samples a short stream does not deliver are set to 0.
    static void ReadRawSamples8(Stream& stream, uint8_t* destination, uint32_t count, uint32_t stride);
    static void ReadRawSamples16(Stream& stream, uint16_t* destination, uint32_t count, uint32_t stride);
    static void ReadRawSamples32(Stream& stream, uint32_t* destination, uint32_t count, uint32_t stride);
    // Each decodes byteCount bytes of PackBits data (byteCount a multiple of the sample width) into
    // samples at index k x stride, most significant byte first, leaving the stream just behind the
    // last byte taken; where the stream ends first, the rest of the samples are set to 0.
    static void DecodePackBits8(Stream& stream, uint8_t* destination, uint32_t byteCount, uint32_t stride);
    static void DecodePackBits16(Stream& stream, uint16_t* destination, uint32_t byteCount, uint32_t stride);
    static void DecodePackBits32(Stream& stream, uint32_t* destination, uint32_t byteCount, uint32_t stride);
    // The flattened image, the stream at the image data section; one sample width each.
    bool ReadFlattened8(Stream& stream);
    bool ReadFlattened16(Stream& stream);
    bool ReadFlattened32(Stream& stream);
    // The selected colour layer (and alpha); one sample width each.
    bool ReadLayerPixels8(Stream& stream);
    bool ReadLayerPixels16(Stream& stream);
    bool ReadLayerPixels32(Stream& stream);

    uint32_t fileSignature;
    uint16_t fileVersion;
    uint16_t fileChannels;
    uint32_t fileHeight;
    uint32_t fileWidth;
    uint16_t fileDepth;
    uint16_t colorMode;
    bool mergedTransparency;  // the file's layer count was negative
    Array<PsdLayerRecord> layers;
    int32_t colorLayer;  // -1: the flattened image
    int32_t alphaLayer;  // -1: none

private:
    template <typename Sample>
    bool ReadFlattened(Stream& stream);
    template <typename Sample>
    bool ReadLayerPixels(Stream& stream);
    template <typename Sample>
    bool ReadLayerChannel(Stream& stream, const PsdChannelInfo& channel, Sample* first, uint32_t stride);
    // The header pass proper; ReadHeader sets the state on success.
    bool ParseFile(Stream& stream);
    // Sizes data to levelSize[0] bytes, zero-filled; false (nothing allocated) when the level
    // cannot hold count samples of n channels or is far larger than the stream could fill.
    bool PreparePixels(Stream& stream, uint32_t count, uint32_t n, uint32_t sampleBytes);
    // True when the layer's rectangle is ordered and its pixels fit in 32 bits (else logged).
    bool LayerReadable(uint32_t index) const;
};
