// Mesh processing: normals by crease threshold and by smoothing groups, the orientation test,
// bounds, removal of degenerate primitives, the three welds, the v flip and transforms, and
// their refusal to follow indices out of range.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "image/GrFormat.h"
#include "scene/data/DtMeshdata.h"

namespace {

// Two triangles sharing the edge (0,0,0)-(1,0,0): the first in the xy plane (normal +z), the
// second folded about the edge so that its normal (0, sin a, cos a) makes the angle a with the
// first's; flipSecond winds the second the other way.
void MakeFold(DtMeshdata& m, float degrees, bool flipSecond = false) {
    m.Clear();
    m.primitiveType = kPrimitive_Triangles;
    m.primitiveCount = 2;
    float a = degrees * 3.14159265f / 180.0f;
    m.positions.Append({0, 0, 0});
    m.positions.Append({1, 0, 0});
    m.positions.Append({0, 1, 0});
    m.positions.Append({0, -std::cos(a), std::sin(a)});
    const uint32_t second[2][3] = {{1, 0, 3}, {0, 1, 3}};
    for (uint32_t i : {0u, 1u, 2u})
        m.positionIndices.Append(i);
    for (uint32_t i : second[flipSecond ? 1 : 0])
        m.positionIndices.Append(i);
}

void ExpectVec(const Vec3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(MeshProcessingTest, NormalsByCreaseThreshold) {
    DtMeshdata m;
    MakeFold(m, 90.0f);
    m.ComputeNormals(0.5f);
    ASSERT_EQ(m.normals.Count(), 6u);
    for (uint32_t c = 0; c < 6; ++c)
        EXPECT_EQ(m.normalIndices[c], c);
    for (uint32_t c = 0; c < 3; ++c)
        ExpectVec(m.normals[c], 0, 0, 1);  // kept apart from the other face
    ExpectVec(m.normals[3], 0, 1, 0);

    MakeFold(m, 30.0f);
    m.ComputeNormals(0.5f);
    // Shared corners are averaged (same result on both faces), lone corners keep their face.
    ExpectVec(m.normals[2], 0, 0, 1);
    EXPECT_NEAR(m.normals[0].x, m.normals[4].x, 1e-6f);
    EXPECT_NEAR(m.normals[0].z, m.normals[4].z, 1e-6f);
    EXPECT_GT(m.normals[0].y, 0.0f);
    EXPECT_GT(m.normals[0].z, 0.9f);
    EXPECT_NEAR(Vec3::LengthSquared(m.normals[0]), 1.0f, 1e-5f);

    // Opposite winding across a flat edge: the neighbour is subtracted, each corner keeps its face.
    MakeFold(m, 0.0f, true);
    m.ComputeNormals(0.5f);
    for (uint32_t c = 0; c < 3; ++c)
        ExpectVec(m.normals[c], 0, 0, 1);
    for (uint32_t c = 3; c < 6; ++c)
        ExpectVec(m.normals[c], 0, 0, -1);
}

TEST(MeshProcessingTest, NormalsBySmoothingGroups) {
    DtMeshdata m;
    MakeFold(m, 90.0f);
    m.smoothingValues.Append(1);
    m.smoothingValues.Append(1);
    m.ComputeNormals(0.5f);  // one group: averaged despite the right angle
    EXPECT_NEAR(m.normals[0].y, m.normals[4].y, 1e-6f);
    EXPECT_GT(m.normals[0].y, 0.1f);
    EXPECT_GT(m.normals[0].z, 0.1f);

    MakeFold(m, 30.0f);
    m.smoothingValues.Append(0);  // flat although the neighbour is smooth
    m.smoothingValues.Append(1);
    m.ComputeNormals(0.5f);
    ExpectVec(m.normals[0], 0, 0, 1);
    ExpectVec(m.normals[1], 0, 0, 1);
    // Group 1 alone at that corner: the second face's own normal.
    ExpectVec(m.normals[3], 0, std::sin(30.0f * 3.14159265f / 180.0f), std::cos(30.0f * 3.14159265f / 180.0f));

    MakeFold(m, 30.0f);
    m.smoothingValues.Append(2);
    m.smoothingValues.Append(4);  // no shared bit: each keeps its face
    m.ComputeNormals(0.5f);
    ExpectVec(m.normals[0], 0, 0, 1);
}

TEST(MeshProcessingTest, NormalsWithoutIndicesOrWithBadOnes) {
    DtMeshdata m;
    MakeFold(m, 90.0f);
    DtMeshdata direct;
    direct.primitiveType = kPrimitive_Triangles;
    direct.primitiveCount = 2;
    for (uint32_t i : m.positionIndices)
        direct.positions.Append(m.positions[i]);
    direct.ComputeNormals(0.5f);  // one position per corner
    ASSERT_EQ(direct.normals.Count(), 6u);
    ExpectVec(direct.normals[0], 0, 0, 1);

    m.positionIndices[4] = 9;
    m.ComputeNormals(0.5f);
    EXPECT_TRUE(m.normals.IsEmpty());
    m.positionIndices.Resize(5);
    m.ComputeNormals(0.5f);
    EXPECT_TRUE(m.normals.IsEmpty());
    m.primitiveType = kPrimitive_Lines;
    m.ComputeNormals(0.5f);
    EXPECT_TRUE(m.normals.IsEmpty());
}

TEST(MeshProcessingTest, Orientation) {
    DtMeshdata m;
    MakeFold(m, 0.0f, true);  // a flat quad split into opposite windings
    EXPECT_FALSE(m.HasConsistentOrientation(0, 2));
    EXPECT_TRUE(m.HasConsistentOrientation(0, 1));
    EXPECT_TRUE(m.HasConsistentOrientation(1, 5));
    EXPECT_FALSE(m.HasConsistentOrientation(0, 0xFFFFFFFFu));  // the sum does not wrap
    MakeFold(m, 0.0f, false);
    EXPECT_TRUE(m.HasConsistentOrientation(0, 2));
    m.positionIndices[4] = 77;  // unreadable triangle: consistent
    EXPECT_TRUE(m.HasConsistentOrientation(0, 2));
    m.positionIndices.Resize(4);
    EXPECT_TRUE(m.HasConsistentOrientation(0, 2));
    m.primitiveType = kPrimitive_Lines;
    EXPECT_FALSE(m.HasConsistentOrientation(0, 2));
    DtMeshdata direct;
    direct.primitiveType = kPrimitive_Triangles;
    direct.primitiveCount = 3;
    direct.positions.Resize(4);
    EXPECT_TRUE(direct.HasConsistentOrientation(0, 3));
}

TEST(MeshProcessingTest, BoundsOfPositionsAndOfNothing) {
    DtMeshdata m;
    m.ComputeBounds();
    uint32_t lo, hi;
    std::memcpy(&lo, &m.bounds[1], 4);
    std::memcpy(&hi, &m.bounds[4], 4);
    EXPECT_EQ(lo, 0x7F7FFFFFu);
    EXPECT_EQ(hi, 0xFF7FFFFFu);
    m.positions.Append({1, -2, 3});
    m.positions.Append({-1, 5, 0});
    m.ComputeBounds();
    const float expected[6] = {-1, -2, 0, 1, 5, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.bounds[i], expected[i]);
}

TEST(MeshProcessingTest, DegeneratePrimitivesByCornerCount) {
    // Triangles: the zero-area one in the middle goes, the order stays.
    DtMeshdata m;
    m.primitiveType = kPrimitive_Triangles;
    m.primitiveCount = 3;
    m.positions.Append({0, 0, 0});
    m.positions.Append({1, 0, 0});
    m.positions.Append({0, 1, 0});
    m.positions.Append({2, 0, 0});
    for (uint32_t i : {0u, 1u, 2u, 0u, 1u, 3u, 2u, 1u, 0u})
        m.positionIndices.Append(i);
    for (uint32_t i = 0; i < 9; ++i)
        m.texcoordIndices.Append(i);
    m.texcoords.Resize(9);
    for (uint32_t i = 0; i < 9; ++i)
        m.normals.Append({float(i), 0, 0});  // direct, one per corner
    m.materialIndices.Append(10);
    m.materialIndices.Append(11);
    m.materialIndices.Append(12);
    m.RemoveDegeneratePrimitives();
    EXPECT_EQ(m.primitiveCount, 2u);
    ASSERT_EQ(m.positionIndices.Count(), 6u);
    EXPECT_EQ(m.positionIndices[3], 2u);
    EXPECT_EQ(m.texcoordIndices[3], 6u);
    ASSERT_EQ(m.normals.Count(), 6u);
    EXPECT_EQ(m.normals[5].x, 8.0f);
    ASSERT_EQ(m.materialIndices.Count(), 2u);
    EXPECT_EQ(m.materialIndices[1], 12u);
    EXPECT_EQ(m.positions.Count(), 4u);   // reached through indices: not shortened
    EXPECT_EQ(m.texcoords.Count(), 9u);

    // Lines (2 corners) with a NaN end kept; quads as lines with adjacency (4 corners).
    struct Case {
        uint32_t type, corners;
        std::vector<Vec3> positions;
        uint32_t kept;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {kPrimitive_Lines, 2, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {nan, 0, 0}}, 2},
        {kPrimitive_LinesAdjacency, 4,
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 1},
        {kPrimitive_Points, 1, {{0, 0, 0}, {0, 0, 0}}, 2},  // other corner counts: unchanged
    };
    for (const Case& c : cases) {
        DtMeshdata d;
        d.primitiveType = c.type;
        d.primitiveCount = uint32_t(c.positions.size()) / c.corners;
        for (const Vec3& v : c.positions)
            d.positions.Append(v);
        d.RemoveDegeneratePrimitives();
        EXPECT_EQ(d.primitiveCount, c.kept) << c.type;
        EXPECT_EQ(d.positions.Count(), c.kept * c.corners) << c.type;
    }

    // An index out of range or a short array: unchanged.
    DtMeshdata bad;
    bad.primitiveType = kPrimitive_Triangles;
    bad.primitiveCount = 2;
    bad.positions.Resize(3);
    for (uint32_t i : {0u, 0u, 0u, 0u, 5u, 0u})
        bad.positionIndices.Append(i);
    bad.RemoveDegeneratePrimitives();
    EXPECT_EQ(bad.primitiveCount, 2u);
    bad.positionIndices[4] = 0;
    bad.smoothingValues.Append(1);
    bad.RemoveDegeneratePrimitives();
    EXPECT_EQ(bad.primitiveCount, 2u);
}

TEST(MeshProcessingTest, Welds) {
    DtMeshdata m;
    const Vec3 a{0, 0, 1}, b{0, 1, 0};
    for (const Vec3& n : {a, b, a, a, b, a})
        m.normals.Append(n);
    for (uint32_t i = 0; i < 6; ++i)
        m.normalIndices.Append(5 - i);
    m.WeldNormals();
    ASSERT_EQ(m.normals.Count(), 2u);
    const Vec3 expected[] = {a, b, a, a, b, a};
    for (uint32_t c = 0; c < 6; ++c) {
        const Vec3& n = m.normals[m.normalIndices[c]];
        EXPECT_EQ(n.y, expected[5 - c].y) << c;
    }

    // +0 and -0 are one value only when the keys bring them together; NaN never merges.
    DtMeshdata t;
    const float nan = std::nanf("");
    for (const Vec2& v : {Vec2{nan, 0}, Vec2{nan, 0}, Vec2{0.5f, 0.5f}, Vec2{0.5f, 0.5f}})
        t.texcoords.Append(v);
    for (uint32_t i = 0; i < 4; ++i)
        t.texcoordIndices.Append(i);
    t.WeldTexcoords();
    EXPECT_EQ(t.texcoords.Count(), 3u);
    EXPECT_EQ(t.texcoordIndices[2], t.texcoordIndices[3]);
    EXPECT_NE(t.texcoordIndices[0], t.texcoordIndices[1]);

    DtMeshdata col;
    for (int i = 0; i < 3; ++i)
        col.colors.Append({1, 1, 1, 1});
    col.WeldColors();  // values but no index array: nothing happens
    EXPECT_EQ(col.colors.Count(), 3u);
    col.colorIndices.Append(0);
    col.colorIndices.Append(3);  // out of range: unchanged
    col.WeldColors();
    EXPECT_EQ(col.colors.Count(), 3u);
    col.colorIndices[1] = 2;
    col.WeldColors();
    EXPECT_EQ(col.colors.Count(), 1u);
    EXPECT_EQ(col.colorIndices[1], 0u);
}

TEST(MeshProcessingTest, FlipAndTransform) {
    DtMeshdata m;
    m.texcoords.Append({0.25f, 0.25f});
    m.FlipTexcoordV();
    EXPECT_EQ(m.texcoords[0].y, 0.75f);
    m.positions.Append({1, 1, 1});
    m.normals.Append({1, 1, 0});
    Mat34 scale = Mat34::Identity();
    scale.linear.m[0] = 2;
    scale.translation = {0, 0, 5};
    const float inverseRows[12] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5};
    m.bounds[0] = 7;
    m.Transform(scale, inverseRows);
    ExpectVec(m.positions[0], 2, 1, 6);
    ExpectVec(m.normals[0], 0.5f, 1, 0);  // not renormalised
    EXPECT_EQ(m.bounds[0], 7);             // bounds untouched
}

}  // namespace
