// COLLADA animations: the record tree, sampler ranges, channels, output kinds, tangent slopes and the messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "core/Thread.h"
#include "scene/data/collada/DaeReader.h"

using colladatest::DaeFloatSource;
using colladatest::DaeVisualScene;
using colladatest::LoadDae;
using colladatest::LoadedDae;

namespace {

// The channel targets below, such as "n/t" and "n/t.X", are built from this node's id and the sid
// of its translate, so renaming either one means editing those strings too.
const char* kNode = "<node id=\"n\"><translate sid=\"t\">0 0 0</translate></node>";

// Describes count groups of stride floats: count 2 with stride 3 covers six numbers. Neither
// number is derived from the text, so a test that changes the values sets the counts by hand.
std::string Source(const std::string& id, const std::string& values, uint32_t count, uint32_t stride) {
    std::string params;
    // One param is written per float of the stride, so the accessor's params and its stride agree.
    for (uint32_t i = 0; i < stride; ++i)
        params += "<param type=\"float\"/>";  // unnamed params count inside an animation
    return DaeFloatSource(id, values, count, stride, params);
}

// The defaults form a valid animation of one float per key: value 2 at time 0 and value 4 at time
// 1. Each test changes just the fields it is about.
struct Sampled {
    std::string keys = "0 1";
    uint32_t keyCount = 2;
    std::string values = "2 4";
    uint32_t valueCount = 2, valueStride = 1;
    // An empty string leaves the tangent input out altogether; the counts below matter once the
    // string is filled.
    std::string inTangents, outTangents;
    uint32_t inCount = 0, inStride = 1, outCount = 0, outStride = 1;
    std::string target = "n/t.X";
};

// One animation "id" with one sampler and channel; sources named after the id.
std::string Animation(const std::string& id, const Sampled& s, const std::string& nested = "") {
    std::string out = "<animation id=\"" + id + "\">" + nested + Source(id + "-in", s.keys, s.keyCount, 1) +
                      Source(id + "-out", s.values, s.valueCount, s.valueStride);
    // No source has the id "none", yet the tests that expect success use this text too, so they
    // also show that an INTERPOLATION input with an unresolved source does not stop the load.
    std::string inputs = "<input semantic=\"INPUT\" source=\"#" + id + "-in\"/><input semantic=\"OUTPUT\" source=\"#" +
                         id + "-out\"/><input semantic=\"INTERPOLATION\" source=\"#none\"/>";
    // The source and the input that names it are added together, so a tangent input built here
    // refers to an existing source.
    if (!s.inTangents.empty()) {
        out += Source(id + "-it", s.inTangents, s.inCount, s.inStride);
        inputs += "<input semantic=\"IN_TANGENT\" source=\"#" + id + "-it\"/>";
    }
    if (!s.outTangents.empty()) {
        out += Source(id + "-ot", s.outTangents, s.outCount, s.outStride);
        inputs += "<input semantic=\"OUT_TANGENT\" source=\"#" + id + "-ot\"/>";
    }
    return out + "<sampler id=\"" + id + "-s\">" + inputs + "</sampler><channel source=\"#" + id + "-s\" target=\"" +
           s.target + "\"/></animation>";
}

// The animations come before the visual scene, so a channel names its target node before that node
// has been read. The options go to the loader unchanged; its lowest bit skips animations.
LoadedDae LoadAnimations(const std::string& animations, uint32_t options = 0) {
    return LoadDae("<library_animations>" + animations + "</library_animations>\n" + DaeVisualScene(kNode), options);
}

// Copies a record's run out of the scene's shared float pool so that it can be compared as a
// whole. A count of 0 touches nothing in the pool, whatever the start is.
std::vector<float> Range(DtScenedata& scene, uint32_t start, uint32_t count) {
    std::vector<float> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(scene.floatPool[start + i]);
    return out;
}

// An outer animation without a sampler holds two that have one. Records are expected in document
// order, parent before children: outer is 0, "a" is 1 and "b" is 2.
TEST(DaeAnimationsTest, RecordTreeRangesAndChannel) {
    Sampled outer;
    Sampled inner;
    inner.target = "n/t";
    inner.values = "1 2 3 4 5 6";
    inner.valueCount = 2;
    inner.valueStride = 3;
    LoadedDae r = LoadAnimations("<animation id=\"outer\" name=\"\">" + Animation("a", inner) +
                                 Animation("b", outer) + "</animation>");
    ASSERT_TRUE(r.ok) << r.message;
    DtSceneDae& s = r.Scene();
    ASSERT_EQ(s.animations.Count(), 3u);
    // A subtree size counts the record itself, so outer has 3 and the leaves have 1. The control
    // kind follows the output: 0 without a sampler, 1 for one float per key, 2 for three.
    const uint32_t parents[3] = {kSceneNone, 0, 0}, sizes[3] = {3, 1, 1}, kinds[3] = {0, 2, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.animations[i].parent, parents[i]) << i;
        EXPECT_EQ(s.animations[i].subtreeSize, sizes[i]) << i;
        EXPECT_EQ(s.animations[i].controlKind, kinds[i]) << i;
    }
    const DtSceneAnimation& outerRecord = s.animations[0];
    // Names and values are separate consecutive texts, so two attributes make four entries: id,
    // "outer", name and the empty value, which still takes its place.
    ASSERT_EQ(outerRecord.attributeCount, 4u);
    EXPECT_STREQ(s.Text(outerRecord.firstAttribute + 1), "outer");
    EXPECT_STREQ(s.Text(outerRecord.firstAttribute + 2), "name");
    EXPECT_EQ(outerRecord.keyStart, kSceneNone) << "an animation without sampler keeps empty ranges";
    EXPECT_EQ(outerRecord.target, kSceneNone);
    const DtSceneAnimation& a = s.animations[1];
    EXPECT_EQ(Range(s, a.keyStart, a.keyCount), (std::vector<float>{0, 1}));
    // The value count is in floats and not in keys: two keys of three floats give 6.
    EXPECT_EQ(Range(s, a.valueStart, a.valueCount), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(a.inTangentStart, kSceneNone);
    EXPECT_STREQ(s.Text(a.target), "n/t");
    EXPECT_STREQ(s.Text(s.animations[2].target), "n/t.X");
    EXPECT_TRUE(s.Validate());

    // The same animation loads when no option is set, so the empty list here comes from the flag
    // alone.
    LoadedDae skipped = LoadAnimations(Animation("a", outer), 1u);
    EXPECT_TRUE(skipped.ok);
    EXPECT_EQ(skipped.Scene().animations.Count(), 0u) << "option flag 0 skips animations";
}

// Tangents can arrive in three layouts, and the load turns each into one slope per output float.
// The comparisons are exact, which works because the inputs make every quotient a whole number.
TEST(DaeAnimationsTest, TangentLayoutsBecomeSlopes) {
    struct Case {
        const char* name;
        Sampled s;
        std::vector<float> in, out;
    };
    std::vector<Case> cases;
    {
        // Here a tangent number is divided by the time to the neighbouring key. For in-tangents
        // that is the key before: 4 / (2 - 0) = 2. For out-tangents it is the key after: 6 / (2 -
        // 0) = 3.
        Case c{"one number per value", Sampled(), {}, {}};
        c.s.keys = "0 2 2";
        c.s.keyCount = 3;
        c.s.values = "2 4 6";
        c.s.valueCount = 3;
        c.s.inTangents = "1 4 8";
        c.s.inCount = 3;
        c.s.outTangents = "6 8 5";
        c.s.outCount = 3;
        c.in = {1, 2, 0};   // d 1 for the first key, 0 between coinciding keys
        c.out = {3, 0, 5};  // d 1 for the last key
        cases.push_back(c);
    }
    {
        // Each tangent is a point in time and value, and the slope runs between it and its key.
        // The first in-tangent (-0.5, 1) against key (0, 2) gives (2 - 1) / 0.5 = 2.
        Case c{"a time and a value per value", Sampled(), {}, {}};
        c.s.inTangents = "-0.5 1 0.5 3";
        c.s.inCount = 2;
        c.s.inStride = 2;
        c.s.outTangents = "0 5 1.5 5";
        c.s.outCount = 2;
        c.s.outStride = 2;
        c.in = {(2.0f - 1.0f) / 0.5f, (4.0f - 3.0f) / (1.0f - 0.5f)};
        c.out = {0, (5.0f - 4.0f) / 0.5f};  // the tangent time equals the key time: slope 0
        cases.push_back(c);
    }
    {
        // One time serves all three components of a key. The second in-tangent has time 0.5 and
        // values 1 2 3 against key time 1 and values 4 5 6, so each component gives 3 / 0.5 = 6.
        Case c{"per key a time and three values", Sampled(), {}, {}};
        c.s.values = "1 2 3 4 5 6";
        c.s.valueCount = 2;
        c.s.valueStride = 3;
        c.s.inTangents = "-1 0 0 0 0.5 1 2 3";
        c.s.inCount = 2;
        c.s.inStride = 4;
        c.s.outTangents = "0.5 2 3 4 2 6 7 8";
        c.s.outCount = 2;
        c.s.outStride = 4;
        c.s.target = "n/t";
        c.in = {1, 2, 3, 6, 6, 6};
        c.out = {2, 2, 2, 2, 2, 2};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        LoadedDae r = LoadAnimations(Animation("a", c.s));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        DtSceneDae& s = r.Scene();
        const DtSceneAnimation& a = s.animations[0];
        // The stored count is that of the slopes and not of the numbers read: in the last case
        // eight floats per tangent source become six, because the times are dropped.
        EXPECT_EQ(a.inTangentCount, a.valueCount) << c.name;
        EXPECT_EQ(a.outTangentCount, a.valueCount) << c.name;
        EXPECT_EQ(Range(s, a.inTangentStart, a.inTangentCount), c.in) << c.name;
        EXPECT_EQ(Range(s, a.outTangentStart, a.outTangentCount), c.out) << c.name;
        EXPECT_TRUE(s.Validate()) << c.name;
    }
}

TEST(DaeAnimationsTest, OutputKindsAndMessages) {
    Sampled matrix;
    matrix.keys = "0 1 2";
    matrix.keyCount = 3;
    for (int i = 0; i < 48; ++i)
        matrix.values += std::to_string(i % 16 == 0 || i % 16 == 5 || i % 16 == 10 || i % 16 == 15 ? 1 : 0) + " ";
    matrix.valueCount = 3;
    matrix.valueStride = 16;
    matrix.target = "n/t";
    LoadedDae m = LoadAnimations(Animation("m", matrix));
    ASSERT_TRUE(m.ok) << m.message;
    EXPECT_EQ(m.Scene().animations[0].controlKind, 3u);
    // Three keys of sixteen floats each.
    EXPECT_EQ(m.Scene().animations[0].valueCount, 48u);

    Sampled base;
    // Two floats per key match none of the accepted output sizes 1, 3 and 16 used in these tests.
    Sampled two = base;
    two.values = "1 2 3 4";
    two.valueStride = 2;
    // With two scalar keys, in-tangents need two numbers, or four when each has a time. Three fit
    // neither layout, and the same holds for the out-tangents below.
    Sampled badTangents = base;
    badTangents.inTangents = "1 2 3";
    badTangents.inCount = 3;
    Sampled badOut = base;
    badOut.outTangents = "1 2 3";
    badOut.outCount = 3;
    Sampled noKeys = base;
    noKeys.keys = "";
    noKeys.keyCount = 0;

    std::string wrongSemantic = Animation("a", base);
    wrongSemantic.replace(wrongSemantic.find("INTERPOLATION"), 13, "TEXCOORD");
    std::string otherChannel = Animation("a", base);
    // The leading # makes the search hit the channel's source and not the sampler's id, which has
    // none. Only the four characters of the reference are replaced.
    otherChannel.replace(otherChannel.find("#a-s\" target"), 4, "#b-s");
    std::string twoSamplers = Animation("a", base);
    // A replaced length of 0 makes this a pure insertion, placing the second sampler between the
    // first one and the channel.
    twoSamplers.replace(twoSamplers.find("<channel"), 0, "<sampler id=\"x\"><input semantic=\"INPUT\" source=\"#a-in\"/></sampler>");
    // The parent has no sampler of its own; the child has one, and its channel refers to that.
    std::string nestedAfterSampler = "<animation id=\"p\">" + Animation("a", base) + "</animation>";
    std::string noSampler = "<animation id=\"a\"><channel source=\"#a-s\" target=\"n/t.X\"/></animation>";

    const struct {
        const char* name;
        std::string animations;
        const char* message;
    } cases[] = {
        {"two floats per key", Animation("a", two), "Unsupported format for animation OUTPUT."},
        {"in-tangents of no layout", Animation("a", badTangents), "Unsupported format for animation IN_TANGENTS."},
        {"out-tangents of no layout", Animation("a", badOut), "Unsupported format for animation OUT_TANGENTS."},
        {"values without keys", Animation("a", noKeys), "Animation INPUT must not be empty."},
        {"a semantic that is not a sampler's", wrongSemantic, "Wrong semantic for sampler element."},
        {"a channel naming another sampler", otherChannel, "Source of channel not in the same animation."},
        {"a channel without sampler", noSampler, "Source of channel not in the same animation."},
        {"two samplers", twoSamplers, "Unsupported: more than on sampler per animation."},
    };
    for (const auto& c : cases) {
        LoadedDae r = LoadAnimations(c.animations);
        EXPECT_FALSE(r.ok) << c.name;
        // The exact text is compared, so a load that fails for a different reason does not pass.
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    LoadedDae nested = LoadAnimations(nestedAfterSampler);
    EXPECT_TRUE(nested.ok) << "a nested animation's sampler is its own: " << nested.message;
}

// Animation "b" declares no sources and points at those inside "a". Each must still end up with
// its full ranges.
TEST(DaeAnimationsTest, SourcesSharedBetweenAnimationsAreReadForEach) {
    Sampled s;
    s.inTangents = "1 4";
    s.inCount = 2;
    std::string first = Animation("a", s);
    std::string second =
        "<animation id=\"b\"><sampler id=\"b-s\"><input semantic=\"INPUT\" source=\"#a-in\"/><input "
        "semantic=\"OUTPUT\" source=\"#a-out\"/><input semantic=\"IN_TANGENT\" source=\"#a-it\"/></sampler>"
        "<channel source=\"#b-s\" target=\"n/t.Y\"/></animation>";
    LoadedDae r = LoadAnimations(first + second);
    ASSERT_TRUE(r.ok) << r.message;
    DtSceneDae& scene = r.Scene();
    ASSERT_EQ(scene.animations.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const DtSceneAnimation& a = scene.animations[i];
        EXPECT_EQ(Range(scene, a.keyStart, a.keyCount), (std::vector<float>{0, 1})) << i;
        EXPECT_EQ(Range(scene, a.valueStart, a.valueCount), (std::vector<float>{2, 4})) << i;
        // The keys are 1 apart, so dividing by the key distance leaves 1 and 4 as they are, and
        // both animations expect the same numbers.
        EXPECT_EQ(Range(scene, a.inTangentStart, a.inTangentCount), (std::vector<float>{1, 4}))
            << i << ": each animation rewrites its own copy of the tangents";
    }
    // Equal contents would also fit one shared range; different starts show that each animation
    // has its own floats in the pool.
    EXPECT_NE(scene.animations[0].inTangentStart, scene.animations[1].inTangentStart);
}

// Runs a callable on a thread whose stack size is fixed in the constructor, before Start can be
// called, so the nesting test does not depend on the stack of the thread that runs the tests.
class WorkerStack : public Thread {
public:
    explicit WorkerStack(std::function<void()> work) : body(std::move(work)) { SetStackSize(0x100000); }
    uint32_t Run() override {
        body();
        return 0;
    }

private:
    std::function<void()> body;
};

// The nesting limit must lie between the two depths: 1000 levels load, with one record each, while
// 5000 end in an error message instead of exhausting the stack.
TEST(DaeAnimationsTest, DeepNestingFailsWithItsMessage) {
    auto nested = [](uint32_t depth) {
        std::string out;
        for (uint32_t i = 0; i < depth; ++i)
            out += "<animation>";
        for (uint32_t i = 0; i < depth; ++i)
            out += "</animation>";
        return out;
    };
    LoadedDae fits, tooDeep;
    // The lambda captures by reference, so the results and the string builder must outlive the
    // thread.
    WorkerStack thread([&] {
        fits = LoadAnimations(nested(1000));
        tooDeep = LoadAnimations(nested(5000));
    });
    ASSERT_NE(thread.Start(), 0u);
    // Both results are written by the worker, so they may be read only after the join. Keeping the
    // checks here also leaves the worker with nothing but the loading.
    thread.Join();
    EXPECT_TRUE(fits.ok) << fits.message;
    EXPECT_EQ(fits.Scene().animations.Count(), 1000u);
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_EQ(tooDeep.message, "Elements nested too deeply.");
}

}  // namespace
