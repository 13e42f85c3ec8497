// OrientedBox: three half-axis columns and a centre, laid out as a Mat34 so transforms carry it.
#pragma once
#include <cstring>

#include "core/MathTypes.h"

// The set centre + s0 a0 + s1 a1 + s2 a2 with every |sk| <= 1. A box whose nine axis numbers are
// all 0 is degenerate.
struct OrientedBox {
    Vec3 axes[3];  // each axis scaled by the half extent along it
    Vec3 centre;

    // The box as a matrix: columns in the linear part, centre as the translation.
    Mat34 AsMat34() const {
        Mat34 m;
        std::memcpy(&m, this, sizeof m);
        return m;
    }
    // The box a matrix lays out.
    static OrientedBox FromMat34(const Mat34& m) {
        OrientedBox box;
        std::memcpy(&box, &m, sizeof box);
        return box;
    }
    // The box carried through transform (transform x box).
    static OrientedBox Transformed(const Mat34& transform, const OrientedBox& box) {
        return FromMat34(Mat34::Multiply(transform, box.AsMat34()));
    }
};

static_assert(sizeof(OrientedBox) == sizeof(Mat34), "an oriented box is laid out as a Mat34");
