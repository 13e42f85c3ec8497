// Helpers of the scene-data tests: a texture registry of our own registered under the graphics
// layer's type name, a byte builder for stored forms, and streams over bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/MemoryStream.h"
#include "core/Resource.h"
#include "core/ResourceFinder.h"

// A texture registry as the scene data sees it: reached only through the finder table.
class TestTexture : public Resource {
public:
    explicit TestTexture(String path) : Resource(std::move(path)) {}
    ~TestTexture() override {
        Orphan();
        Registry().Remove(name, this);
    }
    bool DoLoad() override { return true; }
    void DoUnload() override {}

    static ResourceRegistry<TestTexture>& Registry() {
        static ResourceRegistry<TestTexture>* registry = new ResourceRegistry<TestTexture>;
        return *registry;
    }
    static SharedRef FindOrCreate(String path, uint32_t flags) {
        return Registry().FindOrCreate(std::move(path), flags);
    }
};

// Registers the test registry as "GrTextureResource" while it lives.
class TextureRegistryScope {
public:
    TextureRegistryScope() { RegisterResourceFinder("GrTextureResource", &TestTexture::FindOrCreate); }
    ~TextureRegistryScope() { RegisterResourceFinder("GrTextureResource", nullptr); }
};

// The path of a texture reference, "" for null.
inline std::string TexturePath(const SharedRef& texture) {
    if (!texture)
        return "";
    const String& name = texture.As<Resource>()->Name();
    return std::string(name.Data(), name.Length());
}

// Little-endian bytes of a stored form, built field by field.
class ByteWriter {
public:
    ByteWriter& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    ByteWriter& U16(uint16_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    ByteWriter& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    ByteWriter& Floats(std::initializer_list<float> values) {
        for (float f : values)
            F32(f);
        return *this;
    }
    ByteWriter& Str(const std::string& s) {
        U32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// A stream owning a copy of the bytes.
inline SharedRef StreamOver(const std::vector<uint8_t>& bytes) {
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return SharedRef(new MemoryStream(block, uint32_t(bytes.size()), true));
}

// The bytes a write produced.
inline std::vector<uint8_t> BytesOf(const GrowableMemoryStream& stream) {
    const Array<uint8_t>& b = stream.Bytes();
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Writes bytes to a file (seed corpora of the fuzz targets).
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
