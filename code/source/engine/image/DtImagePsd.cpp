// PSD and PSB reader, header pass: file header, skipped sections, layer records, tagged blocks and the
// layer list with its selection.
#include "image/DtImagePsd.h"

#include <cstring>

#include "core/HostFile.h"
#include "core/Log.h"
#include "image/GrFormat.h"
#include "image/PsdStreamHelpers.h"

namespace {

const uint32_t kSignature8BPS = 0x38425053u;
const uint32_t kSignature8BIM = 0x3842494Du;
const uint32_t kSignature8B64 = 0x38423634u;
const uint32_t kKeyLuni = 0x6C756E69u;

// The smallest layer record: rectangle, channel count 0, blend signature and key, four bytes of
// opacity to filler and an extra data length of 0.
const uint64_t kMinimumRecordBytes = 34;

// Keys whose tagged block length has 8 bytes in a large document.
const char kLongKeys[13][5] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                               "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};

bool IsLongKey(uint32_t key) {
    for (const char* k : kLongKeys) {
        const uint32_t code = (uint32_t)(uint8_t)k[0] << 24 | (uint32_t)(uint8_t)k[1] << 16 |
                              (uint32_t)(uint8_t)k[2] << 8 | (uint8_t)k[3];
        if (code == key)
            return true;
    }
    return false;
}

// The state of one header pass. Every end is formed in 64 bits and must lie inside the section
// that encloses it (the outermost being the stream): a 32-bit end could wrap around and send the
// reader backwards or past the data it was given.
struct PsdHeaderParser {
    DtImagePsd& image;
    Stream& stream;
    uint64_t streamEnd;

    bool Large() const { return image.fileVersion == 2; }

    // A section or channel length: 8 bytes in a large document (below 2^32, else the message), else 4.
    bool ReadLength(const char* tooBig, uint64_t& length) {
        if (!Large()) {
            length = PsdRead32(stream);
            return true;
        }
        length = PsdRead64(stream);
        if (length > 0xFFFFFFFFull) {
            PsdLogError(tooBig);
            return false;
        }
        return true;
    }

    // A 4-byte length and that many bytes, skipped; false when they end past limit.
    bool SkipCounted(uint64_t limit) {
        const uint64_t length = PsdRead32(stream);
        const uint64_t end = (uint64_t)stream.Tell() + length;
        if (end > limit)
            return false;
        PsdSeekTo(stream, end);
        return true;
    }

    bool TaggedBlock(PsdLayerRecord* record, uint64_t limit) {
        const uint32_t signature = PsdRead32(stream);
        if (signature != kSignature8BIM && signature != kSignature8B64)
            return false;
        const uint32_t key = PsdRead32(stream);
        uint64_t length = 0;
        if (Large() && IsLongKey(key)) {
            length = PsdRead64(stream);
            if (length > 0xFFFFFFFFull) {
                PsdLogError("DtImagePsd: Layer data is too big.");
                return false;
            }
        } else {
            length = PsdRead32(stream);
        }
        const uint64_t dataStart = stream.Tell();
        const uint64_t end = dataStart + length;
        if (end > limit)
            return false;
        if (key == kKeyLuni && record) {
            // The character count is taken no further than the block holds.
            uint32_t count = 0;
            if (length >= 4) {
                count = PsdRead32(stream);
                const uint64_t room = (length - 4) / 2;
                if (count > room)
                    count = (uint32_t)room;
            }
            record->unicodeName.Resize(0);
            record->unicodeName.AppendFromStream(stream, count);
        }
        PsdSeekTo(stream, end);
        return true;
    }

    bool LayerRecord(PsdLayerRecord& r, uint64_t limit) {
        r.top = (int32_t)PsdRead32(stream);
        r.left = (int32_t)PsdRead32(stream);
        r.bottom = (int32_t)PsdRead32(stream);
        r.right = (int32_t)PsdRead32(stream);
        r.channelCount = PsdRead16(stream);
        if (r.channelCount >= 8) {
            PsdLogError("DtImagePsd: A layer has too many channels.");
            return false;
        }
        for (uint32_t c = 0; c < r.channelCount; ++c) {
            r.channels[c].channelId = (int16_t)PsdRead16(stream);
            uint64_t length = 0;
            if (!ReadLength("DtImagePsd: Channel data is too big.", length))
                return false;
            r.channels[c].length = (uint32_t)length;
        }
        r.blendSignature = PsdRead32(stream);
        r.blendKey = PsdRead32(stream);
        r.opacity = PsdRead8(stream);
        r.clipping = PsdRead8(stream);
        r.flags = PsdRead8(stream);
        r.filler = PsdRead8(stream);
        const uint64_t extraLength = PsdRead32(stream);
        const uint64_t extraStart = stream.Tell();
        const uint64_t extraEnd = extraStart + extraLength;
        if (extraEnd > limit)
            return false;
        if (extraLength != 0) {
            if (!SkipCounted(extraEnd) || !SkipCounted(extraEnd))  // layer mask data, blending ranges
                return false;
            r.name.AppendCountedFromStream(stream, 4);
            if (stream.Tell() > extraEnd)
                return false;
            while (stream.Tell() - extraStart < extraLength) {
                if (!TaggedBlock(&r, extraEnd))
                    return false;
            }
        }
        PsdSeekTo(stream, extraEnd);
        return true;
    }

    // Notes where each channel's data begins; nothing is decoded. A length below 2 cannot hold its
    // own compression code.
    bool ChannelPositions(PsdLayerRecord& r, uint64_t limit) {
        const uint64_t start = stream.Tell();
        uint64_t sum = 0;
        for (uint32_t c = 0; c < r.channelCount; ++c) {
            PsdChannelInfo& channel = r.channels[c];
            if (channel.length < 2 || start + sum + channel.length > limit)
                return false;
            channel.compression = PsdRead16(stream);
            channel.dataPosition = stream.Tell();
            sum += channel.length;
            PsdSeekTo(stream, start + sum);
        }
        PsdSeekTo(stream, start + sum);
        return true;
    }

    bool LayerInfo(uint64_t limit) {
        uint64_t length = 0;
        if (!ReadLength("DtImagePsd: The image is too big.", length))
            return false;
        const uint64_t start = stream.Tell();
        const uint64_t end = start + length;
        if (end > limit)
            return false;
        if (length != 0) {
            const int16_t count = (int16_t)PsdRead16(stream);
            image.mergedTransparency = count < 0;
            const uint32_t n = count < 0 ? (uint32_t)(-(int32_t)count) : (uint32_t)count;
            if (stream.Tell() > end || n * kMinimumRecordBytes > end - stream.Tell())  // records cannot fit
                return false;
            image.layers.SetCount(n, false);
            for (uint32_t i = 0; i < n; ++i) {
                if (!LayerRecord(image.layers[i], end))
                    return false;
            }
            for (uint32_t i = 0; i < n; ++i) {
                if (!ChannelPositions(image.layers[i], end))
                    return false;
            }
        }
        PsdSeekTo(stream, end);
        return true;
    }

    bool LayerAndMaskInfo() {
        uint64_t length = 0;
        if (!ReadLength("DtImagePsd: The image is too big.", length))
            return false;
        const uint64_t start = stream.Tell();
        const uint64_t end = start + length;
        if (end > streamEnd)
            return false;
        if (length != 0) {
            if (!LayerInfo(end))
                return false;
            // Global layer mask info. A length that runs past the section is not the section's:
            // writers that omit the part leave the image data's first bytes here, and one writer
            // counts the section one byte short after an odd layer info. Either way the image data
            // starts at the section's end, where the reader goes next.
            if (stream.Tell() < end && !SkipCounted(end))
                PsdSeekTo(stream, end);
        }
        while (stream.Tell() >= start && stream.Tell() - start < length) {
            if (!TaggedBlock(nullptr, end))
                return false;
        }
        PsdSeekTo(stream, end);
        return true;
    }
};

}  // namespace

PsdLayerRecord::PsdLayerRecord()
    : top(0), left(0), bottom(0), right(0), channelCount(0), blendSignature(0), blendKey(0), opacity(0),
      clipping(0), flags(0), filler(0) {
    std::memset(channels, 0, sizeof channels);
}

DtImagePsd::DtImagePsd()
    : fileSignature(0), fileVersion(0), fileChannels(0), fileHeight(0), fileWidth(0), fileDepth(0), colorMode(0),
      mergedTransparency(false), colorLayer(-1), alphaLayer(-1) {}

DtImagePsd::~DtImagePsd() {}

StringView DtImagePsd::TypeName() const { return "DtImagePsd"; }

bool DtImagePsd::ReadHeader(Stream& stream) {
    DtImagedata::Clear();
    stream.dataByteOrder = kByteOrder_Big;
    if (!ParseFile(stream))
        return false;
    state = kImageState_Header;
    return true;
}

bool DtImagePsd::ParseFile(Stream& stream) {
    PsdHeaderParser parser{*this, stream, (uint64_t)stream.Tell() + stream.GetSize()};
    fileSignature = 0;
    fileVersion = fileChannels = fileDepth = colorMode = 0;
    fileHeight = fileWidth = 0;
    mergedTransparency = false;
    fileSignature = PsdRead32(stream);
    fileVersion = PsdRead16(stream);
    if (fileSignature != kSignature8BPS || (fileVersion != 1 && fileVersion != 2)) {
        PsdLogError("DtImagePsd: This is not a valid PSD file.");
        return false;
    }
    stream.Seek(6, kSeekCurrent);
    fileChannels = PsdRead16(stream);
    fileHeight = PsdRead32(stream);
    fileWidth = PsdRead32(stream);
    fileDepth = PsdRead16(stream);
    colorMode = PsdRead16(stream);
    layers.SetCount(0, false);
    colorLayer = alphaLayer = -1;
    // Colour mode data, then image resources: 4-byte lengths in both versions.
    if (!parser.SkipCounted(parser.streamEnd) || !parser.SkipCounted(parser.streamEnd))
        return false;
    if (!parser.LayerAndMaskInfo())
        return false;

    uint32_t newLayout;
    if (colorMode == 1) {
        newLayout = fileChannels <= 1 ? kLayout_L : kLayout_LA;
    } else if (colorMode == 3) {
        newLayout = fileChannels <= 3 ? kLayout_RGB : kLayout_RGBA;
    } else {
        PsdLogError("DtImagePsd: Unsupported color mode.");
        return false;
    }
    uint32_t newType;
    if (fileDepth == 8) {
        newType = kType_Unorm8Srgb;
    } else if (fileDepth == 16) {
        newType = kType_Unorm16;
    } else if (fileDepth == 32) {
        newType = kType_Float;
    } else {
        PsdLogError("DtImagePsd: Unsupported bit depth.");
        return false;
    }
    // No level of more than 4 GiB - 1 bytes (nor a row pitch beyond 32 bits) is described.
    const uint64_t pitch = (uint64_t)PixelByteSize(newLayout, newType) * fileWidth;
    if (pitch > 0xFFFFFFFFull || pitch * fileHeight > 0xFFFFFFFFull) {
        PsdLogError("DtImagePsd: The document is too large to be read.");
        return false;
    }
    layout = newLayout;
    componentType = newType;
    width = fileWidth;
    height = fileHeight;
    dimension = kDimension_2D;
    levelCount = 1;
    faceCount = 1;
    levelRowPitch[0] = (uint32_t)pitch;
    levelSize[0] = (uint32_t)(pitch * fileHeight);
    for (uint32_t i = 0; i < layers.Count(); ++i) {
        PsdLayerRecord& r = layers[i];
        DtImageLayerInfo& info = r.info;
        info.name = r.name;
        info.layout = layout;
        info.componentType = componentType;
        info.dimension = kDimension_2D;
        info.width = (uint32_t)r.right - (uint32_t)r.left;
        info.height = (uint32_t)r.bottom - (uint32_t)r.top;
        info.depth = 0;
        info.levelCount = 1;
        info.faceCount = 1;
    }
    return true;
}

uint32_t DtImagePsd::LayerCount() const { return state == kImageState_Header ? layers.Count() : 0; }

const String* DtImagePsd::LayerName(uint32_t index) const {
    if (state != kImageState_Header || index >= layers.Count())
        return nullptr;
    return &layers[index].info.name;
}

bool DtImagePsd::LayerReadable(uint32_t index) const {
    const PsdLayerRecord& r = layers[index];
    if (r.right < r.left || r.bottom < r.top) {
        PsdLogError("DtImagePsd: A layer rectangle is inverted.");
        return false;
    }
    const uint64_t w = (uint64_t)((int64_t)r.right - r.left), h = (uint64_t)((int64_t)r.bottom - r.top);
    const int32_t pixelBytes = PixelByteSize(layout, componentType);
    const uint64_t pitch = (uint64_t)(pixelBytes > 0 ? pixelBytes : 0) * w;
    if (pitch > 0xFFFFFFFFull || pitch * h > 0xFFFFFFFFull) {
        PsdLogError("DtImagePsd: A layer is too large to be read.");
        return false;
    }
    return true;
}

bool DtImagePsd::SelectLayers(int32_t colourLayer, int32_t alpha) {
    if (state != kImageState_Header)
        return false;
    if (colourLayer == -1) {
        if (alpha != -1)
            return false;
        colorLayer = alphaLayer = -1;
        return true;
    }
    if (colourLayer < 0 || (uint32_t)colourLayer >= layers.Count())
        return false;
    if (!LayerReadable((uint32_t)colourLayer))
        return false;
    if (alpha == -1) {
        colorLayer = colourLayer;
        alphaLayer = -1;
        return true;
    }
    if (alpha < 0 || (uint32_t)alpha >= layers.Count())
        return false;
    if (!LayoutHasAlpha(layout))
        return false;
    const DtImageLayerInfo& c = layers[colourLayer].info;
    const DtImageLayerInfo& a = layers[alpha].info;
    if (c.width != a.width || c.height != a.height) {
        PsdLogError("DtImagePsd: Layers for color and alpha channel differ in size.");
        return false;
    }
    if (!LayerReadable((uint32_t)alpha))
        return false;
    colorLayer = colourLayer;
    alphaLayer = alpha;
    return true;
}
