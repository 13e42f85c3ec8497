// GrProgram: one linked GLSL program of a device.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"
#include "core/String.h"

class GrShader;

// Used only while the creating device is current. The program keeps no reference to its shaders.
class GrProgram : public SharedObj {
public:
    // Makes the program object.
    GrProgram();
    // Deletes the program object.
    ~GrProgram() override;
    // "GrProgram".
    StringView TypeName() const override;

    // Attaches or detaches the shader's object; nothing for a null shader or without a program object.
    virtual void Attach(GrShader* shader);
    virtual void Detach(GrShader* shader);
    // Links the attached shaders; a failed link's log replaces info_log and goes to the engine log
    // as an error.
    virtual void Link();
    // The result of the last link.
    virtual bool IsLinked() const;
    // A copy of the last failed link's log.
    virtual String GetLog() const;
    // The location of the named uniform; -1 for unknown names or without a program object.
    virtual int32_t UniformLocation(StringView name) const;

    uint32_t gl_name = 0;
    bool linked = false;
    String info_log;

protected:
    // Test fixtures wrap a program object of their own.
    struct Wrap {};
    explicit GrProgram(Wrap) {}
    // Runs before the link; the 3.2 program binds the fixed attribute names here.
    virtual void BeforeLink() {}
};

// The program of the 3.2 device: "attr_position", "attr_texcoord", "attr_normal" and "attr_color"
// are bound to attribute slots 0 to 3 before every link.
class GrProgramGl3 : public GrProgram {
protected:
    void BeforeLink() override;
};
