// CEL reader: both header forms, the uncompressed picture and the first animation frame's chunks.
#include "image/DtImageCel.h"

#include <cstring>

#include "core/HostFile.h"
#include "core/Log.h"
#include "image/GrFormat.h"

namespace {

// Decodes palette pictures into tightly packed 8-bit RGB, telling the single-picture form from the
// animation form by the first two bytes. ReadHeader must succeed before ReadData, which relies on
// the header fields it filled and, for a single picture, on the stream still standing where the
// header ended. In an animation, palette and pixel chunks of the first frame may come in either
// order, so indices wait in the first byte of each RGB pixel and become colours once the chunks
// have been read.
void LogCel(const char* text) { LogMessage(kLogError, String(text)); }

const char* const kNotCel = "DtImageCel: This is not a valid CEL file.";
const char* const kDecompression = "DtImageCel: Error during decrompression.";
const char* const kCorrupt = "DtImageCel: Corrupt file.";

// Byte-run data gives at most 127 pixels from 2 bytes: a level far beyond that is not allocated.
const uint64_t kMaxExpansion = 130;

}  // namespace

DtImageCel::DtImageCel() : singlePicture(false) {
    std::memset(&picture, 0, sizeof picture);
    std::memset(&animation, 0, sizeof animation);
}

DtImageCel::~DtImageCel() {}

StringView DtImageCel::TypeName() const { return "DtImageCel"; }

bool DtImageCel::ReadHeader(Stream& stream) {
    DtImagedata::Clear();
    stream.dataByteOrder = kByteOrder_Little;
    if (!ReadFileHeader(stream))
        return false;
    state = kImageState_Header;
    return true;
}

// Both forms end in the same level description, so only ReadPixels needs to know, through
// singlePicture, which one was found.
bool DtImageCel::ReadFileHeader(Stream& stream) {
    std::memset(&picture, 0, sizeof picture);
    std::memset(&animation, 0, sizeof animation);
    singlePicture = false;
    uint16_t first = 0;
    stream.Read(&first, 2, 1, true);
    if (first == 0x9119) {
        singlePicture = true;
        picture.magic = first;
        stream.Read(&picture.width, 2, 1, true);
        stream.Read(&picture.height, 2, 1, true);
        stream.Read(&picture.xOffset, 2, 1, true);
        stream.Read(&picture.yOffset, 2, 1, true);
        stream.Read(&picture.bitsPerPixel, 1, 1, true);
        stream.Read(&picture.compression, 1, 1, true);
        stream.Read(&picture.imageSize, 4, 1, true);
        // Completes a 32-byte header (16 bytes of fields and 16 skipped) and leaves the stream at
        // the palette, which ReadPixels reads without seeking.
        stream.Seek(16, kSeekCurrent);
        width = picture.width;
        height = picture.height;
    } else {
        // The two bytes tested above are the low half of the animation's file size, so they are
        // read again as part of it.
        stream.Seek(-2, kSeekCurrent);
        CelAnimationHeader& a = animation;
        stream.Read(&a.fileSize, 4, 1, true);
        stream.Read(&a.magic, 2, 1, true);
        if (a.magic != 0xAF12) {
            LogCel(kNotCel);
            return false;
        }
        stream.Read(&a.frameCount, 2, 1, true);
        stream.Read(&a.width, 2, 1, true);
        stream.Read(&a.height, 2, 1, true);
        stream.Read(&a.depth, 2, 1, true);
        stream.Read(&a.flags, 2, 1, true);
        stream.Read(&a.frameDelay, 4, 1, true);
        stream.Read(&a.reserved, 2, 1, true);
        stream.Read(&a.created, 4, 1, true);
        stream.Read(&a.creator, 4, 1, true);
        stream.Read(&a.updated, 4, 1, true);
        stream.Read(&a.updater, 4, 1, true);
        stream.Read(&a.aspectX, 2, 1, true);
        stream.Read(&a.aspectY, 2, 1, true);
        stream.Read(&a.extensionFlags, 2, 1, true);
        stream.Read(&a.keyFrames, 2, 1, true);
        stream.Read(&a.totalFrames, 2, 1, true);
        stream.Read(&a.requiredMemory, 4, 1, true);
        stream.Read(&a.maximumRegions, 2, 1, true);
        stream.Read(&a.transparentCount, 2, 1, true);
        // Moves from byte 56 to byte 80 of the header, where the frame offsets are.
        stream.Seek(24, kSeekCurrent);
        stream.Read(&a.firstFrameOffset, 4, 1, true);
        stream.Read(&a.secondFrameOffset, 4, 1, true);
        // ReadPixels seeks to firstFrameOffset, so 0 is refused here along with flag values other
        // than 0 and 3.
        if ((a.flags != 0 && a.flags != 3) || a.extensionFlags != 0 || a.firstFrameOffset == 0) {
            LogCel(kNotCel);
            return false;
        }
        width = a.width;
        height = a.height;
    }
    // Computed in 64 bits because the product can exceed the 32-bit levelSize: 40000 x 40000 needs
    // 4.8 billion bytes and is refused.
    const uint64_t size = 3ull * width * height;
    if (size > 0xFFFFFFFFu) {
        LogCel(kNotCel);
        return false;
    }
    dimension = kDimension_2D;
    levelCount = 1;
    faceCount = 1;
    layout = kLayout_RGB;
    componentType = kType_Unorm8Srgb;
    // Rows carry no padding; ReadPixels addresses pixel i at byte 3 x i across the whole level and
    // depends on this.
    levelRowPitch[0] = 3 * width;
    levelSize[0] = (uint32_t)size;
    return true;
}

bool DtImageCel::ReadPixels(Stream& stream) {
    const uint64_t pixels = (uint64_t)width * height;
    uint8_t palette[768];
    std::memset(palette, 0, sizeof palette);  // entries a short file does not supply read 0
    if (singlePicture) {
        stream.Read(palette, 1, 768, true);
        // Ties the allocation to the real stream size, so a tiny file cannot claim a huge picture.
        // A 10000-byte file allows 130 x 10000 + 4096 = 1304096 pixels; the constant part lets
        // small pictures through.
        if (pixels > kMaxExpansion * stream.GetSize() + 4096)
            return false;
        data.SetCount(levelSize[0], false);
        if (levelSize[0])
            std::memset(data.Data(), 0, levelSize[0]);
        // Read as a block into the tail of the level, then spread from the front.
        uint8_t* out = data.Data();
        // The indices occupy the last third of the buffer. With 4 pixels they lie at bytes 8 to
        // 11; pixel 2 writes bytes 6 to 8, reaching only index 0, which is already used, and pixel
        // 3 is read from byte 11 before it is overwritten.
        const uint64_t at = 2 * pixels;
        const uint64_t got = pixels ? stream.Read(out + at, 1, (uint32_t)pixels, true) : 0;
        for (uint64_t i = 0; i < got; ++i) {  // each write lands before the indices still to read
            const uint8_t* entry = palette + 3 * out[at + i];
            // Palette values are scaled from six bits to eight: 63 becomes 252.
            out[3 * i] = (uint8_t)(entry[0] << 2);
            out[3 * i + 1] = (uint8_t)(entry[1] << 2);
            out[3 * i + 2] = (uint8_t)(entry[2] << 2);
        }
        // Also wipes raw indices left in the tail: with 2 of 4 pixels read, bytes 8 and 9 still
        // hold indices that would otherwise show as colour.
        if (got < pixels)  // pixels a short file does not supply are 0
            std::memset(out + 3 * got, 0, (size_t)(3 * (pixels - got)));
        return true;
    }
    const uint32_t frameStart = animation.firstFrameOffset;
    // Seek takes a signed 32-bit offset, so larger values are refused before the cast.
    if (frameStart > 0x7FFFFFFFu || stream.Seek((int32_t)frameStart, kSeekStart) != kSeekSuccess)
        return false;
    uint32_t frameSize = 0;
    uint16_t frameType = 0, chunkCount = 0;
    stream.Read(&frameSize, 4, 1, true);
    stream.Read(&frameType, 2, 1, true);
    if (frameType != 0xF1FA)
        return true;
    stream.Read(&chunkCount, 2, 1, true);
    // The frame header is 16 bytes, 8 read and 8 skipped; chunks start right after it.
    stream.Seek(8, kSeekCurrent);
    const uint64_t frameEnd = (uint64_t)frameStart + frameSize;
    bool paletteSeen = false;
    uint16_t paletteKind = 0;
    // Ends at whichever comes first, the stated chunk count or the end of the frame.
    for (uint32_t taken = 0; taken < chunkCount && stream.Tell() < frameEnd; ++taken) {
        const uint64_t chunkStart = stream.Tell();
        uint32_t chunkSize = 0;
        uint16_t chunkType = 0;
        stream.Read(&chunkSize, 4, 1, true);
        stream.Read(&chunkType, 2, 1, true);
        // Counted from the start of the chunk, because chunkSize includes its own 6-byte header.
        // The 64-bit sum cannot wrap.
        const uint64_t chunkEnd = chunkStart + chunkSize;
        if (chunkType == 4 || chunkType == 11) {
            uint16_t packets = 0;
            // Start values that fail the test below, so a read that delivers nothing is not taken
            // for the expected zeros.
            uint8_t skip = 0xFF, count = 0xFF;
            stream.Read(&packets, 2, 1, true);
            stream.Read(&skip, 1, 1, true);
            stream.Read(&count, 1, 1, true);
            // Accepts only a palette sent whole: one packet, nothing skipped, and a count of 0,
            // which stands for all 256 entries.
            if (packets != 1 || skip != 0 || count != 0) {
                LogCel("DtImageCel: Unsupported palette encoding.");
                return false;
            }
            std::memset(palette, 0, sizeof palette);
            stream.Read(palette, 1, 768, true);
            paletteSeen = true;
            // Remembered because type 11 holds six-bit values, which are scaled after the loop.
            paletteKind = chunkType;
        } else if (chunkType == 15 || chunkType == 16) {
            if (pixels > kMaxExpansion * stream.GetSize() + 4096)
                return false;
            data.SetCount(levelSize[0], false);
            if (levelSize[0])
                std::memset(data.Data(), 0, levelSize[0]);
            uint8_t* out = data.Data();
            if (chunkType == 16) {
                const uint32_t stored = chunkSize - 6;  // wraps below 6 as the format does
                const uint64_t n = pixels < stored ? pixels : stored;
                for (uint64_t i = 0; i < n; ++i) {
                    uint8_t index = 0;
                    if (stream.Read(&index, 1, 1, true) != 1)
                        break;
                    // Only the first byte of the pixel is set; the final loop replaces it and
                    // fills the other two.
                    out[3 * i] = index;
                }
            } else {
                // Each row is coded on its own: a packet count, then packets until the row is
                // full. Width, not the count, ends the row.
                for (uint32_t y = 0; y < height; ++y) {
                    uint8_t counter = 0;
                    if (stream.Read(&counter, 1, 1, true) != 1) {
                        LogCel(kDecompression);
                        return false;
                    }
                    uint32_t x = 0;
                    while (x < width) {
                        int8_t n = 0;
                        if (stream.Read(&n, 1, 1, true) != 1) {
                            LogCel(kDecompression);
                            return false;
                        }
                        // Widened before negation, so -128 gives a run of 128.
                        const uint32_t run = n < 0 ? (uint32_t)(-(int32_t)n) : (uint32_t)n;
                        // Checked before any pixel is written, so a run cannot spill into the next
                        // row or past the buffer.
                        if (x + run > width) {
                            LogCel(kDecompression);
                            return false;
                        }
                        uint8_t* row = out + 3 * ((size_t)y * width);
                        // A positive n repeats one index, a negative n is followed by that many
                        // separate ones: 3, 7 gives 7 7 7, while -2, 7, 9 gives 7 9. Zero writes
                        // nothing and moves on to the next packet.
                        if (n > 0) {
                            uint8_t index = 0;
                            if (stream.Read(&index, 1, 1, true) != 1) {
                                LogCel(kDecompression);
                                return false;
                            }
                            for (uint32_t k = 0; k < run; ++k)
                                row[3 * (x + k)] = index;
                        } else {
                            for (uint32_t k = 0; k < run; ++k) {
                                uint8_t index = 0;
                                if (stream.Read(&index, 1, 1, true) != 1) {
                                    LogCel(kDecompression);
                                    return false;
                                }
                                row[3 * (x + k)] = index;
                            }
                        }
                        x += run;
                        // Stops at 0 instead of wrapping, so a row may use more packets than its
                        // one-byte count states. A count left over when the row is full is an
                        // error.
                        if (counter != 0)
                            --counter;
                    }
                    if (counter != 0 || x != width) {
                        LogCel(kDecompression);
                        return false;
                    }
                    // Checked once per row, so data running past the chunk is noticed at the end
                    // of the row that crosses it.
                    if (stream.Tell() > chunkEnd) {
                        LogCel(kCorrupt);
                        return false;
                    }
                }
            }
        } else if (chunkEnd <= 0x7FFFFFFFu) {
            // Chunk types not handled above are stepped over by their stated size.
            stream.Seek((int32_t)chunkEnd, kSeekStart);
        } else {
            LogCel(kCorrupt);
            return false;
        }
        // Chunks end on even offsets: after reading up to 101 the stream moves to 102, and
        // chunkSize must count that padding byte for the next test to pass.
        if (stream.Tell() % 2 != 0)
            stream.Seek(1, kSeekCurrent);
        if (stream.Tell() != chunkEnd) {
            LogCel(kCorrupt);
            return false;
        }
    }
    // Both tests wait until the loop is done because either chunk may come first, and the
    // expansion below needs both.
    if (data.IsEmpty()) {
        LogCel("DtImageCel: No image data in first frame.");
        return false;
    }
    if (!paletteSeen) {
        LogCel("DtImageCel: First frame does not contain a palette.");
        return false;
    }
    // Done once, on the last palette read, so the shift is never applied twice.
    if (paletteKind == 11) {
        for (uint8_t& b : palette)
            b = (uint8_t)(b << 2);
    }
    // Safe to run forwards, unlike a spread from packed indices: each pixel's index lies inside
    // its own three bytes and is looked up before they are overwritten.
    uint8_t* out = data.Data();
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* entry = palette + 3 * out[3 * i];
        out[3 * i] = entry[0];
        out[3 * i + 1] = entry[1];
        out[3 * i + 2] = entry[2];
    }
    return true;
}

// The state advances only on success, so a failed read leaves the image at the header stage.
bool DtImageCel::ReadData(Stream& stream) {
    if (state != kImageState_Header)
        return false;
    if (!ReadPixels(stream))
        return false;
    state = kImageState_Data;
    return true;
}
