// UiDatagraph: line graphs of one or more number series with a framed plot area, a 1-2-5 grid and
// decimal-aligned labels in the left margin.
#include "ui/UiDatagraph.h"

#include <algorithm>
#include <cmath>

#include "core/IniDocument.h"
#include "core/NumberFormat.h"
#include "script/DomContext.h"
#include "script/DomDbItem.h"
#include "script/DomDomain.h"
#include "ui/UiSystem.h"
#include "ui/UiTextStyle.h"

namespace {

const UiMemberEntry kGraphMembers[] = {
    {"data", nullptr},       {"ymin", nullptr},         {"ymax", nullptr},        {"logarithmic", nullptr},
    {"npoints", nullptr},    {"axiscolor", nullptr},    {"linecolor", nullptr},   {"marginleft", nullptr},
    {"marginbottom", nullptr}, {"marginright", nullptr}, {"margintop", nullptr},  {"yrangemin", nullptr},
};
const uint32_t kOwnCount = sizeof(kGraphMembers) / sizeof(kGraphMembers[0]);
static_assert(UiElement::kMemberCount + kOwnCount == UiDatagraph::kMemberCount, "data graph members");

const float kFloatMax = 3.4028235e38f;

// Labels stand in the margin with their decimal points aligned, centred on their grid line.
const int32_t kLabelAlignment = kUiAlign_Decimal + kUiAlign_Middle;

Vec4 Scaled(const UiColor& c, float p) {
    Vec4 v = c.Get();
    return Vec4{v.x * p, v.y * p, v.z * p, v.w * p};
}

bool AnyChannel(const Vec4& c) { return c.x != 0 || c.y != 0 || c.z != 0 || c.w != 0; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float Lerp(float a, float b, float t) { return (1.0f - t) * a + t * b; }

// A value that the graph reads as one number: a bool, a number or a text, or a database value
// whose JSON is an integer or boolean, a double or a text.
bool IsScalar(DomValue* value) {
    DomValue* v = value->ValueOf();
    DomValue* domain = v->Domain();
    if (domain == DOM_BOOL || domain == DOM_NUMBER || domain == DOM_STRING)
        return true;
    if (domain == DOM_DB_ITEM || domain == DOM_DB_ITEM_REF) {
        JsonType type = JsonValue::TypeOf(static_cast<DomDbJson*>(v)->ReadJson());
        return type == kJsonInteger || type == kJsonDouble || type == kJsonString;
    }
    return false;
}

bool IsMissing(DomValue* value) { return value->ValueOf()->Domain() == DOM_NIL; }

// The series of a data value: the value itself, or its elements 1 to count.
struct GraphShape {
    DomValue* data;
    uint32_t count;
    bool single;

    DomValue* Series(DomContext& context, uint32_t k) const {
        return single ? data : data->Index(context, k, false);
    }
};

// The shape of the data, through the value's own size and index operations; false for a value of
// no known shape (nil, a scalar, a one-element array of scalars, an array whose first element is
// neither a scalar nor an array that starts with one).
bool ReadShape(DomContext& context, DomValue* v, GraphShape& shape) {
    uint32_t size = v->Size();
    if (size == 0)
        return false;
    DomValue* first = v->Index(context, 1, false);
    if (IsMissing(first))
        return false;
    if (first->Size() < 2) {
        if (!IsScalar(first) || size < 2)
            return false;
        shape = {v, 1, true};
        return true;
    }
    DomValue* inner = first->Index(context, 1, false);
    if (IsMissing(inner) || !IsScalar(inner))
        return false;
    shape = {v, size, false};
    return true;
}

// Element i of a series as the value the graph plots: log10 of it in logarithmic mode.
float SeriesValue(DomContext& context, DomValue* series, uint32_t i, bool logarithmic) {
    float y = float(series->Index(context, i, false)->ToNumber());
    return logarithmic ? std::log10(y) : y;
}

}  // namespace

UiDatagraph::UiDatagraph() : UiElement(kUiType_Datagraph) {}

int32_t UiDatagraph::MemberIndex(StringView name) const {
    int32_t index = UiFindMember(kGraphMembers, kOwnCount, UiElement::kMemberCount, name);
    return index >= 0 ? index : UiElement::MemberIndex(name);
}

String UiDatagraph::MemberName(uint32_t index) const {
    if (index >= UiElement::kMemberCount && index < kMemberCount)
        return String(kGraphMembers[index - UiElement::kMemberCount].name);
    return UiElement::MemberName(index);
}

DomValue* UiDatagraph::MemberValue(uint32_t index) {
    switch (index) {
    case 27: return &data;
    case 28: return &ymin;
    case 29: return &ymax;
    case 30: return &logarithmic;
    case 31: return &npoints;
    case 32: return &axiscolor;
    case 33: return &seriescolor;
    case 34: return &marginleft;
    case 35: return &marginbottom;
    case 36: return &marginright;
    case 37: return &margintop;
    case 38: return &yrangemin;
    default: return UiElement::MemberValue(index);
    }
}

void UiDatagraph::CopyFrom(const UiDatagraph& from) {
    UiElement::CopyFrom(from);
    data.Assign(from.data.Box());
    ymin.SetValue(from.ymin.Value());
    ymax.SetValue(from.ymax.Value());
    UiSetBool(logarithmic, from.logarithmic.ToBool());
    npoints.SetValue(from.npoints.Value());
    axiscolor = from.axiscolor;
    seriescolor = from.seriescolor;
    marginleft.SetValue(from.marginleft.Value());
    marginbottom.SetValue(from.marginbottom.Value());
    marginright.SetValue(from.marginright.Value());
    margintop.SetValue(from.margintop.Value());
    yrangemin.SetValue(from.yrangemin.Value());
}

void UiDatagraph::ApplyTemplate(UiElement* templ) {
    UiCopyFromTemplate<UiDatagraph>(*this, templ, kUiType_Datagraph);
}

void UiDatagraph::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiDatagraph>(*this, templ, kUiType_Datagraph);
    UiElement::ReadIni(ini, section, templ);
    if (const char* v = ini.GetValue(section, "ymin"))
        ymin.SetValue(double(StringView(v).ToFloat()));
    if (const char* v = ini.GetValue(section, "ymax"))
        ymax.SetValue(double(StringView(v).ToFloat()));
}

void UiDatagraph::Place(const UiTransform& transform, const float area[4], float opacity) {
    PlaceBox(transform, area, opacity);
}

UiGraphGrid UiDatagraph::Grid(float lo, float hi) {
    UiGraphGrid grid = {lo, hi, 0.0f, 0, 4};
    float w = std::fabs(hi - lo) / 4.0f;
    if (!(w != 0.0f) || !std::isfinite(w))
        return grid;
    float p = std::pow(10.0f, std::floor(std::log10(w)));
    float ratio = w / p;
    float step = p * (ratio < 2.0f ? 1.0f : (ratio < 5.0f ? 2.0f : 5.0f));
    float gridLo = std::floor(lo / step) * step;
    float gridHi = std::ceil(hi / step) * step;
    float range = gridHi - gridLo;
    float intervals = std::round(std::fabs(range) / step);
    // A step lost to underflow or overflow gives no grid (and no integer from a non-finite
    // count); the four-interval rule keeps every representable range near ten intervals.
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(range) || !(intervals >= 1.0f) ||
        !(intervals <= 64.0f))
        return grid;
    grid.lo = gridLo;
    grid.hi = gridHi;
    grid.step = step;
    grid.lines = int32_t(intervals);
    // Decimals enough for one step, integer digits of the top, the point. A top at or below 0 has
    // no integer digits to count (its log10 is not a number).
    float spacing = std::fabs(range) / intervals;
    int32_t decimals = std::isfinite(spacing) && spacing > 0.0f ? int32_t(std::fmax(0.0f, std::ceil(-std::log10(spacing)))) : 0;
    int32_t integers = gridHi > 0.0f ? int32_t(std::fmax(0.0f, std::ceil(std::log10(gridHi)))) : 0;
    grid.digits = std::max(4, decimals + integers + 1);
    return grid;
}

void UiDatagraph::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    DomValue* v = data.Box();
    if (!v || v->Domain() == DOM_NIL)
        return;
    DomContext context;
    GraphShape shape;
    if (!ReadShape(context, v, shape))
        return;
    const bool logMode = logarithmic.ToBool();

    float lo = float(ymin.Value()), hi = float(ymax.Value());
    if (lo >= hi) {
        lo = kFloatMax;
        hi = -kFloatMax;
        for (uint64_t k = 1; k <= shape.count; ++k) {
            DomValue* series = shape.Series(context, uint32_t(k));
            uint64_t m = series->Size();
            for (uint64_t i = 1; i <= m; ++i) {
                float y = float(series->Index(context, uint32_t(i), false)->ToNumber());
                if (logMode) {
                    if (!(y > 0.0f))
                        continue;
                    y = std::log10(y);
                }
                // Not-a-number fails both tests and leaves the range.
                if (y < lo)
                    lo = y;
                if (y > hi)
                    hi = y;
            }
        }
        float least = float(yrangemin.Value());
        if (least > std::fabs(hi - lo)) {
            float e = (hi + lo - least) / 2.0f;
            lo = std::fmax(0.0f, e);
            hi = lo + least;
        }
    }

    const float x0 = placed[0], y0 = placed[1], x1 = placed[2], y1 = placed[3];
    const float plot[4] = {x0 + float(marginleft.Value()), y0 + float(marginbottom.Value()),
                           x1 - float(marginright.Value()), y1 - float(margintop.Value())};
    if (!(plot[2] - plot[0] > 0.0f) || !(plot[3] - plot[1] > 0.0f))
        return;

    const float p = placedOpacity;
    const Vec4 axis = Scaled(axiscolor, p);
    if (AnyChannel(axis)) {
        ui.DrawLine({plot[0], plot[1]}, {plot[2], plot[1]}, axis, false);
        ui.DrawLine({plot[2], plot[1]}, {plot[2], plot[3]}, axis, false);
        ui.DrawLine({plot[2], plot[3]}, {plot[0], plot[3]}, axis, false);
        ui.DrawLine({plot[0], plot[3]}, {plot[0], plot[1]}, axis, false);
    }

    // A range that is not finite (no usable element left it at the extreme floats, or the given
    // ends are too far apart for a float) has no grid, labels or series: frame and box only.
    const bool finite = std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo);
    float range = 0.0f;
    if (finite) {
        UiGraphGrid grid = Grid(lo, hi);
        lo = grid.lo;
        hi = grid.hi;
        range = hi - lo;
        const float left[2] = {x0, x0 + float(marginleft.Value())};
        for (int32_t j = 0; j <= grid.lines && grid.lines > 0; ++j) {
            float t = float(j) / float(grid.lines);
            float y = Lerp(plot[1], plot[3], t);
            ui.DrawLine({plot[0], y}, {plot[2], y}, axis, false);
            const char* label = FormatFloat(Lerp(lo, hi, t), 1, grid.digits, 6, "-");
            float box[4] = {left[0], y, left[1], y};
            ui.DrawText(box, label, kLabelAlignment);
        }
    }

    int32_t layer = PaintBackground(ui);

    const Vec4 color = Scaled(seriescolor, p);
    if (finite && range != 0.0f) {
        const float wanted = float(npoints.Value()) - 1.0f;
        for (uint64_t k = 1; k <= shape.count; ++k) {
            DomValue* series = shape.Series(context, uint32_t(k));
            uint64_t m = series->Size();
            if (m < 2)
                continue;
            float d = float(m - 1);
            if (wanted > d)
                d = wanted;
            Vec2 previous = {0, 0};
            for (uint64_t i = 1; i <= m; ++i) {
                float y = SeriesValue(context, series, uint32_t(i), logMode);
                // A value without a place on the axis (log10 of 0 or below, not a number) lies at
                // the bottom.
                float t = (y - lo) / range;
                float ty = t != t ? 0.0f : Clamp01(t);
                Vec2 point = {Lerp(plot[0], plot[2], Clamp01(float(i - 1) / d)), Lerp(plot[1], plot[3], ty)};
                if (i > 1)
                    ui.DrawLine(previous, point, color, false);
                previous = point;
            }
        }
    }
    ui.SetLayer(layer);
}
