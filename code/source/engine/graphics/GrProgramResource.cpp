// GrProgramResource: loading effect files into programs, the registry and binding.
#include "graphics/GrProgramResource.h"

#include <utility>

#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/Stream.h"
#include "graphics/GrDevice.h"
#include "graphics/GrProgram.h"
#include "graphics/GrShader.h"
#include "graphics/GrShaderEffect.h"

namespace {

// The stage shaders made while the file is parsed, in file order.
struct ShaderCollector {
    GrDevice* device;
    Array<SharedRef> shaders;

    // Passed to the effect parser as its callback, with the collector as user. Makes the shader of
    // one stage on the device and answers false when the device gives none.
    static bool OnStage(uint32_t stage, void* user) {
        ShaderCollector* self = static_cast<ShaderCollector*>(user);
        SharedRef shader(self->device->NewShader(stage));
        if (!shader)
            return false;
        self->shaders.Append(std::move(shader));
        return true;
    }
};

// True when the text holds nothing but spaces and tabs.
bool IsBlank(const String& text) {
    for (uint32_t i = 0; i < text.Length(); ++i)
        if (text[i] != ' ' && text[i] != '\t')
            return false;
    // An empty text also ends here, so a directive with no detail gets the message that names its
    // line number.
    return true;
}

// The whole stream as text: as many bytes as it delivers, up to its size.
String ReadWhole(Stream* stream) {
    uint32_t size = stream->GetSize();
    String text;
    char buffer[4096];
    uint32_t done = 0;
    while (done < size) {
        // Reads go through a fixed buffer: a size of 10000 is asked for as 4096, 4096 and 1808
        // bytes.
        uint32_t want = size - done < sizeof buffer ? size - done : uint32_t(sizeof buffer);
        uint32_t got = stream->Read(buffer, 1, want, true);
        // A stream that delivers less than its stated size ends the loop here; otherwise done
        // would stop growing and the loop would never finish.
        if (got == 0)
            break;
        text.AppendBytes(buffer, got);
        done += got;
    }
    return text;
}

}  // namespace

GrProgramResource::GrProgramResource(String resourceName) : Resource(std::move(resourceName)) {}

GrProgramResource::~GrProgramResource() {
    Orphan();
    program.Reset();
    Registry().Remove(name, this);
}

StringView GrProgramResource::TypeName() const { return "GrProgramResource"; }

bool GrProgramResource::NeedsUpdate() { return false; }

void GrProgramResource::DoUnload() { program.Reset(); }

// Works in three steps: split the name into path and switches, parse the file, which creates the
// stage shaders through the collector, then compile, attach and link them. A failed compile or
// link releases the program, so IsLinked holds for the one that a successful load of stage
// sections leaves behind.
bool GrProgramResource::DoLoad() {
    SharedRef fs = GetCurrentFsSystem();
    GrDevice* device = GrDevice::GetCurrent();
    if (!fs || !device)
        return false;
    const char* text = name.CStr();
    uint32_t colon = 0;
    // Only the first colon splits the name: "a.fx:FOG,N=4" gives the path "a.fx" and the switches
    // "FOG,N=4". Without a colon the whole name is the path and the switch list is empty.
    while (colon < name.Length() && text[colon] != ':')
        ++colon;
    String path(text, colon);
    String switches = colon < name.Length() ? String(text + colon + 1, name.Length() - colon - 1) : String();
    SharedRef stream = fs.As<FsSystem>()->Open(path, kOpenModeRead);
    if (!stream)
        return false;
    String source = ReadWhole(stream.As<Stream>());
    stream.Reset();

    ShaderCollector collector = {device, Array<SharedRef>()};
    GrShaderEffect effect;
    switch (effect.Parse(source, &ShaderCollector::OnStage, &collector)) {
    case kEffectParse_Ok:
        break;
    case kEffectParse_StageRefused:
    {
        String message("GrProgramResource: Pipeline stage '");
        message += effect.detail;
        message += "' is not supported.";
        LogMessage(kLogError, std::move(message));
        return false;
    }
    case kEffectParse_InvalidDirective:
    {
        String message("GrProgramResource: Invalid directive ");
        if (IsBlank(effect.detail)) {
            // A directive of nothing (or of blanks) would leave the line ending at "directive".
            message += "(nothing after \"//@\" on line ";
            message += FormatUInt(effect.detailLine);
            message += ")";
        } else {
            message += effect.detail;
        }
        LogMessage(kLogError, std::move(message));
        return false;
    }
    }
    if (!effect.HasSections())
        return true;   // a file of text only: loaded, without a program
    program = device->NewProgram();
    GrProgram* linked = program.As<GrProgram>();
    if (!linked)
        return false;
    uint32_t next = 0;   // stage sections and collected shaders run in the same order
    for (const GrEffectSection& section : effect.sections) {
        // A section with stage 0 has no shader in the collector, so it is skipped without
        // advancing next. With the stages vertex, 0, fragment, the fragment section takes shader
        // 1; advancing for the skipped one would ask for shader 2.
        if (section.stage == 0)
            continue;
        GrShader* shader = collector.shaders[next++].As<GrShader>();
        String stageSource = effect.common;
        stageSource += section.text;
        // The version travels apart from the source because Compile writes its line ahead of the
        // switch defines and the common text, and GLSL wants "#version" before other code.
        shader->Compile(stageSource, switches, effect.version);
        // This also catches a version above the device's, where Compile returns early and a new
        // shader's compiled flag is still false.
        if (!shader->IsCompiled()) {
            program.Reset();
            return false;
        }
        linked->Attach(shader);
    }
    linked->Link();
    // Detaching follows a failed link as well. OpenGL keeps a deleted shader alive while it is
    // attached, and a linked program no longer needs its shaders, so they can go with the
    // collector.
    for (SharedRef& shader : collector.shaders)
        linked->Detach(shader.As<GrShader>());
    if (linked->IsLinked())
        return true;
    program.Reset();
    return false;
}

SharedRef GrProgramResource::FindOrCreate(String resourceName, uint32_t flags) {
    CanonicalName(resourceName);
    return Registry().FindOrCreate(std::move(resourceName), flags);
}

void GrProgramResource::SetFromPath(SharedRef& ref, String resourceName) {
    ref = FindOrCreate(std::move(resourceName), kResource_Create | kResource_Find);
}

void GrProgramResource::SetFromPathCString(SharedRef& ref, const char* resourceName) {
    SetFromPath(ref, String(resourceName ? resourceName : ""));
}

void GrProgramResource::CanonicalName(String& resourceName) { GrCanonicalProgramName(resourceName); }

void GrProgramResource::Bind(GrProgramResource* resource, GrDevice& device) {
    // A text-only file reaches kState_LoadSuccess with a null program, so binding it also sets no
    // program.
    GrProgram* chosen = resource && resource->State() == kState_LoadSuccess ? resource->program.As<GrProgram>() : nullptr;
    device.SetProgram(chosen);
}

// The registry is built on the first call, so a global that creates a resource during startup
// finds it ready.
ResourceRegistry<GrProgramResource>& GrProgramResource::Registry() {
    // Never destroyed: resources held by globals may leave it during the program's exit.
    static ResourceRegistry<GrProgramResource>* registry = new ResourceRegistry<GrProgramResource>;
    return *registry;
}
