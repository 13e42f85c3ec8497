// Data graphs on documents the tests write: the shapes of data, automatic and fixed ranges, the
// grid and its labels, series with npoints, logarithmic mode, ranges that are not finite, and
// data read through database items.
#include "UiDocumentSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "script/DomDbItem.h"
#include "ui/UiDatagraph.h"

namespace {

// A drawn line in UI units (the test window is 800 x 600 pixels, 20 per unit).
struct Segment {
    float x0, y0, x1, y1;
    bool series;   // red: a series; blue: frame and grid
};

const float kTolerance = 0.01f;

float UnitX(int16_t v) { return (float(v) / 32767.0f + 1.0f) * 20.0f; }
float UnitY(int16_t v) { return (float(v) / 32767.0f + 1.0f) * 15.0f; }

// The graph's plot area in the document below: (6, 3) to (21, 13).
const float kPlot[4] = {6, 3, 21, 13};
const char kGraph[] =
    "UiDatagraph g is autosize := false; leftedge := 2; bottomedge := 2; width := 20; height := 12;"
    " marginleft := 4; marginbottom := 1; marginright := 1; margintop := 1;"
    " axiscolor := UiColor(0, 0, 1, 1); linecolor := UiColor(1, 0, 0, 1); ";

class UiDatagraphTest : public UiDocumentTest {
protected:
    // A document with the graph g and the extra body text; one frame painted.
    UiDatagraph* Graph(const std::string& body) {
        canvas->Submit(nullptr);
        doc = Load("graph" + std::to_string(++serial) + ".ui", std::string(kGraph) + body + " end\n");
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        Frame(doc->root);
        return static_cast<UiDatagraph*>(Find(doc->root, "g"));
    }
    // The lines of the canvas in drawing order (everything lies in one bucket without a fill).
    std::vector<Segment> Lines() const {
        std::vector<Segment> out;
        for (const UiBucket& b : Buckets(*canvas)) {
            if (b.primitive != kUiPrimitive_Lines)
                continue;
            for (uint32_t i = 0; i + 1 < b.Count(); i += 2) {
                UiVertex16 a = b.V16(i), c = b.V16(i + 1);
                out.push_back({UnitX(a.x), UnitY(a.y), UnitX(c.x), UnitY(c.y), a.r > 16000});
            }
        }
        return out;
    }
    UiScriptResource* doc = nullptr;
    int serial = 0;
};

// Expected series point: x as a fraction of the plot width, y as a value of the range lo..hi.
struct Point {
    float fx, value;
};

struct GraphCase {
    const char* body;
    std::vector<float> grid;                // values of the grid lines, bottom to top
    std::vector<std::vector<Point>> series; // polylines
};

TEST_F(UiDatagraphTest, RangesGridAndSeriesTable) {
    const GraphCase cases[] = {
        // Automatic range 2..7: w = 1.25, step 1, six grid lines.
        {"data := [2, 7]", {2, 3, 4, 5, 6, 7}, {{{0, 2}, {1, 7}}}},
        // A flat series widened to yrangemin around its value...
        {"data := [5, 5]; yrangemin := 2", {4, 4.5, 5, 5.5, 6}, {{{0, 5}, {1, 5}}}},
        // ... but never below 0.
        {"data := [5, 5]; yrangemin := 20", {0, 5, 10, 15, 20}, {{{0, 5}, {1, 5}}}},
        // Two series in one colour; npoints 3 gives the shorter one the left half only.
        {"data := [[1, 2], [3, 4, 5]]; npoints := 3", {1, 2, 3, 4, 5},
         {{{0, 1}, {0.5f, 2}}, {{0, 3}, {0.5f, 4}, {0.5f, 4}, {1, 5}}}},
        {"data := [[1, 2], [3, 4, 5]]", {1, 2, 3, 4, 5}, {{{0, 1}, {1, 2}}, {{0, 3}, {0.5f, 4}, {0.5f, 4}, {1, 5}}}},
        // A fixed range 0..10: w = 2.5 gives step 2, five intervals; points outside are clamped.
        {"data := [1, 9, 12]; ymin := 0; ymax := 10", {0, 2, 4, 6, 8, 10},
         {{{0, 1}, {0.5f, 9}, {0.5f, 9}, {1, 10}}}},
        // Logarithmic: 0 is left out of the range (1..2) and drawn at the bottom.
        {"data := [0, 10, 100]; logarithmic := true", {1, 1.2f, 1.4f, 1.6f, 1.8f, 2},
         {{{0, 1}, {0.5f, 1}, {0.5f, 1}, {1, 2}}}},
        // A negative value has no logarithm either: at the bottom as well, not in the middle.
        {"data := [-5, 10, 100]; logarithmic := true", {1, 1.2f, 1.4f, 1.6f, 1.8f, 2},
         {{{0, 1}, {0.5f, 1}, {0.5f, 1}, {1, 2}}}},
        // Not a number leaves the automatic range alone and has no place on the axis: at the bottom.
        {"data := [1, 0 / 0, 3]", {1, 1.5f, 2, 2.5f, 3}, {{{0, 1}, {0.5f, 1}, {0.5f, 1}, {1, 3}}}},
        // A fixed range in logarithmic mode is in log10 units.
        {"data := [1, 100]; logarithmic := true; ymin := 0; ymax := 2", {0, 0.5f, 1, 1.5f, 2},
         {{{0, 0}, {1, 2}}}},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.body);
        Graph(c.body);
        std::vector<Segment> lines = Lines();
        size_t axisCount = 0;
        for (const Segment& s : lines)
            axisCount += !s.series;
        ASSERT_EQ(axisCount, 4 + c.grid.size());
        // The frame: bottom, right, top, left.
        const float frame[4][4] = {{kPlot[0], kPlot[1], kPlot[2], kPlot[1]},
                                   {kPlot[2], kPlot[1], kPlot[2], kPlot[3]},
                                   {kPlot[2], kPlot[3], kPlot[0], kPlot[3]},
                                   {kPlot[0], kPlot[3], kPlot[0], kPlot[1]}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(lines[i].x0, frame[i][0], kTolerance);
            EXPECT_NEAR(lines[i].y0, frame[i][1], kTolerance);
            EXPECT_NEAR(lines[i].x1, frame[i][2], kTolerance);
            EXPECT_NEAR(lines[i].y1, frame[i][3], kTolerance);
        }
        const float lo = c.grid.front(), hi = c.grid.back();
        auto y = [&](float v) { return kPlot[1] + (kPlot[3] - kPlot[1]) * (v - lo) / (hi - lo); };
        for (size_t j = 0; j < c.grid.size(); ++j) {
            const Segment& s = lines[4 + j];
            EXPECT_FALSE(s.series);
            EXPECT_NEAR(s.x0, kPlot[0], kTolerance);
            EXPECT_NEAR(s.x1, kPlot[2], kTolerance);
            EXPECT_NEAR(s.y0, y(c.grid[j]), kTolerance) << "grid line " << j;
            EXPECT_NEAR(s.y1, y(c.grid[j]), kTolerance);
        }
        std::vector<Segment> drawn(lines.begin() + long(4 + c.grid.size()), lines.end());
        size_t expected = 0;
        for (const auto& polyline : c.series)
            expected += polyline.size() / 2;
        ASSERT_EQ(drawn.size(), expected);
        size_t k = 0;
        for (const auto& polyline : c.series) {
            for (size_t i = 0; i + 1 < polyline.size(); i += 2, ++k) {
                const Segment& s = drawn[k];
                EXPECT_TRUE(s.series);
                EXPECT_NEAR(s.x0, kPlot[0] + 15 * polyline[i].fx, kTolerance) << "segment " << k;
                EXPECT_NEAR(s.y0, y(polyline[i].value), kTolerance) << "segment " << k;
                EXPECT_NEAR(s.x1, kPlot[0] + 15 * polyline[i + 1].fx, kTolerance) << "segment " << k;
                EXPECT_NEAR(s.y1, y(polyline[i + 1].value), kTolerance) << "segment " << k;
            }
        }
    }
}

TEST_F(UiDatagraphTest, DataOfNoKnownShapeDrawsNothingNotEvenTheBox) {
    const char* bodies[] = {
        "data := 5",                 // a single number
        "data := [3]",               // one element: no series, no box
        "data := [[1], [2]]",        // the first element is neither a scalar nor a series
        "data := [[[1, 2]], [3]]",   // a series whose first element is no scalar
        "data := []",
        "fillcolor := UiColor(1, 1, 1, 1)",   // data left nil
        // A plot area without size.
        "data := [1, 2]; marginleft := 15; marginright := 5",
        "data := [1, 2]; margintop := 12",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        Graph(std::string("fillcolor := UiColor(1, 1, 1, 1); ") + body);
        EXPECT_TRUE(Buckets(*canvas).empty());
    }
}

TEST_F(UiDatagraphTest, RangesThatAreNotFiniteDrawOnlyTheFrameAndTheBox) {
    const double kKeep = 12345;
    struct Case {
        const char* body;
        double ymin, ymax;   // set after loading unless kKeep
    } cases[] = {
        // The largest floats as given ends: their difference is infinite.
        {"data := [1, 2]", -3.4e38, 3.4e38},
        // No element can be used in logarithmic mode: the range stays at the extreme floats.
        {"data := [0, -1]; logarithmic := true", kKeep, kKeep},
        // An element beyond the floats makes the automatic range infinite.
        {"data := [1, 1000000000000 * 1000000000000 * 1000000000000 * 1000]", kKeep, kKeep},
        // A given end that single precision cannot hold.
        {"data := [1, 2]", 0, 1e40},
        {"data := [1, 2]", 0, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.body << " " << c.ymin << " " << c.ymax);
        UiDatagraph* g = Graph(std::string("fillcolor := UiColor(0, 1, 0, 1); ") + c.body);
        if (c.ymin != kKeep) {
            g->ymin.SetValue(c.ymin);
            g->ymax.SetValue(c.ymax);
            canvas->Submit(nullptr);
            Frame(doc->root);
        }
        std::vector<Segment> lines = Lines();
        EXPECT_EQ(lines.size(), 4u) << "the frame alone";
        for (const Segment& s : lines)
            EXPECT_FALSE(s.series);
        size_t fills = 0;
        for (const UiBucket& b : Buckets(*canvas))
            fills += b.primitive == kUiPrimitive_Triangles ? b.Count() : 0;
        EXPECT_EQ(fills, 6u) << "the box is filled";
    }
}

TEST_F(UiDatagraphTest, GridStepsAndLabelDigits) {
    struct Case {
        float lo, hi;
        float gridLo, gridHi, step;
        int32_t lines, digits;
    } cases[] = {
        {2, 7, 2, 7, 1, 5, 4},
        {0, 10, 0, 10, 2, 5, 4},
        {4, 6, 4, 6, 0.5f, 4, 4},
        {0.0011f, 0.0029f, 0.001f, 0.003f, 0.0002f, 10, 5},       // four decimals and the point
        {1234, 78765, 0, 80000, 10000, 8, 6},                      // five integer digits and the point
        // A top at or below 0 counts no integer digits (its log10 is not a number or -inf).
        {-20, -10, -20, -10, 2, 5, 4},
        {-0.019f, 0, -0.02f, 0, 0.002f, 10, 4},
        {5, 5, 5, 5, 0, 0, 4},                                     // a zero range has no grid
        // A top widened past the largest float gives no grid rather than an infinite count.
        {0, 3.4e38f, 0, 3.4e38f, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi);
        UiGraphGrid g = UiDatagraph::Grid(c.lo, c.hi);
        EXPECT_NEAR(g.lo, c.gridLo, 1e-6 * std::fmax(1.0f, std::fabs(c.gridLo)));
        EXPECT_NEAR(g.hi, c.gridHi, 1e-6 * std::fmax(1.0f, std::fabs(c.gridHi)));
        EXPECT_NEAR(g.step, c.step, 1e-6 * c.step);
        EXPECT_EQ(g.lines, c.lines);
        EXPECT_EQ(g.digits, c.digits);
    }
}

TEST_F(UiDatagraphTest, LabelsStandInTheLeftMarginOnTheirGridLines) {
    ui.TextStyle().font = SharedRef(Font());
    ui.TextStyle().size = 10;
    ui.TextStyle().textColor = {1, 1, 1, 1};
    ui.TextStyle().textShadowColor = {0, 0, 0, 1};
    Graph("data := [2, 7]");
    // Six one-digit labels, one glyph quad each, centred on the grid lines 2 units apart in the
    // margin (2..6 units).
    std::vector<float> centres;
    for (const UiBucket& b : Buckets(*canvas)) {
        if (b.primitive != kUiPrimitive_Triangles || !b.state->texture)
            continue;
        for (uint32_t i = 0; i + 5 < b.Count(); i += 6) {
            if (b.V16(i).r < 16000)
                continue;   // the shadow
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (uint32_t k = 0; k < 6; ++k) {
                UiVertex16 v = b.V16(i + k);
                x0 = std::fmin(x0, UnitX(v.x));
                x1 = std::fmax(x1, UnitX(v.x));
                y0 = std::fmin(y0, UnitY(v.y));
                y1 = std::fmax(y1, UnitY(v.y));
            }
            EXPECT_GE(x0, 2.0f);
            EXPECT_LE(x1, 6.0f);
            centres.push_back((y0 + y1) / 2);
        }
    }
    ASSERT_EQ(centres.size(), 6u);
    std::sort(centres.begin(), centres.end());
    for (size_t j = 1; j < centres.size(); ++j)
        EXPECT_NEAR(centres[j] - centres[j - 1], 2.0f, 0.05f);
    ui.TextStyle().ClearFont();
}

TEST_F(UiDatagraphTest, SeriesReadThroughDatabaseItemsAndTheirShapes) {
    const char json[] = "[[1, 2], [3, 4, 5]]";
    JsonValue value;
    ASSERT_TRUE(value.Parse(SharedRef(new MemoryStream(const_cast<char*>(json), sizeof(json) - 1, false))));
    UiDatagraph* g = Graph("npoints := 3");
    DomDbItem item(value);
    g->data.Assign(&item);
    canvas->Submit(nullptr);
    Frame(doc->root);
    std::vector<Segment> lines = Lines();
    size_t series = 0;
    for (const Segment& s : lines)
        series += s.series;
    EXPECT_EQ(series, 3u) << "one segment of the first series, two of the second";
    EXPECT_EQ(lines.size() - series, 9u) << "frame and five grid lines";

    // Items whose first element is an object are of no known shape.
    const char other[] = "[{\"a\": 1}, 2]";
    ASSERT_TRUE(value.Parse(SharedRef(new MemoryStream(const_cast<char*>(other), sizeof(other) - 1, false))));
    DomDbItem objects(value);
    g->data.Assign(&objects);
    canvas->Submit(nullptr);
    Frame(doc->root);
    EXPECT_TRUE(Buckets(*canvas).empty());
}

TEST_F(UiDatagraphTest, BoxPaintedAfterTheGridAndSeriesAboveIt) {
    Graph("data := [2, 7]; fillcolor := UiColor(0, 1, 0, 1); priority := 3");
    int32_t axisLayer = -1, fillLayer = -1, seriesLayer = -1;
    for (const UiBucket& b : Buckets(*canvas)) {
        if (b.primitive == kUiPrimitive_Triangles)
            fillLayer = b.layer;
        if (b.primitive == kUiPrimitive_Lines)
            (b.V16(0).r > 16000 ? seriesLayer : axisLayer) = b.layer;
    }
    EXPECT_EQ(axisLayer, 0) << "frame and grid on the caller's layer";
    EXPECT_EQ(fillLayer, 3) << "the box raised by the priority";
    EXPECT_EQ(seriesLayer, 4) << "the series above the box";
}

TEST_F(UiDatagraphTest, IniKeysAndMembers) {
    Write("graph.ini", "[datagraph]\nname = g\nymin = 1.5\nymax = abc\n");
    SharedRef ref = UiScriptResource::FindOrCreate(String("/doc/graph.ini"), kResource_Find | kResource_Create);
    ref.As<UiScriptResource>()->Load();
    documents.push_back(ref);
    UiElement* e = Find(ref.As<UiScriptResource>()->root, "g");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->typeCode, kUiType_Datagraph);
    UiDatagraph* g = static_cast<UiDatagraph*>(e);
    EXPECT_EQ(g->ymin.Value(), 1.5);
    EXPECT_EQ(g->ymax.Value(), 0.0) << "a value that is no number reads as 0";
    EXPECT_EQ(g->MemberCount(), 39u);
    const char* names[] = {"data", "ymin", "ymax", "logarithmic", "npoints", "axiscolor", "linecolor",
                           "marginleft", "marginbottom", "marginright", "margintop", "yrangemin"};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(g->MemberIndex(names[i]), 27 + i) << names[i];
        EXPECT_EQ(g->MemberName(uint32_t(27 + i)), String(names[i]));
    }
}

}  // namespace
