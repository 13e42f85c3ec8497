// Eight pairs of 4x4 colour matrices for the colour effects of the UI and the HUD.
#pragma once
#include "core/MathTypes.h"

class UiColorTransforms {
public:
    // All sixteen matrices start as the identity.
    UiColorTransforms() {
        for (Mat4& m : matrices)
            m.SetScaledIdentity(1.0f);
    }
    // Copies all sixteen matrices from other.
    void Assign(const UiColorTransforms& other) {
        for (int i = 0; i < 16; ++i)
            matrices[i] = other.matrices[i];
    }
    // Matrix `which` (0 or 1) of pair `pair` (0 to 7).
    Mat4& Get(int pair, int which) { return matrices[2 * pair + which]; }
    const Mat4& Get(int pair, int which) const { return matrices[2 * pair + which]; }

private:
    Mat4 matrices[16];
};
