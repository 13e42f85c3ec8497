// TGA reader: header, footer gamma and the raw or run-length pixel data.
#include "image/DtImageTga.h"

#include <cstring>
#include <vector>

#include "core/HostFile.h"
#include "core/Log.h"
#include "image/GrFormat.h"

namespace {

// Decodes a TGA stream in two stages: ReadHeader checks the format and fills the tables for level
// 0, then ReadData decodes the pixels and puts the rows in order. They must run in that order on
// the same stream, because the second starts where the first stops, at the colour map. Between
// them the header member carries the image type, pixel depth, colour map range and orientation
// bits. Colour-mapped images are decoded to one index per pixel and then expanded through the
// palette; other images are decoded straight into data.
void LogTgaError(const char* text) { LogMessage(kLogError, String(text)); }

// Run-length data expands at most 128 : 1 (a run of 128 pixels from a header and one pixel).
const uint64_t kMaxExpansion = 130;

}  // namespace

DtImageTga::DtImageTga() {
    std::memset(&header, 0, sizeof header);
    std::memset(&footer, 0, sizeof footer);
}

DtImageTga::~DtImageTga() {}

StringView DtImageTga::TypeName() const { return "DtImageTga"; }

// The image header goes first because ReadFooter may change the component type chosen there. A
// failure returns before the state is set, so it stays Empty after Clear and ReadData refuses to
// run.
bool DtImageTga::ReadHeader(Stream& stream) {
    DtImagedata::Clear();
    stream.dataByteOrder = kByteOrder_Little;
    if (!ReadImageHeader(stream) || !ReadFooter(stream))
        return false;
    state = kImageState_Header;
    return true;
}

bool DtImageTga::ReadImageHeader(Stream& stream) {
    std::memset(&header, 0, sizeof header);
    // The fields are read one by one because the struct is not packed like the file: three single
    // bytes precede the first 16-bit field, so the compiler pads there.
    stream.Read(&header.idLength, 1, 1, true);
    stream.Read(&header.colorMapType, 1, 1, true);
    stream.Read(&header.imageType, 1, 1, true);
    stream.Read(&header.colorMapFirst, 2, 1, true);
    stream.Read(&header.colorMapLength, 2, 1, true);
    stream.Read(&header.colorMapEntryBits, 1, 1, true);
    stream.Read(&header.xOrigin, 2, 1, true);
    stream.Read(&header.yOrigin, 2, 1, true);
    stream.Read(&header.width, 2, 1, true);
    stream.Read(&header.height, 2, 1, true);
    stream.Read(&header.pixelDepth, 1, 1, true);
    stream.Read(&header.descriptor, 1, 1, true);
    width = header.width;
    height = header.height;
    const uint32_t type = header.imageType, depth = header.pixelDepth, attribute = header.descriptor & 15;
    uint32_t pitch = 0;
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3 and share their format checks.
    // Types 0 and 8 pass with a pitch of 0, which makes the level size 0.
    if (type == 0 || type == 8) {
        // No image data.
    } else if (type == 1 || type == 9) {
        if (depth != 8) {
            LogTgaError("DtImageTga: Only 8 bits per pixel are supported for paletted images.");
            return false;
        }
        // Pixels are stored expanded, so the pitch counts palette entry bytes and not index bytes:
        // a width of 100 with 24-bit entries gives 300.
        switch (header.colorMapEntryBits) {
        case 15:
        case 16:
            layout = kLayout_BGR;
            componentType = kType_Packed5551Srgb;
            pitch = 2 * width;
            break;
        case 24:
            layout = kLayout_BGR;
            componentType = kType_Unorm8Srgb;
            pitch = 3 * width;
            break;
        case 32:
            layout = kLayout_BGRA;
            componentType = kType_Unorm8Srgb;
            pitch = 4 * width;
            break;
        default:
            LogTgaError("DtImageTga: Unsupported palette entry size.");
            return false;
        }
    } else if (type == 2 || type == 10) {
        if (depth == 15 || depth == 16) {
            if (attribute > 1) {
                LogTgaError("DtImageTga: Unsupported pixel format (1).");
                return false;
            }
            layout = kLayout_BGRA;
            componentType = kType_Packed5551Srgb;
            pitch = 2 * width;
        } else if (depth == 24) {
            if (attribute != 0) {
                LogTgaError("DtImageTga: Unsupported pixel format (2).");
                return false;
            }
            layout = kLayout_BGR;
            componentType = kType_Unorm8Srgb;
            pitch = 3 * width;
        } else if (depth == 32) {
            // With 0 attribute bits the layout is still BGRA, so the fourth byte stays in the
            // pixel either way.
            if (attribute != 0 && attribute != 8) {
                LogTgaError("DtImageTga: Unsupported pixel format (3).");
                return false;
            }
            layout = kLayout_BGRA;
            componentType = kType_Unorm8Srgb;
            pitch = 4 * width;
        } else {
            LogTgaError("DtImageTga: Unsupported pixel format (4).");
            return false;
        }
    } else if (type == 3 || type == 11) {
        if (depth == 8) {
            if (attribute == 0) {
                layout = kLayout_L;
                componentType = kType_Unorm8Srgb;
            } else if (attribute == 8) {
                layout = kLayout_A;
                componentType = kType_Unorm8;
            } else {
                LogTgaError("DtImageTga: Unsupported pixel format (5).");
                return false;
            }
            pitch = width;
        } else if (depth == 16) {
            if (attribute == 8) {
                LogTgaError("DtImageTga: Unsupported pixel format (6).");
                return false;
            }
            layout = kLayout_LA;
            componentType = kType_Unorm8Srgb;
            pitch = 2 * width;
        } else {  // grey of another depth: nothing could hold its pixels
            LogTgaError("DtImageTga: Unsupported pixel format (5).");
            return false;
        }
    } else {
        LogTgaError("DtImageTga: Unsupported image type.");
        return false;
    }
    // Computed in 64 bits because the tables hold 32-bit sizes: 32768 x 32768 at 4 bytes is
    // exactly 2^32, one more than fits.
    const uint64_t size = (uint64_t)pitch * height;
    if (size > 0xFFFFFFFFu) {
        LogTgaError("DtImageTga: Image too large.");
        return false;
    }
    // Level offset and face size keep the zeros from Clear, which suits a single level with a
    // single face.
    dimension = kDimension_2D;
    levelCount = 1;
    faceCount = 1;
    levelRowPitch[0] = pitch;
    levelSize[0] = (uint32_t)size;
    // The length is at most 255, so the 256-byte buffer holds it and its last byte stays 0. The
    // stream now stands at the colour map.
    if (header.idLength)
        stream.Read(header.imageId, 1, header.idLength, true);
    return true;
}

// The footer is optional: without the signature the gamma keeps the 2.2 from Clear and the result
// is still true. Only a failed seek to the footer or back makes it false. The position is restored
// at the end because ReadPixels continues from there.
bool DtImageTga::ReadFooter(Stream& stream) {
    std::memset(&footer, 0, sizeof footer);
    const uint32_t position = stream.Tell();
    if (stream.Seek(-26, kSeekEnd) != kSeekSuccess)
        return false;
    stream.Read(&footer.extensionOffset, 4, 1, true);
    stream.Read(&footer.developerOffset, 4, 1, true);
    stream.Read(footer.signature, 1, 18, true);
    if (footer.signature[17] == 0 && std::memcmp(footer.signature, "TRUEVISION-XFILE.", 17) == 0 &&
        footer.extensionOffset != 0) {
        uint16_t ratio[2] = {0, 0};
        // Added in 64 bits so that an offset near 2^32 cannot wrap; the test below then keeps it
        // within the signed range that Seek takes.
        const uint64_t at = (uint64_t)footer.extensionOffset + 478;
        // An extension area past the end of the stream leaves the gamma alone.
        if (at <= 0x7FFFFFFFu && stream.Seek((int32_t)at, kSeekStart) == kSeekSuccess &&
            stream.Read(ratio, 2, 2, true) == 2 && ratio[1] != 0) {
            // The stored fraction scales 2.2: 1/1 gives 2.2 and keeps the sRGB type, 1/2 gives
            // 1.1, which is under the limit and selects the linear type.
            gamma = (float)ratio[0] * 2.2f / (float)ratio[1];
            if (gamma < 1.4832397f)
                componentType = LinearType(componentType);
        }
    }
    return stream.Seek((int32_t)position, kSeekStart) == kSeekSuccess;
}

// A short stream is no error here: decoding stops and the bytes not reached keep what the caller
// put there, so both callers pass zeroed memory.
void DtImageTga::ReadPixelBytes(uint8_t* destination, uint64_t count, Stream& stream) {
    const uint32_t type = header.imageType;
    if (type >= 1 && type <= 3) {
        for (uint64_t done = 0; done < count;) {  // reads of at most 1 GiB each
            uint32_t piece = (uint32_t)(count - done < (1u << 30) ? count - done : (1u << 30));
            uint32_t got = stream.Read(destination + done, 1, piece, true);
            if (got < piece)
                return;
            done += got;
        }
        return;
    }
    if (type < 9 || type > 11)
        return;
    // Colour-mapped data has one index byte per pixel. Otherwise the depth is rounded up to bytes,
    // so 15 bits take 2; ReadImageHeader admits no depth above 32, which keeps a pixel within the
    // 4-byte value buffer.
    const uint32_t pixel = type == 9 ? 1 : (header.pixelDepth + 7) / 8;
    uint64_t done = 0;
    while (done < count) {
        uint8_t packet = 0;
        if (stream.Read(&packet, 1, 1, true) != 1)
            return;  // the rest stays as it is (zero)
        // The low 7 bits hold the pixel count less one. With 3-byte pixels, packet 0x83 covers (3
        // + 1) * 3 = 12 bytes, repeated from a single stored pixel because the top bit is set. A
        // packet that would pass the end of the image is cut to the bytes left.
        uint64_t n = (uint64_t)((packet & 127) + 1) * pixel;
        if (n > count - done)
            n = count - done;
        if (packet & 128) {
            uint8_t value[4] = {0, 0, 0, 0};
            stream.Read(value, 1, pixel, true);
            for (uint64_t k = 0; k < n; ++k)
                destination[done + k] = value[k % pixel];
        } else {
            stream.Read(destination + done, 1, (uint32_t)n, true);
        }
        done += n;
    }
}

bool DtImageTga::ReadPixels(Stream& stream) {
    const uint32_t entryBytes = (header.colorMapEntryBits + 7) / 8;
    const uint32_t type = header.imageType;
    const bool mapped = type == 1 || type == 9;
    std::vector<uint8_t> palette;  // zero-filled: entries a short file does not supply read 0
    const uint32_t mapBytes = (uint32_t)header.colorMapLength * entryBytes;
    if (mapped && header.colorMapLength > 0) {
        palette.assign(mapBytes, 0);
        stream.Read(palette.data(), 1, mapBytes, true);
    } else if (mapBytes) {
        // A colour map may also come with an image that does not use it; it has to be skipped to
        // reach the pixels.
        stream.Seek((int32_t)mapBytes, kSeekCurrent);
    }
    if (type == 0 || type == 8)
        return true;
    // Without palette entries no index can be resolved, and length - 1 below would wrap. The read
    // succeeds with data left empty.
    if (mapped && header.colorMapLength == 0)
        return true;
    // A level far beyond what the rest of the stream can expand to is not allocated.
    const uint64_t pixels = (uint64_t)width * height;
    // Compares what the stream must supply, which for mapped images is one byte per pixel and not
    // the expanded size. A 1000-byte stream allows 130 * 1000 + 4096 = 134096 bytes.
    const uint64_t stored = mapped ? pixels : levelSize[0];
    if (stored > kMaxExpansion * stream.GetSize() + 4096)
        return false;
    data.SetCount(levelSize[0], false);
    if (levelSize[0])
        std::memset(data.Data(), 0, levelSize[0]);
    if (!mapped) {
        ReadPixelBytes(data.Data(), levelSize[0], stream);
        return true;
    }
    std::vector<uint8_t> indices(pixels, 0);
    ReadPixelBytes(indices.data(), pixels, stream);
    const uint32_t first = header.colorMapFirst, length = header.colorMapLength;
    for (uint64_t i = 0; i < pixels; ++i) {
        uint32_t index = indices[i];
        // Indices outside the map are clamped to its ends. With first 16 and length 4, index 10
        // takes entry 0, 17 takes entry 1 and 40 takes entry 3.
        uint32_t k = index < first ? 0 : index - first;
        if (k >= length)
            k = length - 1;
        std::memcpy(data.Data() + i * entryBytes, &palette[(size_t)k * entryBytes], entryBytes);
    }
    return true;
}

bool DtImageTga::ReadData(Stream& stream) {
    if (state != kImageState_Header)
        return false;
    if (!ReadPixels(stream))
        return false;
    state = kImageState_Data;
    // Bit 16 marks rows stored right to left, and a clear bit 32 marks rows stored bottom up. A
    // descriptor of 0 is therefore only flipped, 32 is left as it is and 48 is only mirrored.
    if (header.descriptor & 16)
        MirrorHorizontally();
    if (!(header.descriptor & 32))
        FlipVertically();
    return true;
}
