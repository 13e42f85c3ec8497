// Inputs that the installed hardware gives the water model: light, pumping and the boundary layer.
#pragma once
#include <cstdint>

class JsonValue;

// Entry indices, in the order of the record and of the "hw" block.
enum SimHardwareEntry : uint32_t {
    kHw_LCR,    // lamp colour, red, 0..1 (1 without lamp)
    kHw_LCG,    // lamp colour, green
    kHw_LCB,    // lamp colour, blue
    kHw_EV,     // illuminance at the water, lux
    kHw_PAR,    // photosynthetically active radiation, EV / "lux_per_par"
    kHw_PPV,    // pump power per water volume, W/m³
    kHw_VG,     // superficial air velocity over the tank floor, m/s
    kHw_DZ,     // diffusion boundary layer thickness, m
    kHw_DZH,    // DZ times the effective mixing height, m²
    kHw_Count
};

// 9 doubles, recomputed by the hardware models between integrations and fixed during one.
struct SimHardware {
    double value[kHw_Count];

    // An entry, by its index.
    double& operator[](uint32_t entry) { return value[entry]; }
    double operator[](uint32_t entry) const { return value[entry]; }

    // Writes the 9 entries as doubles under their keys into an object (a "hw" block), replacing
    // members of the same name and keeping the others; nothing for a value that is not an object.
    void Write(JsonValue& hw) const;

    // Member names of the "hw" block, by entry.
    static const char* const kKeys[kHw_Count];
};
