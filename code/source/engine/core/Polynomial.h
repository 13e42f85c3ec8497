// Real roots of polynomials up to degree three, and the symmetric 3x3 eigen decomposition on them.
#pragma once
#include "core/MathTypes.h"

// Real roots of c[0] + c[1]·t + c[2]·t² + c[3]·t³ for degree 1, 2 or 3 (only c[0..degree] are
// read); a negligible leading coefficient drops the degree. Returns the count written (0 to 3);
// any other degree gives 0.
int SolvePolynomial(float* roots, const float* coefficients, int degree);

// Real roots of det(m − λI) as a cubic: 1 (one root, possibly triple), 2 (the simple root, then
// the double one) or 3; slots beyond the count are left as they were.
int SymmetricEigenvalues3(float* roots, const Mat3& m);

// EigenvectorFor(out, m − λI).
void ComputeEigenvector(Vec3& out, const Mat3& m, float lambda);

// The longest of the cross products column 1 × column 2, column 2 × column 0, column 0 × column 1
// of n (not normalised); out is left unchanged when all three are zero.
void EigenvectorFor(Vec3& out, const Mat3& n);
