// GrShader: one GLSL stage of a device, compiled with a version line and switch defines in front.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"
#include "core/String.h"

class GrDevice;

enum GrShaderStage : uint32_t {
    kStage_Vertex = 0x12001,
    kStage_Fragment = 0x12002,
    kStage_Geometry = 0x12003,
};

// A stage the device has no OpenGL type for gets no shader object and never compiles. Used only
// while its device is current.
class GrShader : public SharedObj {
public:
    // Takes the device reference and makes a shader object of glStage (none for 0).
    GrShader(GrDevice* device, uint32_t stage, uint32_t glStage);
    // Deletes the shader object.
    ~GrShader() override;
    // "GrShader".
    StringView TypeName() const override;

    // Compiles the prefix ("#version" line, one "#define" per switch item) followed by the source;
    // nothing when the version number is above the device's GLSL version. The compiler's log, when
    // there is one, replaces info_log and goes to the engine log as information.
    virtual void Compile(StringView source, StringView switches, StringView version);
    // The result of the last compile.
    virtual bool IsCompiled() const;
    // A copy of the last compiler log.
    virtual String GetLog() const;

    // The text put in front of a source: "#version <version>\n" unless the version is empty, then
    // "#define <name> <value>\n" per switch item.
    static String Prefix(StringView switches, StringView version);

    uint32_t stage;
    SharedRef device;
    uint32_t gl_name = 0;
    uint32_t gl_stage;
    bool compiled = false;
    String info_log;
};
