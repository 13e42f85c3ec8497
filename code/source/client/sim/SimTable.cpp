// Piecewise-linear tables of the prototypes.
#include "sim/SimTable.h"

#include "core/JsonValue.h"

// Walks the points pair by pair, keeping the last y reached until x falls inside a segment; [0, 0,
// 10, 1] at x = 4 gives 0.4.
double InterpolateTable(const JsonValue* table, double x) {
    if (!table || !table->IsArray() || table->ElementCount() < 2)
        return 0.0;
    const uint32_t count = table->ElementCount();
    auto at = [table](uint32_t i) { return JsonValue::GetDoubleOr(table->GetElement(i), 0.0); };
    double result = at(1);
    for (uint32_t k = 0; 2 * k + 3 < count; ++k) {
        const double x0 = at(2 * k), y0 = at(2 * k + 1);
        const double x1 = at(2 * k + 2), y1 = at(2 * k + 3);
        // Negated so that a NaN x stops here too, with y0 still in the result.
        if (!(x >= x0))
            break;
        result = y1;
        if (x0 < x1 && x < x1)
            return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
    }
    return result;
}
