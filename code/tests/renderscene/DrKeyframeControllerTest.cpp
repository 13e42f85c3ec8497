// DrKeyframeController: sampling (binary search, Hermite, linear), applying transform lists,
// shape-blend weights, binding to scene data and the ".ya" stream form with its checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "KeyframeTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/render/DrKeyframeController.h"

namespace {

// Zeroing the whole struct leaves both tangent counts and valueCount at 0, so a channel from here
// is sampled linearly between its keys. The starts are indices into the controller's float pool
// and target is an index into its params. Kind 1 moves one float per key and kind 2 three. Tests
// that need tangents set those fields afterwards.
DtSceneAnimation Channel(uint32_t kind, uint32_t keyStart, uint32_t valueStart, uint32_t keyCount, uint32_t target) {
    DtSceneAnimation c;
    std::memset(&c, 0, sizeof c);
    c.controlKind = kind;
    c.keyStart = keyStart;
    c.valueStart = valueStart;
    c.keyCount = keyCount;
    c.target = target;
    return c;
}

// Serialises through the object's own Write and copies the bytes out, because the stream and its
// buffer go away with the local reference.
std::vector<uint8_t> Bytes(DataObj& object) {
    SharedRef stream(new GrowableMemoryStream());
    object.Write(stream);
    GrowableMemoryStream& m = *stream.As<GrowableMemoryStream>();
    return std::vector<uint8_t>(m.Bytes().Data(), m.Bytes().Data() + m.Size());
}

// The write is skipped for an empty vector, whose data() may be null. Writing leaves the position
// at the end, so the seek back to 0 is what lets a reader start at the tag.
SharedRef StreamOver(const std::vector<uint8_t>& bytes) {
    SharedRef stream(new GrowableMemoryStream());
    if (!bytes.empty())
        stream.As<Stream>()->Write(bytes.data(), 1, uint32_t(bytes.size()), true);
    stream.As<Stream>()->Seek(0, kSeekStart);
    return stream;
}

// EXPECT_FLOAT_EQ allows a few units in the last place, so composed matrices need not match bit
// for bit. A failure is reported at these lines and not at the caller's.
void ExpectTranslation(const Mat34& m, float x, float y, float z) {
    EXPECT_FLOAT_EQ(m.translation.x, x);
    EXPECT_FLOAT_EQ(m.translation.y, y);
    EXPECT_FLOAT_EQ(m.translation.z, z);
}

// A controller over no scene holding one parameter vector and the given pool and channels.
struct SampleCase {
    // The cases are built by aggregate initialisation, so the order of these members must match
    // the order of the values in each row.
    const char* name;
    std::vector<float> pool;
    DtSceneAnimation channel;
    float t;
    // Only as many params as are listed here get compared. A listed 9 therefore proves that Sample
    // left that parameter alone.
    std::vector<float> expected;   // params[0 .. ] after Sample (params start as 9s)
};

}  // namespace

// Each case fills a controller by hand and calls only Sample, so no scene, transform list or
// weight map takes part. The result is read straight from params.
TEST(KeyframeController, SampleCases) {
    // Both tangent ranges start at pool index 4, where twoKeys holds zeros. With flat ends the
    // curve from 2 to 4 becomes a smoothstep: at t = 0.25 the weight is 3 x 0.0625 - 2 x 0.015625
    // = 0.15625, giving 2.3125 where linear gives 2.5.
    DtSceneAnimation hermite = Channel(1, 0, 2, 2, 0);
    hermite.inTangentStart = 4;
    hermite.outTangentStart = 4;
    hermite.inTangentCount = 1;
    hermite.outTangentCount = 1;
    DtSceneAnimation hermiteSlope = hermite;   // tangents 2 at both keys: a straight line again
    // Index 6 of twoKeys holds the tangents 2 and 2, the slope of the line itself: (4 - 2) / (1 -
    // 0). The Hermite result must then equal the linear one.
    hermiteSlope.inTangentStart = 6;
    hermiteSlope.outTangentStart = 6;
    DtSceneAnimation inOnly = hermite;
    inOnly.outTangentCount = 0;                // one side only: linear
    DtSceneAnimation first = Channel(1, 0, 2, 2, 0);
    // A valueCount of 1 makes the first value hold at any time: at t = 0.75 the result is 2, not
    // the interpolated 3.5.
    first.valueCount = 1;
    // The layout is times, values, then tangents: times 0 and 1 at index 0, values 2 and 4 at
    // index 2, flat tangents at 4, slopes of 2 at 6.
    const std::vector<float> twoKeys = {0, 1, 2, 4, 0, 0, 2, 2};
    // Times sit at 0 to 3 and values at 4 to 7, so t = 2.5 must find keys 2 and 3 and give 20 +
    // 0.5 x 10 = 25. Four keys make the search pick an interval, which two keys cannot test.
    const std::vector<float> fourKeys = {0, 1, 2, 3, 0, 10, 20, 30};
    // In the last row a three-float value aimed at params[1] would need indices 1 to 3, but only 0
    // to 2 exist. The whole value is dropped, so even the slots that would fit keep their 9.
    const std::vector<SampleCase> cases = {
        {"linear quarter", twoKeys, Channel(1, 0, 2, 2, 0), 0.25f, {2.5f, 9}},
        {"before the first key", twoKeys, Channel(1, 0, 2, 2, 0), -1.0f, {2, 9}},
        {"after the last key", twoKeys, Channel(1, 0, 2, 2, 0), 5.0f, {4, 9}},
        {"at the last key", twoKeys, Channel(1, 0, 2, 2, 0), 1.0f, {4, 9}},
        {"hermite midpoint", twoKeys, hermite, 0.5f, {3, 9}},
        {"hermite quarter is smoothstep", twoKeys, hermite, 0.25f, {2.0f + 2.0f * 0.15625f, 9}},
        {"hermite with slope 2 is the line", twoKeys, hermiteSlope, 0.25f, {2.5f, 9}},
        {"one tangent side is linear", twoKeys, inOnly, 0.25f, {2.5f, 9}},
        {"first key always", twoKeys, first, 0.75f, {2, 9}},
        {"four keys between 2 and 3", fourKeys, Channel(1, 0, 4, 4, 1), 2.5f, {9, 25}},
        {"four keys on key 1", fourKeys, Channel(1, 0, 4, 4, 1), 1.0f, {9, 10}},
        {"four keys between 0 and 1", fourKeys, Channel(1, 0, 4, 4, 1), 0.5f, {9, 5}},
        {"three floats", {0, 2, 0, 0, 0, 2, 4, 6}, Channel(2, 0, 2, 2, 0), 1.0f, {1, 2}},
        {"unbound", twoKeys, Channel(1, 0, 2, 2, kSceneNone), 0.5f, {9, 9}},
        {"no keys", twoKeys, Channel(1, 0, 2, 0, 0), 0.5f, {9, 9}},
        {"target past params", {0, 2, 0, 0, 0, 2, 4, 6}, Channel(2, 0, 2, 2, 1), 1.0f, {9, 9}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Braces are needed here: with parentheses the line would declare a function taking a
        // function that returns a SharedRef.
        DrKeyframeController controller{SharedRef()};
        // Starting from an empty array fixes the count at exactly three parameters, which the
        // out-of-range case depends on.
        controller.params = Array<float>();
        for (int i = 0; i < 3; ++i)
            controller.params.Append(9.0f);
        for (float f : c.pool)
            controller.pool.Append(f);
        controller.channels.Append(c.channel);
        controller.Sample(c.t);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(controller.params[uint32_t(i)], c.expected[i]) << i;
    }
}

// Follows the data from binding to pose: the constructor flattens the transforms into params and
// builds weightMap, then Apply turns edited params into matrices and blend weights. Sample is not
// called, so params are changed directly.
TEST(KeyframeController, BindsAppliesAndMapsShapeBlendWeights) {
    SharedRef scene = BuildAnimatedScene(AnimatedSceneData());
    ASSERT_EQ(scene.As<DrScene>()->nodes.Count(), 4u);
    DrKeyframeController controller(scene);
    ASSERT_TRUE(controller.source);
    EXPECT_EQ(controller.transformCounts.Count(), 4u);
    // The six transforms start at parameters 0, 3, 6, 9, 12 and 16. The one with four floats is
    // the rotate before the second shape-blend translate, which is why that translate starts at 16
    // and not 15.
    EXPECT_EQ(controller.baseParams.Count(), 3u + 3 + 3 + 3 + 4 + 3);
    ASSERT_EQ(controller.shapeBlendNodes.Count(), 2u);
    // Two shape-blend nodes with six weights each. A translate drives only the first three of a
    // node's six, so weights 3 to 5 and 9 to 11 have no entry in the map.
    EXPECT_EQ(controller.weightCount, 12u);
    // The second shape-blend node drives weights 6 to 8 from its translate (after a rotate).
    const std::vector<uint32_t> map = {9, 0, 10, 1, 11, 2, 16, 6, 17, 7, 18, 8};
    // The map is a flat list of pairs, parameter index first and weight index second: 9, 0 means
    // params[9] feeds blendWeights[0].
    ASSERT_EQ(controller.weightMap.Count(), map.size());
    for (uint32_t i = 0; i < map.size(); ++i)
        EXPECT_EQ(controller.weightMap[i], map[i]) << i;
    // The rest pose already carries the base weights.
    ASSERT_EQ(controller.blendWeights.Count(), 12u);
    EXPECT_FLOAT_EQ(controller.blendWeights[0], 0.3f);
    EXPECT_FLOAT_EQ(controller.blendWeights[6], 4.0f);
    // Weight 3 is in no pair of the map, so it stays at 0.
    EXPECT_FLOAT_EQ(controller.blendWeights[3], 0.0f);

    // Parameter 9 is the x of the first shape-blend translate. It shows up twice below, as weight
    // 0 and as the x translation of node 2.
    controller.params[9] = 0.7f;
    controller.Apply(true);
    EXPECT_FLOAT_EQ(controller.blendWeights[0], 0.7f);
    // Translate then scale: T x S, so points are scaled first.
    const Mat34& root = controller.nodeMatrices[0];
    // The diagonal shows the scale of 2 while the translation stays 1, 2, 3. In the opposite order
    // the translation would be doubled to 2, 4, 6.
    EXPECT_FLOAT_EQ(root.linear.At(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(root.linear.At(2, 2), 2.0f);
    ExpectTranslation(root, 1, 2, 3);
    ExpectTranslation(controller.nodeMatrices[1], 0, 0, 1);   // relative to its parent
    // Passing false composes each node with its parent. Node 1 sits at 0, 0, 1 under a root that
    // scales by 2 and moves by 1, 2, 3, so its world position is 1, 2, 3 + 2 = 5.
    controller.Apply(false);
    ExpectTranslation(controller.nodeMatrices[1], 1, 2, 5);   // world
    // Node 2 keeps its own translation in world form, so it does not hang under the first root,
    // which would have moved it to 1 + 2 x 0.7 = 2.4.
    ExpectTranslation(controller.nodeMatrices[2], 0.7f, 0, 0);
}

TEST(KeyframeController, BindingCountsOnlyTheSourceNodes) {
    SharedRef data = AnimatedSceneData();
    SharedRef scene = BuildAnimatedScene(data);
    DrScene& s = *scene.As<DrScene>();
    // A root appended after the source's nodes (as for a baked proxy) is not counted ...
    s.nodes.Append(DrSceneNode{kSceneNoIndex, 0, kSceneNoIndex, 0, Mat34::Identity()});
    // Five nodes less one appended root leaves the four of the source, so binding succeeds.
    s.appendedRoots = 1;
    DrKeyframeController bound(scene);
    EXPECT_TRUE(bound.source);
    // The matrices cover the scene's nodes including the appended root, so node indices stay valid
    // for it although no transform drives it.
    EXPECT_EQ(bound.nodeMatrices.Count(), 5u);
    bound.Apply(false);
    ExpectTranslation(bound.nodeMatrices[1], 1, 2, 5);
    // ... but any other difference in node count binds nothing: the rest pose stays.
    s.appendedRoots = 0;
    // Now five nodes stand against the source's four. The earlier controller bound while the
    // counts agreed, so it is not affected by the change.
    DrKeyframeController unbound(scene);
    EXPECT_FALSE(unbound.source);
    EXPECT_EQ(unbound.weightCount, 0u);
    EXPECT_TRUE(unbound.blendWeights.IsEmpty());
    // With nothing bound Apply has no transforms to evaluate, and node 1 stays at its rest
    // position instead of moving to 1, 2, 5.
    unbound.Apply(false);
    ExpectTranslation(unbound.nodeMatrices[1], 0, 0, 0);
    // Clear keeps the pose's matrices and drops the rest.
    bound.Clear();
    EXPECT_EQ(bound.nodeMatrices.Count(), 5u);
    EXPECT_FALSE(bound.source);
    EXPECT_TRUE(bound.params.IsEmpty() && bound.weightMap.IsEmpty() && bound.blendWeights.IsEmpty());
}

namespace {

// A bound controller with one linear channel on the root's translate x (keys 0 and 1, values 1 and
// 5) and one Hermite channel on the first shape-blend translate (three floats).
void AddChannels(DrKeyframeController& c) {
    // Pool indices: times 0 to 1, values 2 to 3 for the first channel; times 4 to 5, two values of
    // three floats 6 to 11, tangents 12 to 17 for the second. The second channel's ranges end
    // exactly at 18, so moving a start by one already leaves the pool.
    const float pool[] = {0, 1, 1, 5, 0, 2, 0.3f, 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0};
    for (float f : pool)
        c.pool.Append(f);
    c.channels.Append(Channel(1, 0, 2, 2, 0));
    DtSceneAnimation h = Channel(2, 4, 6, 2, 9);
    // In and out tangents share the same six zeros, which makes the curve from 0.3 to 0.9 a
    // smoothstep over two seconds.
    h.inTangentStart = 12;
    h.outTangentStart = 12;
    h.inTangentCount = 1;
    h.outTangentCount = 1;
    c.channels.Append(h);
    // Read samples at this time. It lies between the keys of both channels, so the values after
    // reading differ from those at either end.
    c.startTime = 0.5f;
    c.endTime = 2.0f;
}

}  // namespace

// Covers three kinds of stream: the current form, the older one without weights and a foreign tag.
// The reading controllers start out bound to the scene, so what Read drops is tested along with
// what it loads.
TEST(KeyframeController, StreamFormsReadBack) {
    SharedRef scene = BuildAnimatedScene(AnimatedSceneData());
    DrKeyframeController written(scene);
    AddChannels(written);
    const std::vector<uint8_t> bytes = Bytes(written);

    DrKeyframeController read(scene);
    ASSERT_TRUE(read.Read(StreamOver(bytes)));
    EXPECT_FALSE(read.source);
    // Writing the read controller again must give identical bytes, which checks the stored fields
    // without naming each one.
    EXPECT_EQ(Bytes(read), bytes);
    EXPECT_EQ(read.weightCount, 12u);
    EXPECT_FLOAT_EQ(read.startTime, 0.5f);
    // Sampled at the start time, but the pose stays at rest until the owner applies.
    EXPECT_FLOAT_EQ(read.params[0], 3.0f);
    // Time 0.5 is a quarter of the way from key 0 to key 2, so the value is 0.3 + 0.6 x 0.15625 =
    // 0.39375. Weight 0 below still holds 0.3 because only Apply copies params to weights.
    EXPECT_FLOAT_EQ(read.params[9], 0.3f + 0.6f * 0.15625f);   // smoothstep at a quarter
    EXPECT_FLOAT_EQ(read.blendWeights[0], 0.3f);
    // Time 2 is past the first channel's last key at 1, which holds its value 5, and exactly on
    // the second channel's last key. The root's y and z keep their base values 2 and 3.
    read.Sample(2.0f);
    read.Apply(false);
    EXPECT_FLOAT_EQ(read.blendWeights[0], 0.9f);
    ExpectTranslation(read.nodeMatrices[0], 5, 2, 3);

    // The older form has no weights.
    std::vector<uint8_t> old(bytes.begin(), bytes.end() - 8 - 4 * 12);
    // The weight part is the tail of the stream: 8 bytes and twelve map entries of four bytes, 56
    // in all. Cutting it and replacing the tag gives a valid older stream.
    const uint32_t oldTag = kKeyframeTag_V1;
    std::memcpy(old.data(), &oldTag, 4);
    DrKeyframeController readOld(scene);
    ASSERT_TRUE(readOld.Read(StreamOver(old)));
    EXPECT_EQ(readOld.weightCount, 0u);
    EXPECT_TRUE(readOld.blendWeights.IsEmpty());
    EXPECT_EQ(readOld.channels.Count(), 2u);

    // Another tag reads nothing, leaves the stream where it was and the controller at rest.
    std::vector<uint8_t> other = bytes;
    other[0] ^= 1;
    SharedRef stream = StreamOver(other);
    DrKeyframeController readOther(scene);
    EXPECT_TRUE(readOther.Read(stream));
    // An unknown tag counts as success with nothing consumed, so whatever follows in the stream
    // can still be read by someone else.
    EXPECT_EQ(stream.As<Stream>()->Tell(), 0u);
    EXPECT_TRUE(readOther.channels.IsEmpty() && readOther.blendWeights.IsEmpty());
    EXPECT_FALSE(readOther.source);
}

// Damage is done to the controller's members before it is written, so Read meets it through the
// normal stream form. A refusal must leave no partial state behind.
TEST(KeyframeController, UnsoundStreamsAreRefusedWhole) {
    SharedRef scene = BuildAnimatedScene(AnimatedSceneData());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Damage {
        const char* name;
        std::function<void(DrKeyframeController&)> apply;
    };
    // The ranges are checked against the 18 floats of the pool: keyStart 17 with two keys ends at
    // 19, valueStart 14 with two values of three ends at 20. The wrapping start 0xFFFFFFFE plus 6
    // would come out as 4 in 32 bits and look valid. NaN needs a test of its own, since it
    // compares false in an ordering test.
    const std::vector<Damage> damages = {
        {"value kind 0", [](DrKeyframeController& c) { c.channels[0].controlKind = 0; }},
        {"value kind 4", [](DrKeyframeController& c) { c.channels[0].controlKind = 4; }},
        {"times past the pool", [](DrKeyframeController& c) { c.channels[0].keyStart = 17; }},
        {"values past the pool", [](DrKeyframeController& c) { c.channels[1].valueStart = 14; }},
        {"value range wraps", [](DrKeyframeController& c) { c.channels[1].valueStart = 0xFFFFFFFEu; }},
        {"key count wraps", [](DrKeyframeController& c) { c.channels[0].keyCount = 0x80000001u; }},
        {"in tangents past the pool", [](DrKeyframeController& c) { c.channels[1].inTangentStart = 13; }},
        {"out tangents past the pool", [](DrKeyframeController& c) { c.channels[1].outTangentStart = 13; }},
        {"time not finite", [nan](DrKeyframeController& c) { c.pool[1] = nan; }},
        {"time infinite", [](DrKeyframeController& c) { c.pool[0] = -INFINITY; }},
        {"times decreasing", [](DrKeyframeController& c) { c.pool[1] = -1; }},
        {"transform kind 6", [](DrKeyframeController& c) { c.transformKinds[0] = 6; }},
        {"parameters short", [](DrKeyframeController& c) { c.baseParams.Resize(c.baseParams.Count() - 1); }},
        {"parameters long", [](DrKeyframeController& c) { c.baseParams.Append(0); }},
        {"parents longer", [](DrKeyframeController& c) { c.parents.Append(0); }},
        {"weight parameter past", [](DrKeyframeController& c) { c.weightMap[0] = c.baseParams.Count(); }},
        {"weight index past", [](DrKeyframeController& c) { c.weightMap[1] = 12; }},
        {"odd weight map", [](DrKeyframeController& c) { c.weightMap.Append(0); }},
        {"weight count beyond the nodes", [](DrKeyframeController& c) { c.weightCount = 0xFFFFFFFFu; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        DrKeyframeController written(scene);
        AddChannels(written);
        d.apply(written);
        // This controller is bound and has 12 weights before Read, so the empty arrays below show
        // that a failed read also drops the earlier binding.
        DrKeyframeController read(scene);
        EXPECT_FALSE(read.Read(StreamOver(Bytes(written))));
        EXPECT_TRUE(read.channels.IsEmpty() && read.pool.IsEmpty() && read.params.IsEmpty());
        EXPECT_EQ(read.weightCount, 0u);
        EXPECT_TRUE(read.blendWeights.IsEmpty());
        ExpectTranslation(read.nodeMatrices[1], 0, 0, 0);
    }
    // Every truncation of a sound stream is refused (only the bare tag-less start reads as another form).
    DrKeyframeController written(scene);
    AddChannels(written);
    const std::vector<uint8_t> bytes = Bytes(written);
    // Starts at 4 because shorter prefixes hold no complete tag. A new controller per length keeps
    // one refusal from hiding the effect of the next.
    for (size_t n = 4; n < bytes.size(); ++n) {
        DrKeyframeController read(scene);
        EXPECT_FALSE(read.Read(StreamOver(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)))) << n;
        EXPECT_TRUE(read.channels.IsEmpty());
    }
}

namespace {

// With AQUASIM_WRITE_CORPUS set the seed is written; it must equal the fixture's bytes.
void CheckSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Writing does not return early: the file is read back and compared in the same run. Without
    // the variable the test only reads.
    if (std::getenv("AQUASIM_WRITE_CORPUS")) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path << " is missing";
    // One byte more than expected is requested, so a stored file that is longer than the fixture
    // gives a different size and fails, instead of matching on its first part.
    std::vector<uint8_t> stored(bytes.size() + 1);
    stored.resize(std::fread(stored.data(), 1, stored.size(), f));
    std::fclose(f);
    EXPECT_TRUE(stored == bytes) << path << " differs from the fixture it was written from";
}

}  // namespace

// The keyframe fuzz target's seeds are this fixture in both forms.
TEST(KeyframeController, FuzzSeedsAreTheFixture) {
    // Uses the same scene data and channels as the round-trip test. Changing either changes these
    // bytes, and the seeds then have to be written again.
    SharedRef scene = BuildAnimatedScene(AnimatedSceneData());
    DrKeyframeController written(scene);
    AddChannels(written);
    const std::vector<uint8_t> bytes = Bytes(written);
    const std::string folder = std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/Keyframes/";
    CheckSeed(folder + "weights", bytes);
    // The same 56-byte cut as in the round-trip test: it depends on the 12 map entries of this
    // fixture.
    std::vector<uint8_t> old(bytes.begin(), bytes.end() - 8 - 4 * 12);
    const uint32_t oldTag = kKeyframeTag_V1;
    std::memcpy(old.data(), &oldTag, 4);
    CheckSeed(folder + "no_weights", old);
}
