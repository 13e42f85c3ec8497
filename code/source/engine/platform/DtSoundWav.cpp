// DtSoundWav: the RIFF WAVE chunk walk and the sample kinds it recognises.
#include "platform/DtSoundWav.h"

#include <cstring>
#include <utility>

#include "core/HostFile.h"
#include "core/Log.h"
#include "core/Stream.h"

namespace {

const char* const kCorruptChunks = "RiffWaveParser: Corrupt chunk structure.";

uint16_t U16(const uint8_t* b) { return uint16_t(b[0] | (b[1] << 8)); }
uint32_t U32(const uint8_t* b) { return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24); }

// The chunk walk over a stream. Positions are 64-bit so that no declared size can wrap the list
// end or move the walk backwards; a position at or past the stream's size is the end.
class RiffWaveParser {
public:
    RiffWaveParser(Stream* stream, DtSoundWav* sound) : stream(stream), sound(sound) {}

    bool Parse() {
        if (stream->Seek(0, kSeekStart) != kSeekSuccess)
            return false;
        size = stream->GetSize();
        pos = 0;
        if (AtEnd())
            return false;
        uint8_t head[12];
        ReadAt(0, head, 12);
        if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
            return false;
        listEnd = 8 + uint64_t(U32(head + 4));
        pos = 12;
        while (pos < listEnd && !AtEnd()) {
            uint64_t bodyStart = pos;
            if (!Body()) {
                pos = bodyStart;
                break;
            }
        }
        bool atListEnd = AtEnd() ? size <= listEnd : pos == listEnd;
        if (!atListEnd) {
            LogMessage(kLogError, String(kCorruptChunks));
            return false;
        }
        return AtEnd();  // bytes after the RIFF chunk fail without a message
    }

private:
    struct Chunk {
        char id[4];
        uint32_t size;
        uint64_t body;  // position of the body
        uint64_t next;  // position after the body and its pad byte
    };

    bool AtEnd() const { return pos >= size; }

    // Copies the bytes present at p; the rest of the n bytes read as 0.
    void ReadAt(uint64_t p, uint8_t* out, uint32_t n) {
        std::memset(out, 0, n);
        if (p >= size || p > 0x7FFFFFFF)
            return;
        uint64_t present = size - p < n ? size - p : n;
        if (stream->Seek(int32_t(p), kSeekStart) == kSeekSuccess)
            stream->Read(out, 1, uint32_t(present), true);
    }

    Chunk Peek() {
        uint8_t head[8];
        ReadAt(pos, head, 8);
        Chunk c;
        std::memcpy(c.id, head, 4);
        c.size = U32(head + 4);
        c.body = pos + 8;
        c.next = c.body + c.size + (c.size & 1);
        return c;
    }

    static bool Is(const Chunk& c, const char* id) { return std::memcmp(c.id, id, 4) == 0; }

    void ReadFormat(const Chunk& c) {
        uint8_t b[16];
        ReadAt(c.body, b, 16);
        sound->formatTag = U16(b);
        sound->fmtChannels = U16(b + 2);
        sound->sampleRate = U32(b + 4);
        sound->byteRate = U32(b + 8);
        sound->fmtBlockAlign = U16(b + 12);
        sound->bitsPerSample = U16(b + 14);
    }

    void ReadFact(const Chunk& c) {
        uint8_t b[4];
        ReadAt(c.body, b, 4);
        sound->factFrames = U32(b);
    }

    // Appends the body's bytes that the stream holds; a size declared past the stream's end never
    // allocates more than is there.
    bool ReadData(const Chunk& c) {
        if (c.body >= size || c.size == 0)
            return true;
        uint64_t present = size - c.body < c.size ? size - c.body : c.size;
        uint32_t old = sound->data.Count();
        if (present > 0xFFFFFFFFu - old || c.body > 0x7FFFFFFF)
            return false;
        sound->data.Resize(old + uint32_t(present));
        if (stream->Seek(int32_t(c.body), kSeekStart) != kSeekSuccess ||
            stream->Read(sound->data.Data() + old, 1, uint32_t(present), true) != present) {
            sound->data.Resize(old);
            return false;
        }
        return true;
    }

    // Walks to the first chunk `id` (of at least minimum bytes) and reads it; "fact" chunks on the
    // way are read, others skipped. False at the list's end.
    bool UpTo(const char* id, uint32_t minimum, bool isData) {
        for (;;) {
            if (pos >= listEnd || AtEnd())
                return false;
            Chunk c = Peek();
            if (Is(c, id) && c.size >= minimum) {
                if (isData) {
                    if (!ReadData(c))
                        return false;
                } else {
                    ReadFormat(c);
                }
                pos = c.next;
                return true;
            }
            if (Is(c, "fact") && c.size >= 4)
                ReadFact(c);
            pos = c.next;
        }
    }

    bool Body() {
        if (!UpTo("fmt ", 16, false) || !UpTo("data", 0, true))
            return false;
        while (pos < listEnd && !AtEnd()) {
            Chunk c = Peek();
            if (Is(c, "fact") && c.size >= 4)
                ReadFact(c);
            pos = c.next;
        }
        return true;
    }

    Stream* stream;
    DtSoundWav* sound;
    uint64_t size = 0;
    uint64_t pos = 0;
    uint64_t listEnd = 0;
};

// Frames an IMA ADPCM data chunk holds: 2a - 7 a whole block, 2r - 7 a last partial block of
// r >= 4 bytes.
uint64_t AdpcmFramesHeld(uint32_t bytes, uint32_t blockAlign) {
    uint64_t whole = bytes / blockAlign;
    uint64_t rest = bytes % blockAlign;
    uint64_t frames = whole * (2 * uint64_t(blockAlign) - 7);
    if (rest >= 4)
        frames += 2 * rest - 7;
    return frames;
}

}  // namespace

DtSoundWav::DtSoundWav()
    : kind(0), frames(0), channels(0), rate(0), blockAlign(0), formatTag(0), fmtChannels(0), sampleRate(0),
      byteRate(0), fmtBlockAlign(0), bitsPerSample(0), factFrames(0) {}

DtSoundWav::~DtSoundWav() {}

StringView DtSoundWav::TypeName() const { return "DtSoundWav"; }

void DtSoundWav::Clear() {
    kind = 0;
    frames = 0;
    channels = 0;
    rate = 0;
    data.SetCount(0, false);
}

bool DtSoundWav::Read(SharedRef streamRef) {
    Clear();
    blockAlign = 0;
    formatTag = 0;
    fmtChannels = 0;
    sampleRate = 0;
    byteRate = 0;
    fmtBlockAlign = 0;
    bitsPerSample = 0;
    factFrames = 0;
    if (!streamRef)
        return false;
    RiffWaveParser parser(streamRef.As<Stream>(), this);
    bool parsed = parser.Parse();
    streamRef.Reset();
    if (!parsed || fmtChannels == 0) {
        Clear();
        return false;
    }
    channels = fmtChannels;
    uint32_t bytes = data.Count();
    switch (formatTag) {
        case 1:
            if (bitsPerSample == 8) {
                kind = kSoundKind_Pcm8;
                frames = bytes / channels;
            } else if (bitsPerSample == 16) {
                kind = kSoundKind_Pcm16;
                frames = bytes / (2 * channels);
            }
            break;
        case 6:
            kind = kSoundKind_Alaw;
            frames = bytes / channels;
            break;
        case 7:
            kind = kSoundKind_Mulaw;
            frames = bytes / channels;
            break;
        case 0x11:
            // Below 4 bytes a block holds no header, hence no frame; a "fact" count larger than the
            // data is cut to the frames the data holds.
            if (fmtBlockAlign >= 4 && factFrames != 0) {
                kind = kSoundKind_ImaAdpcm;
                blockAlign = fmtBlockAlign;
                uint64_t held = AdpcmFramesHeld(bytes, blockAlign);
                frames = factFrames < held ? factFrames : uint32_t(held);
            }
            break;
        default:
            break;
    }
    if (kind == kSoundKind_None) {
        Clear();
        return false;
    }
    rate = sampleRate;
    if (rate == 0) {
        Clear();
        return false;
    }
    return true;
}

DtSoundWav* DtSoundWav::CreateFromStream(SharedRef streamRef) {
    if (!streamRef)
        return nullptr;
    uint8_t head[16] = {0};
    uint32_t got = streamRef.As<Stream>()->Read(head, 1, 16, true);
    streamRef.Reset();
    if (got < 16 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return nullptr;
    return new DtSoundWav;
}
