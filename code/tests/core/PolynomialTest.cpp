// Real roots of linear, quadratic and cubic polynomials; eigenvalues and eigenvectors of 3x3 matrices.
#include "core/Polynomial.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Feeds polynomials and matrices with known answers to the solver and the eigenvector helpers, and
// compares counts, values and untouched output. SolvePolynomial returns how many distinct real
// roots it wrote, so only that many slots may be read. The matrix cases get an eigenvalue from
// SymmetricEigenvalues3 or by hand and pass it to ComputeEigenvector, or give a matrix straight to
// EigenvectorFor. Where several known roots are compared they are sorted first, except where their
// order is itself under test.
TEST(Polynomial, RootsTable) {
    struct Case {
        const char* name;
        // Coefficients run from the constant upwards: {-6, 11, -6, 1} is -6 + 11t - 6t² + t³,
        // which is 0 at t = 1, 2 and 3.
        float c[4];
        int degree;
        std::vector<float> roots;  // ascending
    } cases[] = {
        {"(t-1)(t-2)(t-3)", {-6, 11, -6, 1}, 3, {1, 2, 3}},
        {"t^3 - 8, one real root", {-8, 0, 0, 1}, 3, {2}},
        {"triple root (t-2)^3", {-8, 12, -6, 1}, 3, {2}},
        {"simple and double root (t-1)^2 (t+2)", {2, -3, 0, 1}, 3, {-2, 1}},
        {"cubic with c3 = 0 solves the quadratic", {-4, 0, 1, 0}, 3, {-2, 2}},
        {"t^2 + 1 has no real root", {1, 0, 1, 0}, 2, {}},
        {"(t-1)^2 has the single root 1", {1, -2, 1, 0}, 2, {1}},
        {"quadratic with c2 = 0 solves the line", {3, 2, 0, 0}, 2, {-1.5f}},
        {"2t - 4", {-4, 2, 0, 0}, 1, {2}},
        {"constant has no root", {5, 0, 0, 0}, 1, {}},
        {"degree 0 gives nothing", {5, 1, 1, 1}, 0, {}},
        {"degree 4 gives nothing", {5, 1, 1, 1}, 4, {}},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected roots, so a slot that still holds it was not written.
        float roots[3] = {99, 99, 99};
        int n = SolvePolynomial(roots, c.c, c.degree);
        // Fatal on a wrong count, since the loop below indexes c.roots up to n.
        ASSERT_EQ(n, static_cast<int>(c.roots.size())) << c.name;
        std::vector<float> found(roots, roots + n);
        std::sort(found.begin(), found.end());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(found[i], c.roots[i], 1e-4f) << c.name << " root " << i;
        for (int i = n; i < 3; ++i)
            EXPECT_EQ(roots[i], 99.0f) << c.name << ": slots beyond the count are untouched";
    }
}

TEST(Polynomial, DoubleRootComesSecond) {
    float roots[3];
    float c[4] = {2, -3, 0, 1};  // (t − 1)² (t + 2)
    ASSERT_EQ(SolvePolynomial(roots, c, 3), 2);
    EXPECT_NEAR(roots[0], -2.0f, 1e-4f);
    EXPECT_NEAR(roots[1], 1.0f, 1e-4f);
}

TEST(Polynomial, SymmetricEigenvaluesAndVectors) {
    Mat3 d;
    d.SetScaledIdentity(0.0f);
    d.At(0, 0) = 1.0f;
    d.At(1, 1) = 2.0f;
    d.At(2, 2) = 3.0f;
    float roots[3];
    ASSERT_EQ(SymmetricEigenvalues3(roots, d), 3);
    std::sort(roots, roots + 3);
    EXPECT_NEAR(roots[0], 1.0f, 1e-5f);
    EXPECT_NEAR(roots[1], 2.0f, 1e-5f);
    EXPECT_NEAR(roots[2], 3.0f, 1e-5f);

    Vec3 v = {7.0f, 7.0f, 7.0f};
    ComputeEigenvector(v, d, 2.0f);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_NE(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);

    // The zero matrix has the triple root 0, and no eigenvector candidate: out stays as it was.
    Mat3 zero;
    zero.SetScaledIdentity(0.0f);
    ASSERT_EQ(SymmetricEigenvalues3(roots, zero), 1);
    EXPECT_EQ(roots[0], 0.0f);
    v = {7.0f, 8.0f, 9.0f};
    EigenvectorFor(v, zero);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 8.0f);
    EXPECT_EQ(v.z, 9.0f);

    // A full symmetric matrix: each eigenvector satisfies m·v = λ·v.
    Mat3 s;
    // Equal across the diagonal, so it is the same matrix whether m is stored by rows or by
    // columns.
    float values[9] = {4, 1, 0.5f, 1, 3, 0.25f, 0.5f, 0.25f, 2};
    std::copy(values, values + 9, s.m);
    int n = SymmetricEigenvalues3(roots, s);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < n; ++i) {
        ComputeEigenvector(v, s, roots[i]);
        float len = std::sqrt(Vec3::LengthSquared(v));
        ASSERT_GT(len, 0.0f);
        // Scaled to length 1 so that the 1e-3 tolerance means the same for each pair, whatever
        // length came back.
        v = v * (1.0f / len);
        Vec3 mv = Mat3::MultiplyVec3(s, v);
        EXPECT_NEAR(mv.x, roots[i] * v.x, 1e-3f) << "eigenpair " << i;
        EXPECT_NEAR(mv.y, roots[i] * v.y, 1e-3f) << "eigenpair " << i;
        EXPECT_NEAR(mv.z, roots[i] * v.z, 1e-3f) << "eigenpair " << i;
    }
}

TEST(Polynomial, EigenvectorForPrefersStrictlyLonger) {
    // Columns c0 = x, c1 = y, c2 = 0: only c0 × c1 = z is non-zero.
    Mat3 n;
    n.SetScaledIdentity(0.0f);
    n.At(0, 0) = 1.0f;
    n.At(1, 1) = 1.0f;
    Vec3 v = {0.0f, 0.0f, 0.0f};
    EigenvectorFor(v, n);
    EXPECT_EQ(v.z, 1.0f);
    // All three equally long: the first (c1 × c2) is kept.
    n.SetScaledIdentity(1.0f);
    // v still holds (0, 0, 1) here. The identity's column products are x, y and z, all of length
    // 1, so x survives only if a later one must be strictly longer to replace it.
    EigenvectorFor(v, n);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 0.0f);
}

}  // namespace
