// Piecewise-linear tables of the prototypes: stress as a function of one water figure.
#pragma once

class JsonValue;

// Value at x of a table [x0, y0, x1, y1, ...] with x ascending: linear between neighbouring points,
// y0 below the first point (and for a NaN x), the last y at or beyond the last point. A segment
// whose x does not increase is passed over; a trailing x without its y is ignored. Anything but an
// array of at least two elements (or a null table) gives 0; elements that are not numbers read 0.
double InterpolateTable(const JsonValue* table, double x);
