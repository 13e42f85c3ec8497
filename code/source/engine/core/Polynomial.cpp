// Closed-form cubic, quadratic and linear solvers and the eigenvectors of symmetric 3x3 matrices.
#include "core/Polynomial.h"

#include <cmath>

namespace {

const float kThird = 0.33333334f;
const float kTwentySeventh = 0.037037037f;

int SolveLinear(float* roots, float c0, float c1) {
    // Written as a negated "greater than" so that a NaN coefficient also counts as negligible; the
    // quadratic and cubic tests do the same.
    if (!(std::fabs(static_cast<double>(c1)) > 1e-18))
        return 0;
    roots[0] = -c0 / c1;
    return 1;
}

int SolveQuadratic(float* roots, float c0, float c1, float c2) {
    if (!(std::fabs(static_cast<double>(c2)) > 1e-18))
        return SolveLinear(roots, c0, c1);
    float b = c1 / c2;
    float d = b * b - 4.0f * c0 / c2;
    if (d < 0.0f)
        return 0;
    if (d != 0.0f) {
        // s is positive, so the smaller root comes first. For 2 - 3t + t², b is -3 and d is 1,
        // giving 1 and 2.
        float s = std::sqrt(d) / 2.0f;
        roots[0] = -b / 2.0f - s;
        roots[1] = s - b / 2.0f;
        return 2;
    }
    roots[0] = -b / 2.0f;
    return 1;
}

int SolveCubic(float* roots, float c0, float c1, float c2, float c3) {
    if (!(std::fabs(static_cast<double>(c3)) > 1e-18))
        return SolveQuadratic(roots, c0, c1, c2);
    float a2 = c2 / c3, a1 = c1 / c3, a0 = c0 / c3;
    float shift = a2 * kThird;  // the depressed cubic's roots are moved back by −a2/3
    // Substituting t = x - a2/3 removes the square term and leaves x³ + px + q = 0; every root
    // below subtracts shift to return to t.
    float p = (3.0f * a1 - a2 * a2) * kThird;
    float q = (2.0f * a2 * a2 * a2 - 9.0f * a2 * a1 + 27.0f * a0) * kTwentySeventh;
    float qTerm = q * q / 4.0f;
    float pTerm = p * p * p * kTwentySeventh;
    float delta = qTerm + pTerm;

    if ((std::fabs(static_cast<double>(qTerm)) + std::fabs(static_cast<double>(pTerm))) * 1e-6 >=
        std::fabs(static_cast<double>(delta))) {
        // Δ is rounding noise: a triple root or a simple plus a double root. Taking Δ as exactly 0
        // keeps a slightly negative Δ out of the square root.
        if (std::fabs(static_cast<double>(shift)) * 1e-6 >= std::fabs(static_cast<double>(q))) {
            float half = -q / 2.0f;
            roots[0] = CubeRoot(half) + CubeRoot(half) - shift;
            return 1;
        }
        // The double root is u and the simple one -2u. For t³ - 3t + 2, q is 2 and u is 1, giving
        // -2 and then 1.
        float u = CubeRoot(q / 2.0f);
        roots[0] = -2.0f * u - shift;
        roots[1] = u - shift;
        return 2;
    }
    if (delta > 0.0f) {
        float root = std::sqrt(delta);
        roots[0] = CubeRoot(root - q / 2.0f) + CubeRoot(-q / 2.0f - root) - shift;
        return 1;
    }
    // A negative delta implies a negative p, so this square root is real. The roots are 2g times
    // the cosines of theta and of theta ± 120°, written in ascending order: t³ - t gives about -1,
    // 0 and 1.
    float g = std::sqrt(-p * kThird);
    float theta = std::atan2(std::sqrt(-delta), -q / 2.0f) * kThird;
    float h = std::cos(theta);
    float k = 1.7320508f * std::sin(theta);
    roots[0] = -shift - g * (h + k);
    roots[1] = -shift - g * (h - k);
    roots[2] = 2.0f * g * h - shift;
    return 3;
}

}  // namespace

int SolvePolynomial(float* roots, const float* c, int degree) {
    switch (degree) {
    case 1:
        return SolveLinear(roots, c[0], c[1]);
    case 2:
        return SolveQuadratic(roots, c[0], c[1], c[2]);
    case 3:
        return SolveCubic(roots, c[0], c[1], c[2], c[3]);
    default:
        return 0;
    }
}

int SymmetricEigenvalues3(float* roots, const Mat3& m) {
    float minors = (m.At(0, 0) * m.At(1, 1) - m.At(0, 1) * m.At(1, 0)) +
                   (m.At(0, 0) * m.At(2, 2) - m.At(0, 2) * m.At(2, 0)) +
                   (m.At(1, 1) * m.At(2, 2) - m.At(1, 2) * m.At(2, 1));
    float trace = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
    // The coefficients of det(m − λI), lowest power first; the leading -1 keeps the solver on its
    // cubic path. The diagonal matrix 1, 2, 3 gives 6, -11, 6, -1.
    float c[4] = {Mat3::Determinant(m), -minors, trace, -1.0f};
    return SolvePolynomial(roots, c, 3);
}

void ComputeEigenvector(Vec3& out, const Mat3& m, float lambda) {
    Mat3 n = m;
    n.At(0, 0) -= lambda;
    n.At(1, 1) -= lambda;
    n.At(2, 2) -= lambda;
    EigenvectorFor(out, n);
}

void EigenvectorFor(Vec3& out, const Mat3& n) {
    Vec3 c0 = n.Column(0), c1 = n.Column(1), c2 = n.Column(2);
    // Each product is perpendicular to two columns of n. For a symmetric singular n the columns
    // equal the rows, so a nonzero product is an eigenvector. A repeated eigenvalue makes the
    // columns parallel and the products vanish.
    Vec3 candidates[3] = {Vec3::Cross(c1, c2), Vec3::Cross(c2, c0), Vec3::Cross(c0, c1)};
    float best = 0.0f;
    for (const Vec3& v : candidates) {
        float l = Vec3::LengthSquared(v);
        // The strict comparison rejects zero vectors and keeps the earliest of equally long ones;
        // taking the longest avoids products of nearly parallel columns.
        if (l > best) {
            best = l;
            out = v;
        }
    }
}
