// DDS reader: header checks, dimensions and faces, the format tables and the unconverted pixel data.
#include "image/DtImageDds.h"

#include <cstring>

#include "core/Log.h"
#include "image/GrFormat.h"

namespace {

// Turns a DDS header into the level tables of the base class, then copies the pixel data
// unchanged. ReadHeader runs three steps that share the raw words in header and dx10: the file
// header, then dimensions and faces, then the pixel format. Each step can refuse the file, and the
// level sizes are settled only after all three have passed. The stream is left at the first pixel
// byte, so ReadData must follow a successful ReadHeader with the stream unmoved; state records how
// far the object has come.
void LogDds(const char* text) { LogMessage(kLogError, String(text)); }

const char* const kNotDds = "DtImageDds: This is not a valid DDS file.";

// Header words by file offset / 4 - 1.
enum : uint32_t {
    // The shift by one comes from the magic, which is read apart from the array: kPfFlags = 19
    // lies at file offset (19 + 1) * 4 = 80.
    kSize = 0, kFlags = 1, kHeight = 2, kWidth = 3, kPitch = 4, kDepth = 5, kMipCount = 6,
    kPfSize = 18, kPfFlags = 19, kPfFourCC = 20, kPfBits = 21, kPfRed = 22, kPfGreen = 23, kPfBlue = 24,
    kPfAlpha = 25, kCaps = 26, kCaps2 = 27,
};

}  // namespace

#include "image/DtImageDdsTables.inc"

DtImageDds::DtImageDds() : hasDx10(false) {
    std::memset(header, 0, sizeof header);
    std::memset(dx10, 0, sizeof dx10);
}

DtImageDds::~DtImageDds() {}

StringView DtImageDds::TypeName() const { return "DtImageDds"; }

// Consumes 128 bytes, or 148 with the DX10 block, and so ends where the pixel data begins. Both
// arrays are zeroed first, so words that a short read does not fill fail the size checks.
bool DtImageDds::ReadFileHeader(Stream& stream) {
    std::memset(header, 0, sizeof header);
    std::memset(dx10, 0, sizeof dx10);
    uint32_t magic = 0;
    stream.Read(&magic, 4, 1, true);
    stream.Read(header, 4, 31, true);
    // All four bits of 0x1007 must be set: caps, height, width and pixel format are declared
    // present.
    if (magic != FourCC('D', 'D', 'S', ' ') || header[kSize] != 124 || header[kPfSize] != 32 ||
        (header[kFlags] & 0x1007) != 0x1007) {
        LogDds(kNotDds);
        return false;
    }
    if ((header[kPfFlags] & 0x4) && header[kPfFourCC] == FourCC('D', 'X', '1', '0')) {
        stream.Read(dx10, 4, 5, true);
        hasDx10 = true;
    }
    return true;
}

bool DtImageDds::ReadDimensions() {
    const uint32_t flags = header[kFlags], caps = header[kCaps], caps2 = header[kCaps2];
    bool decided = false;
    uint64_t faces = 1;
    if (hasDx10) {
        const uint32_t resource = dx10[1], arraySize = dx10[3];
        // Values 2 to 4 are the 1D, 2D and 3D resources; with another value the caps2 bits below
        // decide instead.
        if (resource >= 2 && resource <= 4) {
            // An array size of 0 names no face; a volume's extra array layers would have no place.
            if (arraySize == 0 || (resource == 4 && arraySize > 1)) {
                LogDds(kNotDds);
                return false;
            }
            decided = true;
            // For cubes the array size counts whole cubes, so 2 gives 12 faces. The 64-bit product
            // lets the check below catch a count past 32 bits.
            if (resource == 3 && (dx10[2] & 0x4)) {
                dimension = kDimension_Cube;
                faces = (uint64_t)arraySize * 6;
            } else {
                dimension = resource == 2 ? kDimension_1D : resource == 3 ? kDimension_2D : kDimension_3D;
                faces = arraySize;
            }
        }
    }
    if (!decided) {
        if (caps2 & 0x200000) {
            dimension = kDimension_3D;
        } else if (caps2 & 0x200) {
            dimension = kDimension_Cube;
            faces = 6;
        } else {
            dimension = kDimension_2D;
        }
    }
    if (faces > 0xFFFFFFFFu) {
        LogDds(kNotDds);
        return false;
    }
    faceCount = (uint32_t)faces;
    width = header[kWidth];
    height = header[kHeight];
    if (flags & 0x800000)
        depth = header[kDepth];
    levelCount = (flags & 0x20000) ? header[kMipCount] : 1;
    if (levelCount == 0)
        levelCount = 1;  // common writers store 0 for a single level
    if (levelCount > kImageMaxLevels) {
        LogDds(kNotDds);
        return false;
    }
    // One header word has two meanings: flag 0x80000 makes it the size of level 0, flag 0x8 its
    // row pitch. With several faces the size is that of one face, so 1000 on a cube gives a level
    // of 6000.
    const uint64_t value = header[kPitch];
    if (flags & 0x80000) {
        if (faceCount >= 2) {
            levelFaceSize[0] = (uint32_t)value;
            if (value * faceCount > 0xFFFFFFFFu) {
                LogDds(kNotDds);
                return false;
            }
            levelSize[0] = (uint32_t)(value * faceCount);
        } else {
            levelSize[0] = (uint32_t)value;
            // Less than one bit per pixel is not believed: 64 x 64 needs at least 512 bytes. Zero
            // stands for "not given" in the later checks.
            if (value < (((uint64_t)width * height) >> 3))
                levelSize[0] = 0;
        }
    } else if (flags & 0x8) {
        levelRowPitch[0] = (uint32_t)value;
        const uint64_t faceBytes = value * height;
        if (faceBytes * faceCount > 0xFFFFFFFFu) {
            LogDds(kNotDds);
            return false;
        }
        if (faceCount >= 2) {
            levelFaceSize[0] = (uint32_t)faceBytes;
            levelSize[0] = (uint32_t)(faceBytes * faceCount);
        } else {
            levelSize[0] = (uint32_t)faceBytes;
        }
    }
    // A mip chain must also be announced in caps, by both the complex bit (0x8) and the mipmap bit
    // (0x400000). The number in each message tells which test failed.
    if (levelCount >= 2) {
        if (!(caps & 0x8)) {
            LogDds("DtImageDds: DDS file is ill-formed (1).");
            return false;
        }
        if (!(caps & 0x400000)) {
            LogDds("DtImageDds: DDS file is ill-formed (2).");
            return false;
        }
    }
    // This also applies to cubes found through the DX10 block, so those need the older caps bits
    // as well.
    if (dimension == kDimension_Cube) {
        if (!(caps & 0x8)) {
            LogDds("DtImageDds: DDS file is ill-formed (3).");
            return false;
        }
        if (!(caps2 & 0x200)) {
            LogDds("DtImageDds: DDS file is ill-formed (4).");
            return false;
        }
    }
    return true;
}

// Tries the DXGI table, then the FourCC table, then the legacy masks; the first match wins, and
// found keeps the later loops from running.
bool DtImageDds::ReadPixelFormat() {
    bool found = false;
    if (header[kPfFlags] & 0x4) {
        if (header[kPfFourCC] == FourCC('D', 'X', '1', '0')) {
            for (const DdsDxgiFormat& f : kDdsDxgiFormats) {
                if (f.dxgi == dx10[0]) {
                    layout = f.layout;
                    componentType = f.componentType;
                    found = true;
                    break;
                }
            }
        }
        for (uint32_t i = 0; i < 19 && !found; ++i) {
            if (kDdsFourCCFormats[i].fourCC == header[kPfFourCC]) {
                layout = kDdsFourCCFormats[i].layout;
                componentType = kDdsFourCCFormats[i].componentType;
                found = true;
            }
        }
    }
    for (uint32_t i = 0; i < 30 && !found; ++i) {
        const DdsLegacyFormat& f = kDdsLegacyFormats[i];
        // Flags are compared for equality, not as a mask, so one extra flag bit prevents a match.
        if (header[kPfFlags] == f.flags && header[kPfFourCC] == 0 && header[kPfBits] == f.bits &&
            header[kPfRed] == f.red && header[kPfGreen] == f.green && header[kPfBlue] == f.blue &&
            header[kPfAlpha] == f.alpha) {
            layout = f.layout;
            componentType = f.componentType;
            found = true;
        }
    }
    if (!found) {
        LogDds("DtImageDds: Unsupported pixel format.");
        return false;
    }
    if (componentType == kType_Dxt1Srgb)
        layout = kLayout_RGBA;
    gamma = IsSrgbType(componentType) ? 2.2f : 1.0f;
    return true;
}

bool DtImageDds::ReadHeader(Stream& stream) {
    // hasDx10 is reset by hand because ReadFileHeader only ever sets it to true. The byte order
    // has to be set before the first word is read.
    Clear();
    hasDx10 = false;
    stream.dataByteOrder = kByteOrder_Little;
    if (!ReadFileHeader(stream) || !ReadDimensions() || !ReadPixelFormat())
        return false;
    // A header pitch below one row of level-0 pixels, or a level-0 size below the format's, would
    // address rows past the level: the computed sizes take over.
    const int32_t pixelBytes = PixelByteSize(layout, componentType);
    const uint64_t w = width ? width : 1, h = height ? height : 1, d = depth ? depth : 1;
    uint64_t rowBytes = 0, faceBytes = 0;
    if (pixelBytes > 0) {
        rowBytes = w * (uint32_t)pixelBytes;
        faceBytes = rowBytes * h * d;
    } else if (pixelBytes == -1) {
        const uint32_t density = CompressedPixelsPer16Bytes(layout, componentType);
        if (density) {
            // A 4 x 4 block takes 256 / density bytes. At density 32 that is 8, so a width of 16
            // has 4 blocks, 32 bytes per block row and 8 bytes per pixel row.
            rowBytes = (w + 3) / 4 * (256 / density) / 4;
            faceBytes = (w + 3) / 4 * ((h + 3) / 4) * (256 / density) * d;
        }
    }
    if (faceBytes * faceCount > 0xFFFFFFFFu) {
        LogDds(kNotDds);
        return false;
    }
    // faceBytes covers one face, so the header value compared with it must be per face too. Larger
    // header values pass, which leaves room for padded rows.
    const uint64_t headerFace = faceCount >= 2 ? levelFaceSize[0] : levelSize[0];
    if ((levelRowPitch[0] != 0 && levelRowPitch[0] < rowBytes) || (headerFace != 0 && headerFace < faceBytes)) {
        levelSize[0] = levelFaceSize[0] = levelRowPitch[0] = 0;
    }
    if (!BuildLevelTables(levelCount, faceCount))
        return false;
    state = kImageState_Header;
    return true;
}

bool DtImageDds::ReadData(Stream& stream) {
    if (state != kImageState_Header || levelCount == 0)
        return false;
    const uint32_t n = levelCount;
    const uint64_t total = (uint64_t)levelOffset[n - 1] + levelSize[n - 1];
    if (total > stream.GetSize())
        return false;  // nothing is allocated for bytes that are not there
    data.SetCount((uint32_t)total, false);
    // Bytes that a short read does not deliver stay zero.
    if (total)
        std::memset(data.Data(), 0, (size_t)total);
    // The file stores face 0 with all its levels, then face 1, and so on, while the buffer groups
    // the faces by level. LevelData therefore gives each destination, and the reads must keep this
    // loop order.
    for (uint32_t face = 0; face < faceCount; ++face) {
        for (uint32_t level = 0; level < n; ++level) {
            uint8_t* destination = LevelData(level, face);
            const uint32_t bytes = faceCount >= 2 ? levelFaceSize[level] : levelSize[level];
            if (destination && bytes)
                stream.Read(destination, 1, bytes, true);
        }
    }
    state = kImageState_Data;
    return true;
}
