// PNG reader: chunk scans, the header pass and the data pass up to the inflated rows.
#include "image/DtImagePng.h"

#include <cstring>

#include "core/HostFile.h"
#include "core/Inflate.h"
#include "core/Log.h"
#include "image/GrFormat.h"

namespace {

// Reads a PNG in two passes over one stream. The first walks the chunks up to the first IDAT, with
// PngChunkParser storing what it finds in the DtImagePng fields, and LoadHeader turns those into
// layout, component type and sizes. The stream is left at that IDAT, so ReadData has to come next
// with the stream unmoved. It joins the IDAT payloads, inflates them, undoes the row filters and
// then expands, swaps or keys the samples in place. state advances only at the end of a pass, so a
// failed pass does not reach it.
const uint32_t kMaxPngLength = 0x7FFFFFFFu;  // chunk lengths and extents of the PNG standard

void LogPngError(const char* text) { LogMessage(kLogError, String(text)); }

}  // namespace

DtImagePng::DtImagePng() { ClearPng(); }

DtImagePng::~DtImagePng() {}

StringView DtImagePng::TypeName() const { return "DtImagePng"; }

// Keeps a reused object from carrying over the palette, key or gamma of an earlier file. The zero
// bitDepth matters too: LoadHeader refuses it, which covers files whose IHDR was not read.
void DtImagePng::ClearPng() {
    ihdrWidth = ihdrHeight = 0;
    bitDepth = colorType = compressionMethod = filterMethod = interlaceMethod = 0;
    gamaValue = 0.0f;
    srgbSeen = false;
    palette.Reallocate(0);
    hasTrns = false;
    trnsGrey = trnsRed = trnsGreen = trnsBlue = 0;
}

void DtImagePng::Clear() {
    DtImagedata::Clear();
    ClearPng();
}

// --- Chunk parser -------------------------------------------------------------------------------

PngChunkParser::PngChunkParser(DtImagePng* target, Stream* s) : image(target), stream(s) {
    cursor = TextCursor::End();
}

// Compares exactly four bytes and leaves the cursor where the mismatch occurred, so ReadChunk and
// PeekChunk restore it. The cast keeps 0x89 comparable where char is signed.
bool PngChunkParser::MatchBytes(const char* bytes) {
    for (int i = 0; i < 4; ++i) {
        if (cursor.AtEnd() || cursor.CurrentByte() != (uint8_t)bytes[i])
            return false;
        cursor.Advance();
    }
    return true;
}

bool PngChunkParser::MatchSignatureHead() { return MatchBytes("\x89PNG"); }
bool PngChunkParser::MatchSignatureTail() { return MatchBytes("\r\n\x1A\n"); }
bool PngChunkParser::MatchIhdr() { return MatchBytes("IHDR"); }
bool PngChunkParser::MatchPlte() { return MatchBytes("PLTE"); }
bool PngChunkParser::MatchGama() { return MatchBytes("gAMA"); }
bool PngChunkParser::MatchSrgb() { return MatchBytes("sRGB"); }
bool PngChunkParser::MatchTrns() { return MatchBytes("tRNS"); }
bool PngChunkParser::MatchIdat() { return MatchBytes("IDAT"); }
bool PngChunkParser::MatchIend() { return MatchBytes("IEND"); }

// Handles one chunk: length, type, payload, CRC. On success the cursor stands at the next chunk;
// on failure it is back at the start of this one, so another reader can try it or Scan can skip
// it. The parsers check the length before they store anything, so a refused chunk leaves the image
// fields as they were.
bool PngChunkParser::ReadChunk(Matcher match, Parser parse) {
    if (cursor.AtEnd())
        return false;
    const TextCursor saved = cursor;
    const uint32_t length = cursor.ReadUInt32BigEndian();
    if (cursor.AtEnd() || length > kMaxPngLength || !(this->*match)()) {
        cursor = saved;
        return false;
    }
    // Measured from behind the type field: an IHDR at offset 8 has its payload at 16 and continues
    // at 16 + 13 + 4 = 33.
    const uint64_t continuation = (uint64_t)cursor.position + length + 4;  // after the CRC
    if (continuation > 0xFFFFFFFFu || !(this->*parse)(length)) {
        cursor = saved;
        return false;
    }
    // An absolute jump, so a parser may leave payload bytes unread, as ParseSrgb does with its
    // whole payload.
    cursor.SeekTo((uint32_t)continuation);
    return true;
}

// Tests the type of the next chunk without consuming it. Scans that must stop in front of a chunk
// use this as their target.
bool PngChunkParser::PeekChunk(Matcher match) {
    if (cursor.AtEnd())
        return false;
    const TextCursor saved = cursor;
    cursor.ReadUInt32BigEndian();
    bool found = !cursor.AtEnd() && (this->*match)();
    cursor = saved;
    return found;
}

bool PngChunkParser::ReadIhdrChunk() { return ReadChunk(&PngChunkParser::MatchIhdr, &PngChunkParser::ParseIhdr); }
bool PngChunkParser::ReadPlteChunk() { return ReadChunk(&PngChunkParser::MatchPlte, &PngChunkParser::ParsePlte); }
bool PngChunkParser::ReadGamaChunk() { return ReadChunk(&PngChunkParser::MatchGama, &PngChunkParser::ParseGama); }
bool PngChunkParser::ReadSrgbChunk() { return ReadChunk(&PngChunkParser::MatchSrgb, &PngChunkParser::ParseSrgb); }
bool PngChunkParser::ReadTrnsChunk() { return ReadChunk(&PngChunkParser::MatchTrns, &PngChunkParser::ParseTrns); }
bool PngChunkParser::ReadIdatChunk() { return ReadChunk(&PngChunkParser::MatchIdat, &PngChunkParser::AppendIdat); }
bool PngChunkParser::PeekIdat() { return PeekChunk(&PngChunkParser::MatchIdat); }
bool PngChunkParser::PeekIend() { return PeekChunk(&PngChunkParser::MatchIend); }

bool PngChunkParser::ParseIhdr(uint32_t length) {
    if (length != 13)
        return false;
    image->ihdrWidth = cursor.ReadUInt32BigEndian();
    image->ihdrHeight = cursor.ReadUInt32BigEndian();
    uint8_t bytes[5];
    for (uint8_t& b : bytes) {
        b = cursor.CurrentByte();
        cursor.Advance();
    }
    image->bitDepth = bytes[0];
    image->colorType = bytes[1];
    image->compressionMethod = bytes[2];
    image->filterMethod = bytes[3];
    image->interlaceMethod = bytes[4];
    return true;
}

// Takes 1 to 256 entries of three bytes. Alpha starts at 255, so entries that a later tRNS does
// not reach stay opaque.
bool PngChunkParser::ParsePlte(uint32_t length) {
    if (length < 3 || length > 768 || length % 3 != 0)
        return false;
    Array<PngPaletteEntry>& palette = image->palette;
    palette.Resize(length / 3);
    for (uint32_t i = 0; i < length / 3; ++i) {
        uint8_t rgb[3];
        for (uint8_t& c : rgb) {
            c = cursor.CurrentByte();
            cursor.Advance();
        }
        palette[i] = {rgb[0], rgb[1], rgb[2], 255};
    }
    return true;
}

bool PngChunkParser::ParseGama(uint32_t length) {
    if (length < 4)
        return false;
    // The file stores the value times 100000: 45455 becomes 0.45455, which LoadHeader inverts to a
    // gamma of about 2.2.
    image->gamaValue = (float)cursor.ReadUInt32BigEndian() / 100000.0f;
    return true;
}

bool PngChunkParser::ParseSrgb(uint32_t) {
    image->srgbSeen = true;
    return true;
}

// The payload depends on the colour type, so IHDR must have been parsed before, and PLTE too for
// indexed images. Types 4 and 6 carry their own alpha: the chunk is refused and Scan steps over
// it.
bool PngChunkParser::ParseTrns(uint32_t length) {
    switch (image->colorType) {
    case 0:
        if (length < 2)
            return false;
        image->hasTrns = true;
        image->trnsGrey = cursor.ReadUInt16BigEndian();
        return true;
    case 2:
        if (length < 6)
            return false;
        image->hasTrns = true;
        image->trnsRed = cursor.ReadUInt16BigEndian();
        image->trnsGreen = cursor.ReadUInt16BigEndian();
        image->trnsBlue = cursor.ReadUInt16BigEndian();
        return true;
    case 3:
        // The list may be shorter than the palette but not longer, since each byte goes straight
        // into an existing entry.
        if (length > image->palette.Count())
            return false;
        image->hasTrns = true;
        for (uint32_t i = 0; i < length; ++i) {
            image->palette[i].alpha = cursor.CurrentByte();
            cursor.Advance();
        }
        return true;
    default:
        return false;
    }
}

// Appends one payload to idatData and returns true even when bytes are missing; idatShort reports
// that, and it ends the loop in ScanImageData.
bool PngChunkParser::AppendIdat(uint32_t length) {
    // Grown by what arrives, piece by piece: a declared length never sizes a buffer by itself.
    const uint32_t kPiece = 1u << 16;
    uint32_t left = length;
    // Room for the chunk as far as the stream holds it, so that pieces append without copying.
    const uint64_t available = (uint64_t)idatData.Count() + (length < stream->GetSize() ? length : stream->GetSize());
    if (available <= 0xFFFFFFFFu)
        idatData.Reserve((uint32_t)available);
    while (left > 0) {
        uint32_t want = left < kPiece ? left : kPiece;
        uint32_t at = idatData.Count();
        if ((uint64_t)at + want > 0xFFFFFFFFu) {
            idatShort = true;
            break;
        }
        idatData.Resize(at + want);
        // The array is grown to the wanted size first, then cut back to what was delivered, so
        // Count() covers only bytes really read.
        uint32_t got = cursor.ReadBytes(idatData.Data() + at, want, true);
        idatData.Resize(at + got);
        left -= got;
        if (got < want) {
            idatShort = true;
            break;
        }
    }
    return true;
}

// Moves chunk by chunk until target matches. Before that, each chunk is offered to the readers in
// turn, and one that none accepts is skipped by its length. Reaching the end after at least one
// chunk also returns true, so the result alone does not prove that the target was found.
bool PngChunkParser::Scan(Matcher target, bool targetConsumes, const Matcher* readers, uint32_t readerCount) {
    (void)targetConsumes;
    if ((this->*target)())
        return true;
    const TextCursor start = cursor;
    bool handled = false;
    for (;;) {
        if (cursor.AtEnd()) {
            if (!handled)
                cursor = start;
            return handled;
        }
        bool read = false;
        for (uint32_t r = 0; r < readerCount && !read; ++r)
            read = (this->*readers[r])();
        if (!read) {
            const TextCursor here = cursor;
            const uint32_t length = cursor.ReadUInt32BigEndian();
            // Length field, payload, then type and CRC: a 13-byte chunk at offset 8 leads to 8 + 4
            // + 13 + 8 = 33, the same place ReadChunk computes.
            const uint64_t next = (uint64_t)here.position + 4 + (uint64_t)length + 8;
            if (length > kMaxPngLength || next > 0xFFFFFFFFu) {  // a scan never jumps past 2^31 - 1
                cursor = here;
                return handled;
            }
            cursor.SeekTo((uint32_t)next);
        }
        handled = true;
        if (cursor.AtEnd() || (this->*target)())
            return true;
    }
}

// tRNS is not among the readers here because its alpha values need palette entries to go into; one
// found before PLTE is skipped.
bool PngChunkParser::ScanToPlte() {
    static const Matcher readers[] = {&PngChunkParser::ReadGamaChunk, &PngChunkParser::ReadSrgbChunk};
    return Scan(&PngChunkParser::ReadPlteChunk, true, readers, 2);
}

bool PngChunkParser::ScanToIdatAfterPlte() {
    static const Matcher readers[] = {&PngChunkParser::ReadTrnsChunk};
    return Scan(&PngChunkParser::PeekIdat, false, readers, 1);
}

// For images that are not indexed. A PLTE chunk has no reader here and is passed over like an
// unknown one.
bool PngChunkParser::ScanToIdat() {
    static const Matcher readers[] = {&PngChunkParser::ReadGamaChunk, &PngChunkParser::ReadSrgbChunk,
                                      &PngChunkParser::ReadTrnsChunk};
    return Scan(&PngChunkParser::PeekIdat, false, readers, 3);
}

bool PngChunkParser::ScanToIend() { return Scan(&PngChunkParser::PeekIend, false, nullptr, 0); }

bool PngChunkParser::ScanHeader() {
    stream->Seek(0, kSeekStart);
    cursor.Open(stream);
    bool ok = MatchSignatureHead() && MatchSignatureTail() && ReadIhdrChunk();
    if (ok) {
        // Indexed images take two scans so that the palette exists before tRNS is parsed.
        if (image->colorType == 3 && image->bitDepth <= 8)
            ok = ScanToPlte() && ScanToIdatAfterPlte();
        else
            ok = ScanToIdat();
    }
    // Puts the stream where the cursor stopped, at the length field of the first IDAT if one was
    // found. ScanImageData opens its cursor from there.
    stream->Seek((int32_t)cursor.position, kSeekStart);
    return ok;
}

// Collects consecutive IDAT chunks. The first chunk of another type ends the loop with the cursor
// restored to its start, and the scan to IEND goes on from there.
bool PngChunkParser::ScanImageData() {
    cursor.Open(stream);
    bool ok = ReadIdatChunk();
    while (ok && !idatShort && !cursor.AtEnd() && ReadIdatChunk()) {
    }
    ScanToIend();
    return ok;
}

// --- Passes -------------------------------------------------------------------------------------

bool DtImagePng::ReadHeader(Stream& stream) {
    Clear();
    return LoadHeader(stream);
}

bool DtImagePng::LoadHeader(Stream& stream) {
    {
        PngChunkParser parser(this, &stream);
        // The result is not tested: without a valid signature and IHDR, bitDepth is still 0 and
        // the depth check below refuses the file.
        parser.ScanHeader();
    }
    if (interlaceMethod != 0)
        return false;
    width = ihdrWidth;
    height = ihdrHeight;
    // An sRGB chunk takes precedence over gAMA: gamma then keeps the value that Clear left.
    if (!srgbSeen && gamaValue > 0.0f)
        gamma = 1.0f / gamaValue;
    // Depths below 8 also get an 8-bit type because the data pass widens them to whole bytes.
    if (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8) {
        componentType = gamma >= 1.4832397f ? kType_Unorm8Srgb : kType_Unorm8;
    } else if (bitDepth == 16) {
        gamma = 1.0f;
        componentType = kType_Unorm16;
    } else {
        LogPngError("DtImagePng: Unsupported bit depth.");
        return false;
    }
    switch (colorType) {
    case 0:
        // A tRNS chunk adds an alpha channel to the layout here; the data pass fills it from the
        // key colour or the palette.
        layout = hasTrns ? kLayout_LA : kLayout_L;
        break;
    case 2:
    case 3:
        layout = hasTrns ? kLayout_RGBA : kLayout_RGB;
        break;
    case 4:
        layout = kLayout_LA;
        break;
    case 6:
        layout = kLayout_RGBA;
        break;
    default:
        LogPngError("DtImagePng: Unsupported color type.");
        return false;
    }
    // Pairings the standard forbids.
    if ((colorType != 0 && colorType != 3 && bitDepth < 8) || (colorType == 3 && bitDepth == 16)) {
        LogPngError("DtImagePng: Unsupported bit depth.");
        return false;
    }
    if (ihdrWidth > kMaxPngLength || ihdrHeight > kMaxPngLength)
        return false;
    // Every size the data pass forms must fit in 32 bits.
    const uint64_t samples = colorType == 3 ? 1 : (colorType & 2) + 1 + ((colorType >> 2) & 1);
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The extra
    // byte per row in filteredSize is the filter type.
    const uint64_t rowBytes = ((uint64_t)ihdrWidth * bitDepth * samples + 7) / 8;
    const uint64_t filteredSize = (rowBytes + 1) * ihdrHeight;
    const uint64_t pitch = (uint64_t)PixelByteSize(layout, componentType) * width;
    const uint64_t size = pitch * height;
    // rowBytes needs its own test: filteredSize can wrap past 64 bits only when rowBytes is
    // already past 32.
    if (rowBytes > 0xFFFFFFFFu || filteredSize > 0xFFFFFFFFu || size > 0xFFFFFFFFu)
        return false;
    dimension = kDimension_2D;
    levelCount = 1;
    faceCount = 1;
    levelRowPitch[0] = (uint32_t)pitch;
    levelSize[0] = (uint32_t)size;
    state = kImageState_Header;
    return true;
}

// LoadImageData sets state as its last step, so state alone tells whether the pixels are complete.
bool DtImagePng::ReadData(Stream& stream) {
    if (state != kImageState_Header)
        return false;
    LoadImageData(stream);
    return state == kImageState_Data;
}

bool DtImagePng::LoadImageData(Stream& stream) {
    PngChunkParser parser(this, &stream);
    parser.ScanImageData();
    const Array<uint8_t>& idat = parser.idatData;
    // Six bytes are the two of the zlib header plus the four of the checksum at the end.
    if (parser.idatShort || idat.Count() < 6)
        return false;
    const uint8_t cmf = idat[0], flg = idat[1];
    // Requires the deflate method, no preset dictionary and a header divisible by 31. The common
    // pair 0x78 0x9C passes: 120 * 256 + 156 = 30876 = 31 * 996.
    if ((cmf & 0x0F) != 8 || (flg & 0x20) != 0 || ((uint32_t)cmf * 256 + flg) % 31 != 0)
        return false;
    const bool paletted = colorType == 3 && !palette.IsEmpty();
    if (colorType == 3 && !paletted)
        return false;  // an indexed image needs its palette
    const uint32_t samples = paletted ? 1 : (colorType & 2) + 1 + ((colorType >> 2) & 1);
    const uint64_t rowBytes = ((uint64_t)ihdrWidth * bitDepth * samples + 7) / 8;
    const uint64_t filteredSize = (rowBytes + 1) * ihdrHeight;
    // Deflate expands at most 1032 : 1: more than that from these bytes cannot be right.
    if (filteredSize > 1032ull * idat.Count() + 1024)
        return false;
    // One buffer for both: the filtered rows are inflated into its tail and undone towards its
    // front, each row's output at or before its input, so no second picture-sized block is needed.
    const uint64_t bufferSize = filteredSize > levelSize[0] ? filteredSize : levelSize[0];
    data.SetCount(bufferSize ? (uint32_t)bufferSize : 1, false);  // every byte is written below
    uint8_t* pixels = data.Data();
    // For a 100 x 10 picture with 8-bit indices and RGB output, filteredSize is 1010 and the level
    // takes 3000 bytes, so the filtered rows start at 1990. Row 9 is read from 2899 and written to
    // 2700.
    uint8_t* filtered = pixels + (bufferSize - filteredSize);
    // The two header bytes are skipped because they were checked above. Fewer bytes than the rows
    // need counts as failure, just like an error.
    int32_t produced = InflateBuffer(filtered, (uint32_t)filteredSize, idat.Data() + 2, idat.Count() - 2);
    if (produced < 0 || (uint64_t)produced != filteredSize)
        return false;
    // Distance in bytes to the same sample of the pixel to the left, which the filters refer to: 3
    // for 8-bit RGB, 8 for 16-bit RGBA, and 1 when a pixel is smaller than a byte.
    const uint32_t stride = bitDepth * samples / 8 ? bitDepth * samples / 8 : 1;
    const uint32_t pitch = levelRowPitch[0];
    if (!PngUnfilterRows(pixels, filtered, (uint32_t)rowBytes, ihdrHeight, pitch, stride))
        return false;
    // Where the filter bytes made the buffer larger than the level, the count is cut to the level
    // size. The pointer is fetched again afterwards.
    if (data.Count() != levelSize[0]) {
        data.SetCount(levelSize[0], false);
        pixels = data.Data();
    }

    if (paletted) {
        const uint32_t entries = 1u << bitDepth;
        // A 4-bit index can reach 16 entries. With a palette of 10, entries 10 to 15 are filled in
        // and the count then returns to 10, while the expanders still read up to 16. This relies
        // on a shrinking Resize leaving the storage in place.
        if (palette.Capacity() < entries || palette.Count() < entries) {
            uint32_t count = palette.Count();
            palette.Resize(entries);
            for (uint32_t i = count; i < entries; ++i)  // damaged indices read opaque black
                palette[i] = {0, 0, 0, 255};
            palette.Resize(count);
        }
        const PngPaletteEntry* entriesData = palette.Data();
        const bool rgba = layout == kLayout_RGBA;
        switch (bitDepth) {
        case 1:
            (rgba ? PngExpandPalette1Rgba : PngExpandPalette1Rgb)(pixels, width, height, pitch, entriesData);
            break;
        case 2:
            (rgba ? PngExpandPalette2Rgba : PngExpandPalette2Rgb)(pixels, width, height, pitch, entriesData);
            break;
        case 4:
            (rgba ? PngExpandPalette4Rgba : PngExpandPalette4Rgb)(pixels, width, height, pitch, entriesData);
            break;
        default:
            (rgba ? PngExpandPalette8Rgba : PngExpandPalette8Rgb)(pixels, width, height, pitch, entriesData);
            break;
        }
    } else {
        uint8_t greyKey = (uint8_t)trnsGrey;
        if (bitDepth < 8) {
            if (bitDepth == 1) {
                PngExpandGrey1(pixels, width, height, pitch);
                // The key is stored at the file's bit depth but is compared after expansion to 8
                // bits, so it must be scaled like the samples.
                greyKey = trnsGrey != 0 ? 255 : 0;
            } else {
                (bitDepth == 2 ? PngExpandGrey2 : PngExpandGrey4)(pixels, width, height, pitch);
                // At 2 bits a key of 2 becomes 2 / 3 * 255 + 0.5 = 170.5, cut to 170; at 4 bits a
                // key of 5 becomes 85.
                float scaled = (float)(trnsGrey & 0xFF) / (bitDepth == 2 ? 3.0f : 15.0f) * 255.0f + 0.5f;
                scaled = scaled < 0.0f ? 0.0f : (scaled > 255.0f ? 255.0f : scaled);
                greyKey = (uint8_t)scaled;
            }
        } else if (bitDepth == 16) {
            // Samples are stored high byte first. The swap has to precede the keying because the
            // key values were already converted when tRNS was read.
            PngSwapSamples16(pixels, width, height, pitch);
        }
        // Applies to colour types 0 and 2 only: ParseTrns refuses 4 and 6, and the palette
        // expansion above handles type 3.
        if (hasTrns) {
            if (bitDepth <= 8) {
                if (layout == kLayout_LA) {
                    PngKeyAlphaGrey8(pixels, width, height, pitch, greyKey);
                } else if (layout == kLayout_RGBA) {
                    const uint8_t key[3] = {(uint8_t)trnsRed, (uint8_t)trnsGreen, (uint8_t)trnsBlue};
                    PngKeyAlphaRgb8(pixels, width, height, pitch, key);
                }
            } else if (layout == kLayout_LA) {
                PngKeyAlphaGrey16(pixels, width, height, pitch, trnsGrey);
            } else if (layout == kLayout_RGBA) {
                const uint16_t key[3] = {trnsRed, trnsGreen, trnsBlue};
                PngKeyAlphaRgb16(pixels, width, height, pitch, key);
            }
        }
    }
    state = kImageState_Data;
    return true;
}
