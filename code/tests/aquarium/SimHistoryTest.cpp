// The history sampler: boundaries per level, interpolation, the 120-sample limit, kinds of values,
// the update's snapshots and loading and storing a tank's history.
#include "sim/SimHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "SimTestSupport.h"

namespace {

// The samples of level i of a number's node, as doubles.
std::vector<double> Series(const JsonValue& node, uint32_t level) {
    // A number's node is an array of levels, and each level is an array of samples with the oldest
    // first. The level must exist, as the pointer is used unchecked, so callers test ElementCount
    // first where that is in doubt.
    std::vector<double> values;
    const JsonValue* series = node.GetElement(level);
    for (uint32_t j = 0; j < series->ElementCount(); ++j) {
        // An element that is no number leaves NAN in place, which makes the comparison of the
        // whole series fail.
        double v = NAN;
        JsonValue::GetDouble(series->GetElement(j), v);
        values.push_back(v);
    }
    return values;
}

// A series of count samples 0, 1, 2, ...
JsonValue Counting(uint32_t count) {
    // Each value equals its original position, so the first value left in a trimmed series tells
    // how many samples were dropped.
    JsonValue series;
    series.SetArray();
    for (uint32_t j = 0; j < count; ++j)
        series.AppendDouble(double(j));
    return series;
}

TEST(SimHistory, AStepSamplesEveryBoundaryItCrosses) {
    // From t = 10 s for 100 s: the 15 s boundaries 15 ... 105 and the 60 s boundary 60.
    const JsonValue prev = ParseJson("{ a: 0 }");
    const JsonValue cur = ParseJson("{ a: 100.0 }");
    JsonValue tree;
    // Each sample lies on the straight line between the snapshots: boundary 15 is 5 s into 100 s
    // and gives 5, boundary 60 gives 50, and the last one, 105, gives 95.
    SimHistory::Sample(10.0, 100.0, &tree, &prev, &cur);
    const JsonValue& a = *tree.Find("a");
    // Levels are created only once one of their boundaries is reached, so the length of the node
    // shows how far sampling has come.
    ASSERT_EQ(a.ElementCount(), 2u) << "levels 0 and 1 only";
    EXPECT_EQ(Series(a, 0), (std::vector<double>{5, 20, 35, 50, 65, 80, 95})) << "interpolated at 15 s steps";
    EXPECT_EQ(Series(a, 1), (std::vector<double>{50})) << "one minute boundary";
    EXPECT_EQ(a.GetElement(0)->GetElement(0)->Type(), kJsonDouble) << "integers are stored as doubles";

    // The next step continues the series where they left off.
    SimHistory::Sample(110.0, 20.0, &tree, &cur, &prev);
    // The snapshots are swapped so the value falls. The step runs from 110 to 130 s, and 120 is
    // the only 15 s boundary in it, which adds one sample to the seven.
    EXPECT_EQ(Series(*tree.Find("a"), 0).size(), 8u);
    EXPECT_EQ(Series(*tree.Find("a"), 0).back(), 50.0) << "boundary 120 halfway from 100 to 0";
}

TEST(SimHistory, ALongStepFillsEachLevelToItsLimit) {
    const JsonValue prev = ParseJson("{ x: 0 }");
    const JsonValue cur = ParseJson("{ x: 1 }");
    JsonValue tree;
    SimHistory::Sample(0.0, 40000.0, &tree, &prev, &cur);
    const JsonValue& x = *tree.Find("x");
    ASSERT_EQ(x.ElementCount(), 7u) << "the 64800 s and 259200 s levels are not reached";
    struct Row {
        uint32_t level;
        size_t count;
    } rows[] = {{0, 120}, {1, 120}, {2, 120}, {3, 55}, {4, 18}, {5, 4}, {6, 1}};
    // The expected counts are whole boundaries up to the limit: 40000 / 15 = 2666 is cut to 120,
    // 40000 / 720 gives 55 and 40000 / 21600 gives 1.
    for (const Row& row : rows)
        EXPECT_EQ(Series(x, row.level).size(), row.count) << "level " << row.level;
    // When more than 120 boundaries are due, the samples come from the first 120 after t, not from
    // the end of the step. Here they run from 15 s to 1800 s although the step lasts 40000 s.
    const std::vector<double> level0 = Series(x, 0);
    EXPECT_DOUBLE_EQ(level0[0], 15.0 / 40000.0) << "first boundary after t";
    EXPECT_DOUBLE_EQ(level0[119], 1800.0 / 40000.0) << "the 120th boundary";
    EXPECT_DOUBLE_EQ(Series(x, 6)[0], 21600.0 / 40000.0);

    // A second long step replaces the whole of every full level.
    SimHistory::Sample(40000.0, 40000.0, &tree, &cur, &prev);
    EXPECT_EQ(Series(*tree.Find("x"), 0).size(), 120u);
    // 80000 / 720 gives 111 boundaries in total, 55 of them from the first step. Level 3 is still
    // below its limit, so it appends without dropping anything.
    EXPECT_EQ(Series(*tree.Find("x"), 3).size(), 111u) << "56 more 720 s boundaries";
}

TEST(SimHistory, AFullSeriesDropsItsOldestSamples) {
    // Both snapshots are 0, so every new sample is 0. A first value above 0 is therefore an old
    // sample, and its value is the number dropped.
    const JsonValue prev = ParseJson("{ x: 0 }");
    const JsonValue cur = ParseJson("{ x: 0 }");
    struct Row {
        uint32_t before;
        // In the first row 750 / 15 = 50 samples join the 100 old ones. 150 is 30 over the limit,
        // so the series then starts at old sample 30.
        double dt;          // from t = 0: dt / 15 samples are due
        double firstAfter;  // the oldest sample left
        const char* what;
    } rows[] = {
        {100, 750.0, 30.0, "20 appended, 30 dropped"},
        {120, 15.0, 1.0, "full: one dropped"},
        {119, 15.0, 0.0, "one appended, none dropped"},
        {120, 1800.0, 0.0, "all 120 replaced by new samples"},
        {120, 3600.0, 0.0, "more than 120 due"},
    };
    for (const Row& row : rows) {
        JsonValue tree = ParseJson("{ x: [] }");
        // The counted series is put in as level 0 of x, as if earlier steps had sampled it.
        tree.AddMember("x")->Append(Counting(row.before));
        SimHistory::Sample(0.0, row.dt, &tree, &prev, &cur);
        const std::vector<double> level0 = Series(*tree.Find("x"), 0);
        EXPECT_EQ(level0.size(), std::min<size_t>(120, row.before + size_t(row.dt / 15))) << row.what;
        EXPECT_EQ(level0.front(), row.firstAfter) << row.what;
    }
}

TEST(SimHistory, OnlyNumbersThatStayNumbersAreSampled) {
    const JsonValue prev = ParseJson(
        "{ text: \"a\", gone: 1, turned: 2, kept: 3, nested: { deep: 4 }, nothing: <nil> }");
    const JsonValue cur = ParseJson(
        "{ text: \"b\", turned: \"2\", kept: 5, nested: { deep: 6 }, fresh: 7, nothing: 1 }");
    JsonValue tree = ParseJson("{ kept: 12, nested: [1, 2] }");  // nodes of the wrong kind
    // The step ends exactly on its only boundary, so each sample equals the current value: 5 for
    // kept and 6 for nested.deep.
    SimHistory::Sample(0.0, 15.0, &tree, &prev, &cur);
    // The walk follows the members of the previous snapshot. Each of them gets a node, which stays
    // nil if there is nothing to sample, whereas a member found only in the current snapshot gets
    // no node at all.
    EXPECT_TRUE(tree.Find("text")->IsNil()) << "a string is not sampled";
    EXPECT_TRUE(tree.Find("gone")->IsNil()) << "missing from the current snapshot";
    EXPECT_TRUE(tree.Find("turned")->IsNil()) << "now a string";
    EXPECT_TRUE(tree.Find("nothing")->IsNil()) << "nil before";
    EXPECT_EQ(tree.Find("fresh"), nullptr) << "new numbers start at the next boundary";
    EXPECT_EQ(Series(*tree.Find("kept"), 0), (std::vector<double>{5})) << "number node replaced by a series";
    EXPECT_EQ(Series(*tree.Find("nested.deep"), 0), (std::vector<double>{6})) << "array node replaced by an object";
}

TEST(SimHistory, ArraysAreSampledFromTheirSecondStepOn) {
    const JsonValue prev = ParseJson("{ v: [1, 2] }");
    const JsonValue cur = ParseJson("{ v: [3, 4] }");
    const JsonValue shorter = ParseJson("{ v: [3] }");
    JsonValue tree;
    // The first step only gives the node its two elements, both still nil. Sampling needs the
    // node, the previous and the current array to agree in length.
    SimHistory::Sample(0.0, 15.0, &tree, &prev, &cur);
    ASSERT_EQ(tree.Find("v")->ElementCount(), 2u);
    EXPECT_TRUE(tree.Find("v[0]")->IsNil()) << "the node had no elements yet";
    SimHistory::Sample(15.0, 15.0, &tree, &prev, &shorter);
    EXPECT_TRUE(tree.Find("v[0]")->IsNil()) << "arrays of different lengths";
    // The same 15 s are run again, since the mismatched step before stored nothing. Boundary 30 is
    // the end of the step, so v[1] gets its current value 4.
    SimHistory::Sample(15.0, 15.0, &tree, &prev, &cur);
    EXPECT_EQ(Series(*tree.Find("v[1]"), 0), (std::vector<double>{4}));
}

TEST(SimHistory, UpdateSamplesBetweenSnapshots) {
    SimHistory h;
    h.time = 10.0;
    h.current = ParseJson("{ a: 1 }");
    // This step crosses the boundary at 15 s, yet nothing is stored, because a sample needs two
    // snapshots to interpolate between. The time and the snapshot still move on.
    h.Update(10.0);
    EXPECT_TRUE(h.history.IsNil()) << "no previous snapshot on the first step";
    EXPECT_EQ(h.time, 20.0);
    EXPECT_EQ(h.previous.Find("a")->DoubleValue(), 1.0) << "the current snapshot becomes the previous one";

    h.current = ParseJson("{ a: 3 }");
    h.Update(10.0);  // from 20 s to 30 s ends exactly on a boundary
    EXPECT_EQ(Series(*h.history.Find("a"), 0), (std::vector<double>{3.0})) << "the boundary it ends on, at the new value";
    // A step covers the time after its start up to and including its end. Boundary 30 belongs to
    // the step that ended on it, and counting it again here would store it twice.
    h.Update(1.0);
    EXPECT_EQ(Series(*h.history.Find("a"), 0), (std::vector<double>{3.0})) << "the step that starts on it adds nothing";
    h.current = ParseJson("{ a: 5 }");
    // (45 - 31) / 28 = 0.5, so the sample is 3 + 0.5 x (5 - 3) = 4. The step ends at 59 s, just
    // short of the first minute boundary.
    h.Update(28.0);  // from 31 s: boundary 45 lies halfway from 3 to 5
    EXPECT_EQ(Series(*h.history.Find("a"), 0), (std::vector<double>{3.0, 4.0}));

    // For a step that is not positive, NAN included, the whole update is skipped: the time stands
    // still, and the 9 does not become the previous snapshot.
    for (double dt : {0.0, -5.0, double(NAN)}) {
        const double before = h.time;
        h.current = ParseJson("{ a: 9 }");
        h.Update(dt);
        EXPECT_EQ(h.time, before) << "dt " << dt;
        EXPECT_EQ(h.previous.Find("a")->DoubleValue(), 5.0) << "dt " << dt;
    }
}

// The game's longest frame at its fastest speed is 0.4 s, which lands on every 60 s boundary: each
// boundary is still sampled once, on the step that ends on it.
TEST(SimHistory, StepsThatLandOnBoundariesMissNone) {
    SimHistory h;
    // 28800 is itself a boundary of both levels, but as the start of the first step it is not
    // sampled.
    h.time = 28800.0;
    h.current = ParseJson("{ a: 0 }");
    for (int frame = 0; frame < 300; ++frame) {  // 120 s of game time
        h.Update(0.4);
        // The time is rebuilt from whole microseconds each frame and not summed up, so rounding
        // errors do not accumulate and frame 149 ends at exactly 28860. Between Update's own sum
        // and this value a tiny difference can remain, and it must neither skip nor repeat a
        // boundary.
        const int64_t micro = int64_t(frame + 1) * 400000;  // as the step reads the game clock
        h.time = double(28800 + micro / 1000000) + double(micro % 1000000) / 1000000.0;
        // Frame n therefore runs with current at n and previous at n - 1. The step that ends on
        // 28860 is the 150th, with n = 149, which is the value expected below.
        h.current = ParseJson("{ a: " + std::to_string(frame + 1) + " }");
    }
    const JsonValue& a = *h.history.Find("a");
    ASSERT_EQ(a.ElementCount(), 2u) << "levels 0 and 1";
    EXPECT_EQ(Series(a, 0).size(), 8u) << "every 15 s boundary in (28800, 28920]";
    EXPECT_EQ(Series(a, 1), (std::vector<double>{149.0, 299.0})) << "28860 and 28920, each once";
}

TEST(SimHistory, LoadKeepsTheNewestSamplesOfLongSeries) {
    JsonValue stored = ParseJson("{ dyn: { T: [] }, r: { QCD: [[1, 2]] } }");
    stored.GetMutable("dyn.T")->Append(Counting(130));
    stored.GetMutable("dyn.T")->Append(Counting(120));
    // A full copy taken before loading, so the hash check at the end can prove that Load trimmed
    // its own tree and not the stored one.
    const JsonValue original = stored;
    SimHistory h;
    h.Load(&stored);
    const std::vector<double> level0 = Series(*h.history.Find("dyn.T"), 0);
    ASSERT_EQ(level0.size(), 120u) << "cut to 120";
    EXPECT_EQ(level0.front(), 10.0) << "the oldest ten dropped";
    EXPECT_EQ(level0.back(), 129.0);
    EXPECT_EQ(Series(*h.history.Find("dyn.T"), 1).size(), 120u) << "a full series stays";
    EXPECT_EQ(Series(*h.history.Find("r.QCD"), 0), (std::vector<double>{1, 2}));
    EXPECT_EQ(stored.Find("dyn.T[0]")->ElementCount(), 130u) << "the stored history is not changed";
    EXPECT_EQ(stored.Hash(), original.Hash());

    // Loading nothing drops the tree loaded before, so one tank's history cannot carry over to
    // another.
    h.Load(nullptr);
    EXPECT_TRUE(h.history.IsNil());
}

TEST(SimHistory, ASampledSeriesNeverGrowsBeyondItsLimit) {
    // A series longer than the limit that reached the sampler without being loaded.
    JsonValue node;
    // The node is handed to the sampler directly, with plain numbers as snapshots, because the
    // walk also accepts a number at its root.
    node.SetArray();
    node.Append(Counting(130));
    const JsonValue prev(1.0), cur(1.0);
    SimHistory::Sample(0.0, 30.0, &node, &prev, &cur);
    const std::vector<double> level0 = Series(node, 0);
    ASSERT_EQ(level0.size(), 120u);
    // The cut leaves 10 to 129. Boundaries 15 and 30 then need two places, so 10 and 11 go as
    // well, 118 old samples remain, and the last of them is 129 at index 117.
    EXPECT_EQ(level0.front(), 12.0) << "ten cut, then two dropped for the new samples";
    EXPECT_EQ(level0[117], 129.0);
    EXPECT_EQ(level0.back(), 1.0);
}

TEST(SimHistory, StoreHandsTheTreeToTheTank) {
    JsonValue target = ParseJson("{ other: 5, dyn: { T: [], DO: 7 } }");
    target.GetMutable("dyn.T")->Append(Counting(130));
    SimHistory h;
    // The whole object is loaded, including members that are not series, such as other and dyn.DO.
    // That is why they are still there after the tree is stored back.
    h.Load(&target);
    h.Store(target);
    EXPECT_EQ(target.Find("dyn.T[0]")->ElementCount(), 120u) << "the stored series follows the trimmed one";
    EXPECT_EQ(target.Find("dyn.T[0][0]")->DoubleValue(), 10.0);
    EXPECT_EQ(JsonValue::GetDoubleOr(target.Find("other"), 0.0), 5.0);

    // Steps with and without samples: the tank holds the tree each time, and writing into one of
    // them leaves the other alone.
    h.current = ParseJson("{ dyn: { T: 1 } }");
    // With both snapshots equal, the first update already has a previous one to work with, and
    // each new sample is 1.
    h.previous = h.current;
    // Only the 20 s step adds a sample, so the series moves on by one and then starts at 11. The
    // steps around it check that storing also works when the tree has not changed.
    for (double dt : {1.0, 20.0, 1.0}) {
        h.Update(dt);
        h.Store(target);
        EXPECT_EQ(target.Hash(), h.history.Hash()) << "dt " << dt;
    }
    EXPECT_EQ(target.Find("dyn.T[0]")->ElementCount(), 120u);
    EXPECT_EQ(target.Find("dyn.T[0][119]")->DoubleValue(), 1.0) << "the new sample";
    // Writing to the tank after Store must not reach the history: the tree still has 11 and 7
    // where the tank now has 99 and 3.
    target.GetMutable("dyn.T[0]")->SetDoubleAt("[0]", 99.0);
    target.SetDoubleAt("dyn.DO", 3.0);
    EXPECT_EQ(h.history.Find("dyn.T[0][0]")->DoubleValue(), 11.0) << "the tree is not written through the tank";
    EXPECT_EQ(JsonValue::GetDoubleOr(h.history.Find("dyn.DO"), 0.0), 7.0);

    // A history without any samples must not wipe what the tank already holds, and storing into
    // the shared nil must leave that nil as it is.
    SimHistory empty;
    empty.Store(target);
    EXPECT_EQ(JsonValue::GetDoubleOr(target.Find("other"), 0.0), 5.0) << "a nil tree changes nothing";
    h.Store(gJsonSharedNil);
    EXPECT_TRUE(gJsonSharedNil.IsNil());
}

}  // namespace
