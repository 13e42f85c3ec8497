// UiMaterial: program choice and state words of the UI's draws.
#include "ui/UiMaterial.h"

#include <cstring>

#include "graphics/GrDevice.h"
#include "graphics/GrProgramResource.h"
#include "graphics/GrTexture.h"

namespace {

// Picks one of six shared programs from texture, blend mode and greyscale, and sets the device
// state for a draw. The program references sit in one array shared by all materials: a Bind that
// finds slot 0 empty fills it, and the destructor of the last live material empties it. The live
// count alone decides that release, so each construction must count exactly once.
std::atomic<int32_t> sLiveCount{0};

// Never destructed: the last instance empties the slots, and a static destructor at exit must not
// release resources whose registry is already gone.
SharedRef* Programs() {
    static SharedRef* programs = new SharedRef[kUiProgramCount];
    return programs;
}

// Appended to the shader file's name. The order must match ProgramIndex: slot 4 on "GrDeviceGl3"
// asks for "/libkrt/shaders/ui-glsl140.ysh:GREY,TEX".
const char* const kProgramSwitches[kUiProgramCount] = {"", ":TEX", ":FONT", ":GREY", ":GREY,TEX", ":GREY,FONT"};

}  // namespace

UiMaterial::UiMaterial(GrTexture* textureObject, int32_t mode, bool multisample, bool grey)
    : texture(textureObject), blendMode(mode), scissorRect{0, 0, 0, 0}, scissorOn(false), antialias(multisample),
      greyscale(grey) {
    sLiveCount.fetch_add(1, std::memory_order_relaxed);
}

// Delegates to the other constructor, which does the counting; counting here too would keep the
// programs from being released.
UiMaterial::UiMaterial(GrTexture* textureObject, const float scissor[4], int32_t mode, bool multisample, bool grey)
    : UiMaterial(textureObject, mode, multisample, grey) {
    std::memcpy(scissorRect, scissor, sizeof scissorRect);
    scissorOn = true;
}

UiMaterial::~UiMaterial() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last instance.
    if (sLiveCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        for (uint32_t i = 0; i < kUiProgramCount; ++i)
            Programs()[i].Reset();
    texture.Reset();
}

StringView UiMaterial::TypeName() const { return "UiMaterial"; }

void UiMaterial::Clear() {}

int32_t UiMaterial::LiveCount() { return sLiveCount.load(std::memory_order_relaxed); }

SharedRef& UiMaterial::Program(uint32_t index) { return Programs()[index < kUiProgramCount ? index : 0]; }

void UiMaterial::LoadPrograms(GrDevice* device) {
    if (!device)
        return;
    StringView type = device->TypeName();
    const char* file;
    if (!type.Differs("GrDeviceGl"))
        file = "/libkrt/shaders/ui-glsl110.ysh";
    else if (!type.Differs("GrDeviceGl3"))
        file = "/libkrt/shaders/ui-glsl140.ysh";
    else
        return;
    for (uint32_t i = 0; i < kUiProgramCount; ++i) {
        String name(file);
        name += kProgramSwitches[i];
        Programs()[i] = GrProgramResource::FindOrCreate(std::move(name), kResource_Find | kResource_Create);
    }
}

// Without a texture the blend mode does not matter. A textured grey material with mode 7 gives 2 +
// 3 = 5, the ":GREY,FONT" slot.
uint32_t UiMaterial::ProgramIndex() const {
    uint32_t index = !texture ? 0 : (blendMode < 6 ? 1 : 2);
    return greyscale ? index + 3 : index;
}

uint32_t UiMaterial::BlendWord(int32_t mode) {
    switch (mode) {
    // Modes 6 and 7 blend like 1 and 2; they differ only in selecting the font program through
    // ProgramIndex.
    case 1:
    case 6:
        return 0x3C220629;
    case 2:
    case 7:
        return 0x3C220611;
    case 3:
        return 0x3C220211;
    case 4:
        return 0x3C220229;
    case 5:
        return 0x3C220411;
    default:
        return 0x3C220110;
    }
}

bool UiMaterial::Bind(GrDevice* device, const DrDrawInfo* info) {
    // Tested on each call because the slots are emptied whenever the last material dies; the next
    // draw then fills them again.
    if (!Programs()[0])
        LoadPrograms(device);
    if (!info->materialChanged)
        return true;
    device->SetTexture(0, texture.As<GrTexture>());
    GrProgramResource* program = Programs()[ProgramIndex()].As<GrProgramResource>();
    if (!program)
        return false;
    // LoadPrograms only finds or creates the references; loading is asked for here, for the one
    // slot in use.
    program->Load();
    // A program that did not load would leave whatever ran before bound: skip the draw instead.
    if (program->State() != kState_LoadSuccess || !program->program)
        return false;
    GrProgramResource::Bind(program, *device);
    device->SetBlendState(BlendWord(blendMode));
    // 8 is always set, 16 turns on the scissor and 64 multisampling: both together give 88.
    device->SetRasterState(8u | (scissorOn ? 16u : 0u) | (antialias ? 64u : 0u));
    device->SetDepthState(0xFFFF001C01C4ull);
    if (scissorOn)
        device->SetScissorRect(scissorRect);
    return true;
}
