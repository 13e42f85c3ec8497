// DrMaterial: the abstract render material a command binds before its geometry draws.
#pragma once
#include <cstdint>

#include "core/DataObj.h"
#include "scene/render/DrRenderCommand.h"

class GrDevice;

// The 16 sort-key bytes a material suggests for its commands.
struct DrSortKey {
    uint8_t bytes[16];
};

class DrMaterial : public DataObj {
public:
    // "DrMaterial".
    StringView TypeName() const override;
    // False: a bare material holds nothing to validate.
    bool Validate() override;
    // A key that is all zero except bucket 0xFFFF.
    virtual DrSortKey DefaultKey() const;
    // Makes the material's program and state current for the draw; true to draw the command.
    virtual bool Bind(GrDevice* device, const DrDrawInfo* info) = 0;
    // Reserved operation; does nothing.
    virtual void Reserved();

    uint8_t flag = 0;          // copied by clones; read by nothing here
};

// The drawable side of a command: the queue calls Draw after the material accepted it.
class DrGeometry : public DataObj {
public:
    // "DrGeometry".
    StringView TypeName() const override;
    // Draws the command's geometry on the device.
    virtual void Draw(GrDevice* device, DrRenderCommand* command) = 0;
};
