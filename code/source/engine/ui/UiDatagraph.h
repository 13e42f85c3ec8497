// UiDatagraph: line graphs of one or more number series with a framed plot area, a 1-2-5 grid and
// decimal-aligned labels in the left margin.
#pragma once
#include "script/DomVar.h"
#include "ui/UiElement.h"

// The grid of a y range: the range widened to whole steps, the number of intervals and the
// characters its labels may take.
struct UiGraphGrid {
    float lo, hi;        // the range after widening (unchanged without grid)
    float step;          // 0 without grid
    int32_t lines;       // intervals between grid lines; 0 draws no grid line
    int32_t digits;      // label width passed to the number formatter
};

class UiDatagraph : public UiElement {
public:
    UiDatagraph();

    int32_t MemberIndex(StringView name) const override;
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override { return kMemberCount; }

    // The graph template copy, the base keys, then "ymin" and "ymax".
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    void ApplyTemplate(UiElement* templ) override;
    // Placed rectangle in screen units and placed opacity.
    void Place(const UiTransform& transform, const float area[4], float opacity) override;
    // Frame, grid and labels, the element's box, then the series; nothing for data of no known
    // shape, no grid, labels or series for a range that is not finite.
    void Paint(UiSystem& ui) override;

    // The grid of a finite range lo..hi: steps of 1, 2 or 5 times a power of ten giving about four
    // intervals, the range widened outwards to whole steps. A zero range, or one whose step cannot
    // be represented, gives no grid and keeps the range.
    static UiGraphGrid Grid(float lo, float hi);

    // Copies the graph's members (and the base's).
    void CopyFrom(const UiDatagraph& from);

    static constexpr uint32_t kMemberCount = 39;

    DomVar data;                // the series, any value that can be sized and indexed
    DomNumber ymin{0};
    DomNumber ymax{0};          // ymin >= ymax: range from the data
    DomBool logarithmic{false};
    DomNumber npoints{0};
    UiColor axiscolor;
    UiColor seriescolor;        // the script's "linecolor" of the graph; the base one outlines the box
    DomNumber marginleft{0};
    DomNumber marginbottom{0};
    DomNumber marginright{0};
    DomNumber margintop{0};
    DomNumber yrangemin{0};

protected:
    DomValue* MemberValue(uint32_t index) override;
};
