// BMP reader: headers, the format tables and the pixel rows with in-place palette expansion.
#include "image/DtImageBmp.h"

#include <cstring>
#include <vector>

#include "core/HostFile.h"
#include "core/Log.h"
#include "image/GrFormat.h"

namespace {

// Decodes a BMP in two steps that must run in order: ReadHeader parses both headers and settles
// layout, component type and row pitch, then ReadData loads the rows and corrects their
// orientation. The state field links them, since ReadData refuses to run unless the header step
// succeeded. Bit-field images take their format from the mask tables, whose rows label the image
// through Matches. The info header stays in use after parsing: the pixel step takes bit count and
// header size from it, and the signs of width and height decide the mirroring and flipping.
void LogBmp(int32_t level, const char* text) { LogMessage(level, String(text)); }

// Spelled for little-endian reading, so 'R' (0x52) is the lowest byte. ReadInfoHeader treats this
// compression value exactly like 0.
const uint32_t kRgb2 = 0x32424752u;  // "RGB2"
const uint32_t kRgba = 0x41424752u;  // "RGBA"

}  // namespace

// Layout names run from the lowest bits upward: red 0xF800 with blue 0x001F is BGR, the reverse is
// RGB. Equal red, green and blue masks describe one shared value, hence L, LA or I. The row count
// is repeated as a literal in ReadInfoHeader, so both must change together.
const BmpMaskFormat kBmpMaskFormats16[21] = {
    {0x0000, 0x0000, 0x0000, 0xFFFF, kLayout_A, kType_Unorm16},
    {0xFFFF, 0xFFFF, 0xFFFF, 0x0000, kLayout_L, kType_Unorm16},
    {0x00FF, 0x00FF, 0x00FF, 0xFF00, kLayout_LA, kType_Unorm8Srgb},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, kLayout_I, kType_Unorm16},
    {0xFFFF, 0x0000, 0x0000, 0x0000, kLayout_R, kType_Unorm16},
    {0x000F, 0x0000, 0x0000, 0x0000, kLayout_R, kType_Packed4444},
    {0x001F, 0x0000, 0x0000, 0x0000, kLayout_R, kType_Packed5551Srgb},
    {0x00FF, 0xFF00, 0x0000, 0x0000, kLayout_RG, kType_Unorm8Srgb},
    {0x000F, 0x00F0, 0x0000, 0x0000, kLayout_RG, kType_Packed4444},
    {0x001F, 0x03E0, 0x0000, 0x0000, kLayout_RG, kType_Packed5551Srgb},
    {0x001F, 0x07E0, 0x0000, 0x0000, kLayout_RG, kType_Packed565Srgb},
    {0x000F, 0x00F0, 0x0F00, 0x0000, kLayout_RGB, kType_Packed4444},
    {0x001F, 0x03E0, 0x7C00, 0x0000, kLayout_RGB, kType_Packed5551Srgb},
    {0x001F, 0x07E0, 0xF800, 0x0000, kLayout_RGB, kType_Packed565Srgb},
    {0x0F00, 0x00F0, 0x000F, 0x0000, kLayout_BGR, kType_Packed4444},
    {0x7C00, 0x03E0, 0x001F, 0x0000, kLayout_BGR, kType_Packed5551Srgb},
    {0xF800, 0x07E0, 0x001F, 0x0000, kLayout_BGR, kType_Packed565Srgb},
    {0x000F, 0x00F0, 0x0F00, 0xF000, kLayout_RGBA, kType_Packed4444},
    {0x001F, 0x03E0, 0x7C00, 0x8000, kLayout_RGBA, kType_Packed5551Srgb},
    {0x0F00, 0x00F0, 0x000F, 0xF000, kLayout_BGRA, kType_Packed4444},
    {0x7C00, 0x03E0, 0x001F, 0x8000, kLayout_BGRA, kType_Packed5551Srgb},
};

// The same channel positions appear with and without an alpha mask, and the alpha mask alone
// decides between, for example, BGR and BGRA. The length 13 is repeated in ReadInfoHeader.
const BmpMaskFormat kBmpMaskFormats32[13] = {
    {0x00000000, 0x00000000, 0x00000000, 0xFF000000, kLayout_A, kType_Packed8888},
    {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0xFFFF0000, kLayout_LA, kType_Unorm16},
    {0x000000FF, 0x00000000, 0x00000000, 0x00000000, kLayout_R, kType_Packed8888Srgb},
    {0x000000FF, 0x0000FF00, 0x00000000, 0x00000000, kLayout_RG, kType_Packed8888Srgb},
    {0x0000FFFF, 0xFFFF0000, 0x00000000, 0x00000000, kLayout_RG, kType_Unorm16},
    {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000, kLayout_RGB, kType_Packed8888Srgb},
    {0x000003FF, 0x000FFC00, 0x3FF00000, 0x00000000, kLayout_RGB, kType_Packed1010102Unorm},
    {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, kLayout_BGR, kType_Packed8888Srgb},
    {0x3FF00000, 0x000FFC00, 0x000003FF, 0x00000000, kLayout_BGR, kType_Packed1010102Unorm},
    {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, kLayout_RGBA, kType_Unorm8Srgb},
    {0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, kLayout_RGBA, kType_Packed1010102Unorm},
    {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, kLayout_BGRA, kType_Unorm8Srgb},
    {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, kLayout_BGRA, kType_Packed1010102Unorm},
};

// Leaves the image untouched on a mismatch, so rows can be tried one after another. The masks must
// agree exactly; a file with an extra alpha mask does not fall back to the row without one.
bool BmpMaskFormat::Matches(DtImageBmp& image) const {
    const BmpInfoHeader& h = image.infoHeader;
    if (h.redMask != red || h.greenMask != green || h.blueMask != blue || h.alphaMask != alpha)
        return false;
    image.layout = layout;
    image.componentType = componentType;
    return true;
}

DtImageBmp::DtImageBmp() {
    std::memset(&fileHeader, 0, sizeof fileHeader);
    std::memset(&infoHeader, 0, sizeof infoHeader);
}

DtImageBmp::~DtImageBmp() {}

StringView DtImageBmp::TypeName() const { return "DtImageBmp"; }

bool DtImageBmp::ReadHeader(Stream& stream) {
    DtImagedata::Clear();
    // BMP numbers are stored low byte first, so this has to precede the first multi-byte read.
    stream.dataByteOrder = kByteOrder_Little;
    if (!ReadFileHeader(stream) || !ReadInfoHeader(stream))
        return false;
    // Reached only when both headers were accepted; after a refusal ReadData will not proceed.
    state = kImageState_Header;
    return true;
}

// Reads the fields one at a time because the file packs them into 14 bytes (2 + 4 + 2 + 2 + 4),
// whereas the struct in memory normally has padding after the 2-byte type.
bool DtImageBmp::ReadFileHeader(Stream& stream) {
    std::memset(&fileHeader, 0, sizeof fileHeader);
    stream.Read(&fileHeader.type, 2, 1, true);
    stream.Read(&fileHeader.fileSize, 4, 1, true);
    stream.Read(&fileHeader.reserved1, 2, 1, true);
    stream.Read(&fileHeader.reserved2, 2, 1, true);
    stream.Read(&fileHeader.pixelOffset, 4, 1, true);
    // The characters 'B' (0x42) and 'M' (0x4D), low byte first.
    if (fileHeader.type != 0x4D42) {
        LogBmp(kLogError, "DtImageBmp: This is not a valid BMP file.");
        return false;
    }
    // Tests the size the header claims, not the stream's length; a claim of exactly 64 MB is
    // already refused.
    if (fileHeader.fileSize >= 0x4000000u) {
        LogBmp(kLogError, "DtImageBmp: Size over 64 MB. This is probably a corrupted file.");
        return false;
    }
    return true;
}

bool DtImageBmp::ReadInfoHeader(Stream& stream) {
    BmpInfoHeader& h = infoHeader;
    std::memset(&h, 0, sizeof h);
    stream.Read(&h.headerSize, 4, 1, true);
    const uint32_t size = h.headerSize;
    // Sizes 13 to 39 pass this test but supply no further fields: bitCount stays 0 and the file
    // ends at the unsupported bit count error below.
    if (size < 12 || size == 64 || size > 1024) {
        LogBmp(kLogError, "DtImageBmp: Image header corrupted or unsupported.");
        return false;
    }
    const bool shortForm = size == 12;
    const bool fields = shortForm || size >= 40;
    // The 12-byte form has unsigned 16-bit dimensions, so neither can be negative and ReadData
    // never mirrors such an image. Compression stays 0, which selects plain pixels.
    if (shortForm) {
        uint16_t w = 0, hgt = 0;
        stream.Read(&w, 2, 1, true);
        stream.Read(&hgt, 2, 1, true);
        stream.Read(&h.planes, 2, 1, true);
        stream.Read(&h.bitCount, 2, 1, true);
        h.width = w;
        h.height = hgt;
    } else if (size >= 40) {
        stream.Read(&h.width, 4, 1, true);
        stream.Read(&h.height, 4, 1, true);
        stream.Read(&h.planes, 2, 1, true);
        stream.Read(&h.bitCount, 2, 1, true);
        stream.Read(&h.compression, 4, 1, true);
        stream.Read(&h.imageSize, 4, 1, true);
        stream.Read(&h.xResolution, 4, 1, true);
        stream.Read(&h.yResolution, 4, 1, true);
        stream.Read(&h.coloursUsed, 4, 1, true);
        stream.Read(&h.coloursImportant, 4, 1, true);
    }
    bool colourSpaceRead = false;
    if (fields) {
        // Subtracting in unsigned arithmetic gives the magnitude even for -2147483648, where
        // negating the signed value would overflow. The sign survives in infoHeader for ReadData.
        width = h.width < 0 ? 0u - (uint32_t)h.width : (uint32_t)h.width;
        height = h.height < 0 ? 0u - (uint32_t)h.height : (uint32_t)h.height;
        // 16384 itself is accepted. The 32-bit pitch and size products further down depend on this
        // bound.
        if (width > 16384 || height > 16384) {
            LogBmp(kLogError, "DtImageBmp: Image dimensions over 16k. This is probably a corrupted file.");
            return false;
        }
        if (h.planes != 1) {
            LogBmp(kLogError, "DtImageBmp: Unsupported BMP type.");
            return false;
        }
        // With a 40-byte header the masks are not part of the header but follow it, and only for
        // these two compression values; alpha is present only for 6.
        if (size == 40 && (h.compression == 3 || h.compression == 6)) {
            stream.Read(&h.redMask, 4, 1, true);
            stream.Read(&h.greenMask, 4, 1, true);
            stream.Read(&h.blueMask, 4, 1, true);
            if (h.compression == 6)
                stream.Read(&h.alphaMask, 4, 1, true);
        } else if (size >= 52 && size <= 55) {
            stream.Read(&h.redMask, 4, 1, true);
            stream.Read(&h.greenMask, 4, 1, true);
            stream.Read(&h.blueMask, 4, 1, true);
            if (h.compression == 6)
                stream.Read(&h.alphaMask, 4, 1, true);
        } else if (size >= 56) {
            // From 56 bytes on, the masks belong to the header and are read whatever the
            // compression, to keep the stream position right for the fields after them. Plain
            // pixel formats ignore their values.
            stream.Read(&h.redMask, 4, 1, true);
            stream.Read(&h.greenMask, 4, 1, true);
            stream.Read(&h.blueMask, 4, 1, true);
            stream.Read(&h.alphaMask, 4, 1, true);
            if (size >= 108) {
                stream.Read(&h.colourSpaceType, 4, 1, true);
                stream.Read(h.endpoints, 4, 9, true);
                stream.Read(&h.redGamma, 4, 1, true);
                stream.Read(&h.greenGamma, 4, 1, true);
                stream.Read(&h.blueGamma, 4, 1, true);
                colourSpaceRead = true;
                const uint32_t cs = h.colourSpaceType;
                if (cs == 0) {
                    // 16.16 fixed point: 144179 / 65536 is about 2.2. Green's value stands for all
                    // three channels.
                    gamma = (float)h.greenGamma * (1.0f / 65536.0f);
                } else if (cs == 1 || cs == 0x57696E20u || cs == 0x73524742u) {
                    gamma = 2.2f;
                } else {
                    // An unknown colour space is not fatal; the image gets the same gamma as the
                    // recognised ones.
                    LogBmp(kLogWarning, "DtImageBmp: Unsupported color space type.");
                    gamma = 2.2f;
                }
            }
        }
    }
    const uint32_t bits = h.bitCount, compression = h.compression;
    uint32_t pitch = 0;
    if (compression == 0 || compression == kRgb2) {
        switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
            layout = kLayout_BGR;
            componentType = kType_Unorm8Srgb;
            // The pitch of the expanded pixels, three bytes each without padding, not of the
            // indices in the file. Five 8-bit pixels take 8 bytes in the file and 15 here.
            pitch = 3 * width;
            break;
        case 16:
            layout = kLayout_BGR;
            componentType = kType_Packed5551Srgb;
            pitch = (2 * width + 3) & ~3u;
            break;
        case 24:
            layout = kLayout_BGR;
            componentType = kType_Unorm8Srgb;
            // File rows are padded to four bytes and kept that way: width 5 gives 15, rounded up
            // to 16. For direct colour this must equal the row size ReadPixels computes, since
            // those rows are not moved.
            pitch = (3 * width + 3) & ~3u;
            break;
        case 32:
            layout = kLayout_BGR;
            componentType = kType_Packed8888Srgb;
            pitch = 4 * width;
            break;
        default:
            LogBmp(kLogError, "DtImageBmp: Unsupported bit count.");
            return false;
        }
    } else if (compression == 3 || compression == 6 || compression == kRgba) {
        const BmpMaskFormat* table;
        uint32_t rows;
        if (bits == 16) {
            table = kBmpMaskFormats16;
            rows = 21;
            pitch = (2 * width + 3) & ~3u;
        } else if (bits == 32) {
            table = kBmpMaskFormats32;
            rows = 13;
            pitch = 4 * width;
        } else {  // 8-bit bit fields would be expanded as palettes into 4-byte pixels: refused
            LogBmp(kLogError, "DtImageBmp: Unsupported bit count.");
            return false;
        }
        bool matched = false;
        // Stops at the first matching row, which has by then set layout and componentType.
        for (uint32_t r = 0; r < rows && !matched; ++r)
            matched = table[r].Matches(*this);
        if (!matched) {
            LogBmp(kLogError, "DtImageBmp: Unsupported pixel format.");
            return false;
        }
    } else {
        LogBmp(kLogError, "DtImageBmp: Unsupported compression type.");
        return false;
    }
    // Only a gamma supplied by the file itself can change the type. A green gamma of 65536 means
    // 1.0 and goes through LinearType; 144179, about 2.2, keeps the sRGB type.
    if (colourSpaceRead && h.colourSpaceType == 0 && gamma < 1.4832397f)
        componentType = LinearType(componentType);
    dimension = kDimension_2D;
    levelCount = 1;
    faceCount = 1;
    levelRowPitch[0] = pitch;
    levelSize[0] = pitch * height;  // at most 65536 x 16384
    return true;
}

// Loads the file's rows to the front of the level buffer. Direct-colour rows are then finished;
// indexed rows are replaced by palette colours in the same buffer.
bool DtImageBmp::ReadPixels(Stream& stream) {
    const BmpInfoHeader& h = infoHeader;
    // Bits rounded up to whole 32-bit words: five 4-bit pixels are 20 bits, (20 + 31) / 32 = 1
    // word, 4 bytes.
    const uint64_t fileRow = ((uint64_t)h.bitCount * width + 31) / 32 * 4;
    // The buffer first receives the raw file rows, so it must be at least as large as they are.
    // This also makes the narrowing to 32 bits below lossless.
    if (levelSize[0] < (uint64_t)height * fileRow)
        return false;
    data.SetCount(levelSize[0], false);
    if (levelSize[0])
        std::memset(data.Data(), 0, levelSize[0]);  // bytes a short file does not supply read 0
    stream.Seek((int32_t)fileHeader.pixelOffset, kSeekStart);
    const uint32_t fileBytes = (uint32_t)(height * fileRow);
    if (fileBytes)
        stream.Read(data.Data(), 1, fileBytes, true);
    if (h.bitCount > 8)
        return true;
    // Entries are three bytes with the short header, otherwise four, of which the fourth is not
    // used.
    const uint32_t entryBytes = h.headerSize < 40 ? 3 : 4;
    const uint32_t entries = 1u << h.bitCount;
    // The palette fills the gap between headers and pixels: offset 1078 with a 40-byte header
    // gives (1078 - 14 - 40) / 4 = 256 entries. A wrapped, huge result is capped on the next line.
    const uint32_t stored = (fileHeader.pixelOffset - 14 - h.headerSize) / entryBytes;  // wraps as the format does
    const uint32_t n = stored < entries ? stored : entries;
    // Sized for every index the bit count can express, so an index beyond the stored entries
    // yields black instead of reading outside the vector.
    std::vector<uint8_t> palette((size_t)entries * entryBytes, 0);
    stream.Seek((int32_t)(14 + h.headerSize), kSeekStart);
    if (n)
        stream.Read(palette.data(), 1, n * entryBytes, true);
    const uint32_t bits = h.bitCount, pitch = levelRowPitch[0];
    uint8_t* pixels = data.Data();
    // Runs from the last pixel to the first because output is wider than input. With four 8-bit
    // pixels, x = 3 writes bytes 9 to 11 while indices 0 to 2 are still unread; going forward, x =
    // 0 would overwrite indices 1 and 2.
    for (uint32_t r = height; r-- > 0;) {
        const uint8_t* in = pixels + (size_t)r * fileRow;
        uint8_t* out = pixels + (size_t)r * pitch;
        for (uint32_t x = width; x-- > 0;) {
            uint32_t index;
            switch (bits) {
            case 1:
                // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 7 by 0.
                index = (in[x / 8] >> (7 - x % 8)) & 1;
                break;
            case 2:
                index = (in[x / 4] >> (2 * (3 - x % 4))) & 3;
                break;
            case 4:
                // Even pixels use the high half: byte 0x3A gives index 3, then 10.
                index = x % 2 ? in[x / 2] & 15 : in[x / 2] >> 4;
                break;
            default:
                index = in[x];
                break;
            }
            const uint8_t* entry = &palette[(size_t)index * entryBytes];
            // Entries are stored blue, green, red, which is the order kLayout_BGR names, so they
            // are copied without swapping.
            out[3 * x] = entry[0];
            out[3 * x + 1] = entry[1];
            out[3 * x + 2] = entry[2];
        }
    }
    return true;
}

bool DtImageBmp::ReadData(Stream& stream) {
    if (state != kImageState_Header)
        return false;
    if (!ReadPixels(stream))
        return false;
    state = kImageState_Data;
    if (infoHeader.width < 0)
        MirrorHorizontally();
    // A positive height means the file stores the bottom row first; a negative one means the rows
    // are already top-down.
    if (infoHeader.height > 0)
        FlipVertically();
    return true;
}
