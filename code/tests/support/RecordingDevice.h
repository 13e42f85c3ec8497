// RecordingDevice: a graphics device without an API that logs every clear, draw, copy and uniform
// upload with the state it would apply, for tests, fuzz targets and benchmarks of the render scene.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrShader.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"

// A buffer in memory. failMaps makes that many Maps answer null; loseContents makes that many
// Unmaps scramble the store and report it lost.
class RecordingBuffer : public GrBuffer {
public:
    RecordingBuffer(uint32_t bufferKind, uint32_t bufferUsage) {
        kind = bufferKind;
        usage = bufferUsage;
    }
    // Fresh storage holds 0xCD bytes, so bytes a writer skipped show; a buffer of a device that
    // does not record (benchmarks) keeps its old bytes, as a driver's fresh storage costs nothing.
    void Allocate(uint32_t bytes, const void* data) override {
        size = bytes;
        if (scribble)
            store.assign(bytes, 0xCD);
        else
            store.resize(bytes);
        if (data && bytes)
            std::memcpy(store.data(), data, bytes);
        allocations++;
    }
    void Update(uint32_t offset, uint32_t bytes, const void* data) override {
        if (bytes && uint64_t(offset) + bytes <= store.size())
            std::memcpy(store.data() + offset, data, bytes);
    }
    void* Map(uint32_t access) override {
        maps++;
        if (access < 0x201 || access > 0x203 || failMaps > 0) {
            if (failMaps > 0)
                failMaps--;
            return nullptr;
        }
        mapped = true;
        return store.empty() ? static_cast<void*>(&empty) : store.data();
    }
    bool Unmap() override {
        unmaps++;
        mapped = false;
        if (loseContents > 0) {
            loseContents--;
            std::memset(store.data(), 0xEE, store.size());
            return false;
        }
        return true;
    }

    std::vector<uint8_t> store;
    bool scribble = true;
    int failMaps = 0;
    int loseContents = 0;
    int maps = 0;
    int unmaps = 0;
    int allocations = 0;
    bool mapped = false;

protected:
    uint32_t DisturbedBindings() const override { return 0; }

private:
    uint8_t empty = 0;
};

// A texture that keeps the size, layout and component type of the image it was given.
class RecordingTexture : public GrTexture {
public:
    void SetImage(uint32_t imageWidth, uint32_t imageHeight, uint32_t imageLayout, uint32_t imageType) {
        width = imageWidth;
        height = imageHeight;
        layout = imageLayout;
        type = imageType;
    }
    // Takes a loaded image's size and format as a device's texture would and counts as made
    // (IsValid), so resources that load through the device succeed.
    void CreateFromImage(SharedRef image, uint32_t) override {
        const DtImagedata* picture = image.As<DtImagedata>();
        if (!picture || !picture->IsLoaded())
            return;
        SetImage(picture->Width(), picture->Height(), picture->Layout(), picture->ComponentType());
        GrTexture::width = picture->Width();
        GrTexture::height = picture->Height();
        dimension = picture->Dimension();
        pixel_layout = picture->Layout();
        component_type = picture->ComponentType();
        gl_name = 1;   // no object behind it: a texture without a device deletes nothing
    }
    uint32_t width = 0, height = 0, layout = 0, type = 0;
};

// A shader that accepts any text.
class RecordingShader : public GrShader {
public:
    RecordingShader(GrDevice* owner, uint32_t shaderStage) : GrShader(owner, shaderStage, 0) {}
    void Compile(StringView text, StringView, StringView) override {
        source.assign(text.Chars() ? text.Chars() : "", text.Length());
        compiled = true;
    }
    bool IsCompiled() const override { return compiled; }
    std::string source;
};

// A program that links whatever is attached and answers a location for each uniform name its
// shaders declare ("uniform <type> <name>"), numbered in order of first declaration.
class RecordingProgram : public GrProgram {
public:
    RecordingProgram() : GrProgram(Wrap{}) {}
    void Attach(GrShader* shader) override {
        if (RecordingShader* recorded = dynamic_cast<RecordingShader*>(shader))
            sources.push_back(recorded->source);
    }
    void Detach(GrShader*) override {}
    void Link() override {
        uniforms.clear();
        for (const std::string& text : sources)
            CollectUniforms(text);
        linked = true;
    }
    bool IsLinked() const override { return linked; }
    int32_t UniformLocation(StringView name) const override {
        std::string wanted(name.Chars() ? name.Chars() : "", name.Length());
        for (size_t i = 0; i < uniforms.size(); ++i)
            if (uniforms[i] == wanted)
                return int32_t(i);
        return -1;
    }

    std::vector<std::string> sources;
    std::vector<std::string> uniforms;

private:
    static bool IsNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    void CollectUniforms(const std::string& text) {
        size_t at = 0;
        while ((at = text.find("uniform", at)) != std::string::npos) {
            bool wordStart = at == 0 || !IsNameChar(text[at - 1]);
            at += 7;
            if (!wordStart || at >= text.size() || IsNameChar(text[at]))
                continue;
            // Skip the type, then take the name.
            std::string words[2];
            for (std::string& word : words) {
                while (at < text.size() && !IsNameChar(text[at]))
                    at++;
                while (at < text.size() && IsNameChar(text[at]))
                    word += text[at++];
            }
            bool known = false;
            for (const std::string& u : uniforms)
                known = known || u == words[1];
            if (!words[1].empty() && !known)
                uniforms.push_back(words[1]);
        }
    }
};

// What one logged call saw.
struct RecordedCall {
    enum Kind {
        kClearColor,
        kClearDepthStencil,
        kDrawArrays,
        kDrawElements,
        kDrawRangeElements,
        kCopy,
        kUniformMat4,
        kUniformVec4,
        kUniformInt,
    };
    struct Stream {
        const SharedObj* buffer;
        uint32_t offset;
        uint32_t stride;
    };

    Kind kind;
    uint32_t args[5];          // draws: primitive, first/offset, count, start, end; copy: level;
                               // uniforms: location, count or value
    float values[4];           // clear colour, {depth, stencil}, or the copy's rectangle
    std::vector<float> data;   // uniform data
    const SharedObj* texture;  // the copy's target
    // The state the device would apply at the call.
    uint32_t blend;
    uint64_t raster;
    uint64_t depth;
    float viewport[4];
    const SharedObj* program;
    const SharedObj* textures[kDeviceTextureUnits];
    Stream streams[kDeviceStreams];
    const SharedObj* layout;
    const SharedObj* indexBuffer;
};

// The device: type name and capability flags as the test picks ("GrDeviceGl3" with shaders by
// default). Make it current with GrDevice::MakeCurrent.
class RecordingDevice : public GrDevice {
public:
    explicit RecordingDevice(const char* name = "GrDeviceGl3", uint16_t capabilityFlags = kCaps_Shaders)
        : typeName(name) {
        caps.flags = capabilityFlags;
        window_rect[2] = 640;
        window_rect[3] = 480;
        ResetState();
    }
    ~RecordingDevice() override {
        for (SharedRef& layout : layouts)
            layout.Reset();
    }
    StringView TypeName() const override { return typeName.c_str(); }

    GrBuffer* NewBuffer(uint32_t kind, uint32_t usage) override {
        RecordingBuffer* buffer = new RecordingBuffer(kind, usage);
        buffer->scribble = recording;
        return buffer;
    }
    // Equal attribute lists share one layout.
    GrLayout* NewLayout(const GrVertexAttribute* attributes, uint32_t count) override {
        GrLayout made(attributes, attributes ? count : 0);
        for (SharedRef& cached : layouts) {
            GrLayout* layout = cached.As<GrLayout>();
            bool equal = layout->attribute_count == made.attribute_count;
            for (uint32_t i = 0; equal && i < made.attribute_count; ++i) {
                const GrVertexAttribute& a = layout->attributes[i];
                const GrVertexAttribute& b = made.attributes[i];
                equal = a.slot == b.slot && a.stream == b.stream && a.component_type == b.component_type &&
                        a.count == b.count && a.offset == b.offset;
            }
            if (equal)
                return layout;
        }
        GrLayout* layout = new GrLayout(attributes, attributes ? count : 0);
        layouts.push_back(SharedRef(layout));
        return layout;
    }
    GrTexture* NewTexture(uint32_t) override { return new RecordingTexture(); }
    GrShader* NewShader(uint32_t stage) override { return new RecordingShader(this, stage); }
    GrProgram* NewProgram() override { return new RecordingProgram(); }
    bool IsImageFormatSupported(uint32_t, uint32_t) override { return true; }
    bool IsAttributeFormatSupported(uint32_t, uint32_t, uint32_t) override { return true; }

    void ClearColor(uint32_t index, const float rgba[4]) override {
        RecordedCall& call = Record(RecordedCall::kClearColor);
        call.args[0] = index;
        std::memcpy(call.values, rgba, sizeof call.values);
    }
    void ClearDepthStencil(float depthValue, int32_t stencil) override {
        RecordedCall& call = Record(RecordedCall::kClearDepthStencil);
        call.values[0] = depthValue;
        call.values[1] = float(stencil);
    }
    void DrawArrays(uint32_t primitive, uint32_t first, uint32_t count) override {
        GrDevice::DrawArrays(primitive, first, count);
        RecordedCall& call = Record(RecordedCall::kDrawArrays);
        call.args[0] = primitive;
        call.args[1] = first;
        call.args[2] = count;
    }
    void DrawElements(uint32_t primitive, uint32_t byteOffset, uint32_t count) override {
        GrDevice::DrawElements(primitive, byteOffset, count);
        RecordedCall& call = Record(RecordedCall::kDrawElements);
        call.args[0] = primitive;
        call.args[1] = byteOffset;
        call.args[2] = count;
    }
    void DrawRangeElements(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t start,
                           uint32_t end) override {
        GrDevice::DrawRangeElements(primitive, byteOffset, count, start, end);
        RecordedCall& call = Record(RecordedCall::kDrawRangeElements);
        uint32_t args[5] = {primitive, byteOffset, count, start, end};
        std::memcpy(call.args, args, sizeof args);
    }
    void CopyFramebufferToTexture(GrTexture* texture, uint32_t level, const Vec3*, const float rect[4]) override {
        RecordedCall& call = Record(RecordedCall::kCopy);
        call.texture = texture;
        call.args[0] = level;
        std::memcpy(call.values, rect, sizeof call.values);
    }
    void SetUniformMat4Array(int32_t location, uint32_t count, const float* data) override {
        RecordUniform(RecordedCall::kUniformMat4, location, count, data, 16 * count);
    }
    void SetUniformVec4Array(int32_t location, uint32_t count, const float* data) override {
        RecordUniform(RecordedCall::kUniformVec4, location, count, data, 4 * count);
    }
    void SetUniformInt(int32_t location, int32_t value) override {
        RecordUniform(RecordedCall::kUniformInt, location, uint32_t(value), nullptr, 0);
    }

    // Calls of one kind, in order.
    std::vector<const RecordedCall*> CallsOf(RecordedCall::Kind kind) const {
        std::vector<const RecordedCall*> found;
        for (const RecordedCall& call : log)
            if (call.kind == kind)
                found.push_back(&call);
        return found;
    }

    std::vector<RecordedCall> log;
    bool recording = true;     // benchmarks turn the log off and keep only the statistics

private:
    RecordedCall& Record(RecordedCall::Kind kind) {
        if (!recording) {
            scratch = RecordedCall();
            scratch.kind = kind;
            return scratch;
        }
        log.emplace_back();
        RecordedCall& call = log.back();
        std::memset(call.args, 0, sizeof call.args);
        std::memset(call.values, 0, sizeof call.values);
        call.kind = kind;
        call.texture = nullptr;
        call.blend = blend_state;
        call.raster = raster_state;
        call.depth = depth_state;
        std::memcpy(call.viewport, viewport, sizeof call.viewport);
        call.program = program.Get();
        for (uint32_t i = 0; i < kDeviceTextureUnits; ++i)
            call.textures[i] = textures[i].Get();
        for (uint32_t i = 0; i < kDeviceStreams; ++i)
            call.streams[i] = RecordedCall::Stream{streams[i].buffer.Get(), streams[i].offset, streams[i].stride};
        call.layout = layout.Get();
        call.indexBuffer = index_buffer.Get();
        dirty = 0;   // what a real device would have applied
        return call;
    }
    void RecordUniform(RecordedCall::Kind kind, int32_t location, uint32_t count, const float* data, uint32_t floats) {
        if (location < 0)
            return;
        RecordedCall& call = Record(kind);
        call.args[0] = uint32_t(location);
        call.args[1] = count;
        if (data && recording)
            call.data.assign(data, data + floats);
    }

    std::string typeName;
    std::vector<SharedRef> layouts;
    RecordedCall scratch;
};
