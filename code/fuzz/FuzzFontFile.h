// FuzzFontFile: a file system holding one small font made in memory (a grey native image with a
// glyph table for digits, letters and punctuation), for the UI fuzz targets.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "ui/UiFontmapWriter.h"

// Answers reads of one path with the font's bytes; everything else is absent.
class FuzzFontFile : public FsSystem {
public:
    // The font is found at path, which must outlive the file system.
    explicit FuzzFontFile(const char* path) : path(path) {}

    SharedRef Open(String name, uint32_t mode) override {
        static const std::vector<uint8_t> bytes = FontBytes();
        if (mode != kOpenModeRead || !name.EqualsCString(path))
            return SharedRef();
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        return SharedRef(new MemoryStream(block, uint32_t(bytes.size()), true));
    }

private:
    static std::vector<uint8_t> FontBytes() {
        SharedRef image(DtImagedata::Create(kDimension_2D, kLayout_L, kType_Unorm8, 1, 1, 16, 16, 1));
        DtImagedata* picture = image.As<DtImagedata>();
        std::memset(picture->LevelData(0, 0), 0x80, picture->LevelByteSize(0));
        SharedRef out(new GrowableMemoryStream());
        picture->Write(out);
        const Array<uint8_t>& bytes = out.As<GrowableMemoryStream>()->Bytes();
        std::vector<uint8_t> file(bytes.Data(), bytes.Data() + bytes.Count());
        UiFontmapWriter writer;
        for (uint32_t c = 33; c < 127; ++c) {
            UiFontGlyph g;
            g.codePoint = c;
            g.advance = 0.3f + 0.01f * float(c % 17);
            g.bearing = 0.02f;
            g.top = 0.7f;
            g.width = g.advance - 0.04f;
            g.height = 0.7f + 0.01f * float(c % 5);
            for (int k = 0; k < 8; ++k)
                g.tex[k] = float((c + k) % 16) / 16.0f;
            writer.glyphs.push_back(g);
        }
        writer.AppendTo(file);
        return file;
    }

    const char* path;
};
