// PSD and PSB reader, data pass: raw and PackBits channel data of the flattened image or the
// selected layers, 8-, 16- and 32-bit samples written straight into their interleaved places.
#include <cstring>

#include "core/TextCursor.h"
#include "image/DtImagePsd.h"
#include "image/GrFormat.h"
#include "image/PsdStreamHelpers.h"

namespace {

// PackBits turns 2 bytes into at most 128: a level far larger than the whole stream could fill is
// not allocated.
const uint64_t kMaxExpansion = 130;

// Counted in samples, not bytes: the stack buffer below takes 4 KiB, 8 KiB or 16 KiB for 8-, 16-
// or 32-bit samples.
const uint32_t kRawBlock = 4096;

// Copies one channel plane into its interleaved places a block at a time. destination already
// points at the channel's slot in pixel 0 and stride is in samples: channel 1 of an RGBA image
// fills indices 1, 5, 9 and so on of the level.
template <typename Sample>
void ReadRawSamples(Stream& stream, Sample* destination, uint32_t count, uint32_t stride) {
    Sample block[kRawBlock];
    uint32_t i = 0;
    while (i < count) {
        const uint32_t want = count - i < kRawBlock ? count - i : kRawBlock;
        const uint32_t got = stream.Read(block, sizeof(Sample), want, true);
        Sample* out = destination + (size_t)i * stride;
        for (uint32_t j = 0; j < got; ++j, out += stride)
            *out = block[j];
        i += got;
        // A short block means the stream has run out, so the loop stops here and the rest of the
        // channel is cleared below.
        if (got < want)
            break;
    }
    for (Sample* out = destination + (size_t)i * stride; i < count; ++i, out += stride)
        *out = 0;
}

// Expands runs byte by byte and builds samples from them, most significant byte first. A run may
// end in the middle of a sample: k and value outlive the run, so the next one completes it.
template <typename Sample>
void DecodePackBits(Stream& stream, Sample* destination, uint32_t byteCount, uint32_t stride) {
    const uint32_t width = sizeof(Sample);
    TextCursor cursor;
    cursor.Open(&stream);
    uint32_t k = 0;  // bytes produced
    uint32_t value = 0;
    // With 16-bit samples, bytes 0x12 and 0x34 make value 0x12 and then 0x1234, which is stored
    // when k is odd. With 8-bit samples the test holds for each byte.
    auto produce = [&](uint8_t b) {
        value = value << 8 | b;
        if (k % width == width - 1) {
            destination[(size_t)(k / width) * stride] = (Sample)value;
            value = 0;
        }
        ++k;
    };
    while (k < byteCount && !cursor.AtEnd()) {
        const uint32_t header = cursor.CurrentByte();
        cursor.Advance();
        if (header < 128) {
            // Headers 0 to 127 announce header + 1 literal bytes. The clamp keeps a run that is
            // too long from writing past the channel; k < byteCount holds here, so the subtraction
            // cannot wrap.
            uint32_t n = header + 1;
            if (n > byteCount - k)
                n = byteCount - k;
            for (; n > 0 && !cursor.AtEnd(); --n) {
                produce(cursor.CurrentByte());
                cursor.Advance();
            }
        } else if (header > 128 && !cursor.AtEnd()) {
            const uint8_t b = cursor.CurrentByte();
            cursor.Advance();
            // Headers 129 to 255 repeat one byte 257 - header times: 255 gives 2 copies, 129 gives
            // 128. Header 128 matches neither branch and is passed over as a no-op.
            uint32_t n = 257 - header;
            if (n > byteCount - k)
                n = byteCount - k;
            for (; n > 0; --n)
                produce(b);
        }
    }
    // Where the stream ended first the rest of the channel is 0 (a started sample keeps its bytes).
    if (k < byteCount) {
        uint32_t j = k / width;
        if (k % width != 0) {
            // Moves the bytes that arrived to the top of the sample. With 32-bit samples and k =
            // 6, sample 1 has two bytes, say 0xABCD, and is stored as 0xABCD0000; clearing then
            // starts at sample 2.
            destination[(size_t)j * stride] = (Sample)(value << (8 * (width - k % width)));
            ++j;
        }
        for (const uint32_t samples = byteCount / width; j < samples; ++j)
            destination[(size_t)j * stride] = 0;
    }
    // The cursor keeps its own position, so the stream is set to it explicitly. ReadFlattened
    // depends on this: each channel's runs start where the previous call stopped.
    PsdSeekTo(stream, cursor.position);
}

// Picks the reader by sample type, so that the templated member functions below can be written
// once for the three widths.
template <typename Sample>
void ReadRaw(Stream& stream, Sample* destination, uint32_t count, uint32_t stride);
template <>
void ReadRaw(Stream& stream, uint8_t* destination, uint32_t count, uint32_t stride) {
    DtImagePsd::ReadRawSamples8(stream, destination, count, stride);
}
template <>
void ReadRaw(Stream& stream, uint16_t* destination, uint32_t count, uint32_t stride) {
    DtImagePsd::ReadRawSamples16(stream, destination, count, stride);
}
template <>
void ReadRaw(Stream& stream, uint32_t* destination, uint32_t count, uint32_t stride) {
    DtImagePsd::ReadRawSamples32(stream, destination, count, stride);
}

// The same dispatch for PackBits, but the length is in bytes: callers multiply their sample count
// by the sample size.
template <typename Sample>
void Unpack(Stream& stream, Sample* destination, uint32_t byteCount, uint32_t stride);
template <>
void Unpack(Stream& stream, uint8_t* destination, uint32_t byteCount, uint32_t stride) {
    DtImagePsd::DecodePackBits8(stream, destination, byteCount, stride);
}
template <>
void Unpack(Stream& stream, uint16_t* destination, uint32_t byteCount, uint32_t stride) {
    DtImagePsd::DecodePackBits16(stream, destination, byteCount, stride);
}
template <>
void Unpack(Stream& stream, uint32_t* destination, uint32_t byteCount, uint32_t stride) {
    DtImagePsd::DecodePackBits32(stream, destination, byteCount, stride);
}

}  // namespace

void DtImagePsd::ReadRawSamples8(Stream& stream, uint8_t* destination, uint32_t count, uint32_t stride) {
    ReadRawSamples(stream, destination, count, stride);
}
void DtImagePsd::ReadRawSamples16(Stream& stream, uint16_t* destination, uint32_t count, uint32_t stride) {
    ReadRawSamples(stream, destination, count, stride);
}
void DtImagePsd::ReadRawSamples32(Stream& stream, uint32_t* destination, uint32_t count, uint32_t stride) {
    ReadRawSamples(stream, destination, count, stride);
}
void DtImagePsd::DecodePackBits8(Stream& stream, uint8_t* destination, uint32_t byteCount, uint32_t stride) {
    DecodePackBits(stream, destination, byteCount, stride);
}
void DtImagePsd::DecodePackBits16(Stream& stream, uint16_t* destination, uint32_t byteCount, uint32_t stride) {
    DecodePackBits(stream, destination, byteCount, stride);
}
void DtImagePsd::DecodePackBits32(Stream& stream, uint32_t* destination, uint32_t byteCount, uint32_t stride) {
    DecodePackBits(stream, destination, byteCount, stride);
}

bool DtImagePsd::PreparePixels(Stream& stream, uint32_t count, uint32_t n, uint32_t sampleBytes) {
    // The channel writers do no bounds checks of their own, so this test is what keeps them inside
    // data. For 5000 RGBA pixels of 16 bits, levelSize[0] must be at least 5000 * 4 * 2 = 40000.
    if ((uint64_t)count * n * sampleBytes > levelSize[0])
        return false;
    const uint64_t streamBytes = (uint64_t)stream.Tell() + stream.GetSize();
    // The constant leaves room for small images in tiny files: at streamBytes = 1000 a level of up
    // to 134096 bytes is accepted.
    if (levelSize[0] > kMaxExpansion * streamBytes + 4096)
        return false;
    data.SetCount(levelSize[0], false);
    // The zero fill gives channels that are never read a defined value. An empty level skips it,
    // since memset needs a valid pointer even for length 0.
    if (levelSize[0])
        std::memset(data.Data(), 0, levelSize[0]);
    return true;
}

template <typename Sample>
bool DtImagePsd::ReadFlattened(Stream& stream) {
    const uint32_t sampleBytes = sizeof(Sample);
    const uint32_t n = LayoutChannelCount(layout);
    // Formed in 64 bits so that a product past 32 bits is refused rather than wrapped to a small
    // count.
    const uint64_t count = (uint64_t)width * height;
    if (count > 0xFFFFFFFFull || !PreparePixels(stream, (uint32_t)count, n, sampleBytes))
        return false;
    const uint16_t compression = PsdRead16(stream);
    if (compression != 0 && compression != 1) {
        PsdLogError("DtImagePsd: Unsupported compression.");
        return false;
    }
    // Channels past the file's own count are not read and stay 0.
    const uint32_t channels = n < fileChannels ? n : fileChannels;
    if (count == 0 || channels == 0)
        return true;
    Sample* first = reinterpret_cast<Sample*>(data.Data());
    // The file stores whole channel planes one after the other. Starting plane i at first + i with
    // a stride of n interleaves them without a temporary copy.
    if (compression == 0) {
        for (uint32_t i = 0; i < channels; ++i)
            ReadRaw(stream, first + i, (uint32_t)count, n);
    } else {
        // The row byte counts are skipped: every channel's rows are one run sequence.
        PsdSkip(stream, (uint64_t)fileChannels * fileHeight * (fileVersion == 2 ? 4 : 2));
        // The table just skipped covers all channels of the file, including those not decoded: 5
        // channels of 100 rows take 1000 bytes, or 2000 in version 2. The byte count passed below
        // fits in 32 bits because PreparePixels has checked the product for all n channels.
        for (uint32_t i = 0; i < channels; ++i)
            Unpack(stream, first + i, (uint32_t)count * sampleBytes, n);
    }
    return true;
}

template <typename Sample>
bool DtImagePsd::ReadLayerChannel(Stream& stream, const PsdChannelInfo& channel, Sample* first, uint32_t stride) {
    if (channel.compression != 0 && channel.compression != 1) {
        PsdLogError("DtImagePsd: Unsupported compression.");
        return false;
    }
    const uint32_t count = width * height;  // fits: the level holds count pixels
    if (count == 0)
        return true;
    // The position was noted by the header pass, so channels can be read in whatever order the
    // caller asks, from either layer.
    PsdSeekTo(stream, channel.dataPosition);
    if (channel.compression == 0) {
        ReadRaw(stream, first, count, stride);
    } else {
        // Unlike in the flattened image, the row table here belongs to this one channel: 2 bytes
        // per row, or 4 in version 2.
        PsdSkip(stream, (uint64_t)height * (fileVersion == 2 ? 4 : 2));
        Unpack(stream, first, count * (uint32_t)sizeof(Sample), stride);
    }
    return true;
}

template <typename Sample>
bool DtImagePsd::ReadLayerPixels(Stream& stream) {
    if (colorLayer < 0 || (uint32_t)colorLayer >= layers.Count() || alphaLayer >= (int32_t)layers.Count())
        return false;
    // The layout may have changed since the layers were chosen: test again before writing.
    if (!LayerReadable((uint32_t)colorLayer) || (alphaLayer >= 0 && !LayerReadable((uint32_t)alphaLayer)))
        return false;
    const PsdLayerRecord& colour = layers[colorLayer];
    // From here on the image takes the layer's size, which ReadLayerChannel relies on. The
    // unsigned difference is right for negative edges too: left -10 and right 20 give 30.
    width = (uint32_t)colour.right - (uint32_t)colour.left;
    height = (uint32_t)colour.bottom - (uint32_t)colour.top;
    levelCount = 1;
    faceCount = 1;
    // LayerReadable has formed the same pitch and size in 64 bits and refused those past 32 bits.
    levelRowPitch[0] = (uint32_t)PixelByteSize(layout, componentType) * width;
    levelSize[0] = levelRowPitch[0] * height;
    const uint32_t n = LayoutChannelCount(layout);
    const uint32_t count = width * height;
    if (!PreparePixels(stream, count, n, sizeof(Sample)))
        return false;
    Sample* first = reinterpret_cast<Sample*>(data.Data());
    // Channels are matched by id, not by their place in the record. If an id occurs twice, the
    // later one overwrites the earlier.
    for (uint32_t c = 0; c < colour.channelCount; ++c) {
        const PsdChannelInfo& channel = colour.channels[c];
        uint32_t target;
        if (channel.channelId == 0)
            target = colorMode == 1 ? kChannel_L : kChannel_R;
        else if (channel.channelId == 1)
            target = kChannel_G;
        else if (channel.channelId == 2)
            target = kChannel_B;
        else if (channel.channelId == -1 && alphaLayer == colorLayer)
            target = kChannel_A;
        else
            continue;
        // A target without a place in the layout is skipped; an offset of n or more would land in
        // the next pixel.
        const int32_t p = LayoutChannelPosition(target, layout);
        if (p < 0 || (uint32_t)p >= n)
            continue;
        // An empty level may have no storage, so no offset is added to its pointer.
        if (!ReadLayerChannel(stream, channel, count ? first + p : first, n))
            return false;
    }
    if (LayoutHasAlpha(layout)) {
        // Alpha is channel 0 of the alpha layer (or of the colour layer), replacing what the colour
        // pass put there.
        const PsdLayerRecord& source = alphaLayer == -1 ? colour : layers[alphaLayer];
        // The alpha channel is decoded with the colour layer's width and height, which is why
        // SelectLayers demands layers of equal size.
        const int32_t p = LayoutChannelPosition(kChannel_A, layout);
        for (uint32_t c = 0; p >= 0 && (uint32_t)p < n && c < source.channelCount; ++c) {
            if (source.channels[c].channelId != 0)
                continue;
            if (!ReadLayerChannel(stream, source.channels[c], count ? first + p : first, n))
                return false;
        }
    }
    return true;
}

// These named members instantiate the private templates for each width. 32-bit float samples
// travel as uint32_t bit patterns, as nothing here does arithmetic on them.
bool DtImagePsd::ReadFlattened8(Stream& stream) { return ReadFlattened<uint8_t>(stream); }
bool DtImagePsd::ReadFlattened16(Stream& stream) { return ReadFlattened<uint16_t>(stream); }
bool DtImagePsd::ReadFlattened32(Stream& stream) { return ReadFlattened<uint32_t>(stream); }
bool DtImagePsd::ReadLayerPixels8(Stream& stream) { return ReadLayerPixels<uint8_t>(stream); }
bool DtImagePsd::ReadLayerPixels16(Stream& stream) { return ReadLayerPixels<uint16_t>(stream); }
bool DtImagePsd::ReadLayerPixels32(Stream& stream) { return ReadLayerPixels<uint32_t>(stream); }

bool DtImagePsd::ReadData(Stream& stream) {
    // Pixels can be read once per header pass: success moves the state on, so a second call is
    // refused until ReadHeader runs again.
    if (state != kImageState_Header || dimension != kDimension_2D)
        return false;
    bool ok;
    // The sample width follows componentType, not fileDepth, so it agrees with the pixel size used
    // for the level.
    if (componentType == kType_Float) {
        ok = colorLayer == -1 ? ReadFlattened32(stream) : ReadLayerPixels32(stream);
    } else if (componentType == kType_Unorm8Srgb) {
        ok = colorLayer == -1 ? ReadFlattened8(stream) : ReadLayerPixels8(stream);
    } else if (componentType == kType_Unorm16) {
        ok = colorLayer == -1 ? ReadFlattened16(stream) : ReadLayerPixels16(stream);
    } else {
        PsdLogError("DtImagePsd: Unsupported bit depth.");
        return false;
    }
    if (!ok)
        return false;
    state = kImageState_Data;
    return true;
}
