// DrScene on the recording device: the stored forms and their checks, copies, node queries, the
// proxy walk, the visible subscene and the joint index.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "RenderTestObjects.h"
#include "SceneTestSupport.h"
#include "scene/render/DrFactory.h"

namespace {

// Helpers that make scenes for the tests: SmallScene fills one in memory, and ReadScene reads one
// from bytes that a test wrote by hand or took from SceneBytes. Scenes are held by SharedRef, so a
// DrScene& taken from one is good only while its reference lives.
class SceneTest : public RecordingDeviceTest {
protected:
    // A geometry of four vertices read onto the recording device.
    static SharedRef QuadGeometry() {
        SharedRef g(new DrBasicGeometry());
        // The check is an EXPECT because a GoogleTest ASSERT returns without a value and would not
        // compile in a function that returns a reference.
        EXPECT_TRUE(g.As<DrBasicGeometry>()->Read(GeometryForm(IndexedQuad(1, 0, 0)).Stream()));
        return g;
    }
    static SharedRef NewScene() { return SharedRef(DrFactory::Create("DrScene")); }
    SharedRef SmallScene() {
        SharedRef scene = NewScene();
        FillSmallScene(*scene.As<DrScene>(), QuadGeometry());
        return scene;
    }
    // The scene comes back even when Read fails, so that a test can look at what a refused form
    // leaves behind. The result of Read goes through ok, which must not be null.
    static SharedRef ReadScene(const std::vector<uint8_t>& bytes, bool* ok) {
        SharedRef scene = NewScene();
        *ok = scene.As<DrScene>()->Read(AsForm(bytes).Stream());
        return scene;
    }
};

// The length is tested first because an empty array may have a null Data(), and memcmp needs valid
// pointers even for zero bytes. The comparison is of bits: 0.0f and -0.0f differ here although ==
// calls them equal.
bool SameBytes(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// Counts are compared first, so that b is not read past its end. Elements are compared as raw
// bytes, padding included, so T must hold plain values: two equal objects owning separate heap
// blocks would count as different.
template <typename T>
bool SameArray(const Array<T>& a, const Array<T>& b) {
    return a.Count() == b.Count() && SameBytes(a.Data(), b.Data(), sizeof(T) * a.Count());
}

// Lists the map as pairs of string index and node index in iteration order, so comparing two such
// lists also demands that both maps iterate alike.
std::vector<std::pair<uint32_t, uint32_t>> NameEntries(const DrScene& scene) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const StringIndexMap::Node& node : scene.names)
        out.emplace_back(node.key.index, node.value);
    return out;
}

// Exact to the bit, with no tolerance. An expected matrix has to be multiplied in the grouping the
// scene uses, (A x B) x C from the root down, because float products rounded in another order can
// differ in the last bit.
bool SameMatrix(const Mat34& a, const Mat34& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST_F(SceneTest, WrittenAndReadBackEqual) {
    SharedRef source = SmallScene();
    DrScene& a = *source.As<DrScene>();
    const std::vector<uint8_t> bytes = SceneBytes(a);
    bool ok = false;
    SharedRef copy = ReadScene(bytes, &ok);
    ASSERT_TRUE(ok);
    DrScene& b = *copy.As<DrScene>();
    // Reading makes new objects for these three, so their counts are compared here and their
    // addresses are not.
    EXPECT_EQ(b.geometries.Count(), 1u);
    EXPECT_EQ(b.proxies.Count(), 1u);
    EXPECT_EQ(b.materials.Count(), 1u);
    EXPECT_TRUE(SameArray(a.nodes, b.nodes));
    EXPECT_TRUE(SameArray(a.drawRanges, b.drawRanges));
    EXPECT_TRUE(SameArray(a.drawItems, b.drawItems));
    EXPECT_TRUE(SameArray(a.proxyRanges, b.proxyRanges));
    EXPECT_TRUE(SameArray(a.proxyItems, b.proxyItems));
    EXPECT_TRUE(SameArray(a.strings.Spans(), b.strings.Spans()));
    EXPECT_TRUE(SameArray(a.strings.Bytes(), b.strings.Bytes()));
    EXPECT_EQ(NameEntries(a), NameEntries(b));
    EXPECT_TRUE(SameBytes(&a.bounds, &b.bounds, sizeof a.bounds));
    EXPECT_EQ(b.visibleSubscene, -1) << "every node draws or collides: nothing to trim";
    // An ASSERT, since the loop below indexes both skin arrays and a shorter one would be read out
    // of range.
    ASSERT_EQ(b.skins.Count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const DrSkinController &x = a.skins[i], &y = b.skins[i];
        EXPECT_EQ(x.base, y.base);
        EXPECT_TRUE(SameBytes(&x.bindShape, &y.bindShape, sizeof x.bindShape));
        EXPECT_TRUE(SameArray(x.inverseBinds, y.inverseBinds));
        EXPECT_TRUE(SameArray(x.bindProducts, y.bindProducts)) << "recomputed after reading";
        EXPECT_TRUE(SameArray(x.jointNodes, y.jointNodes));
        EXPECT_TRUE(SameArray(x.positions, y.positions));
        EXPECT_TRUE(SameArray(x.influences, y.influences));
        EXPECT_TRUE(SameArray(x.morphWeights, y.morphWeights));
        ASSERT_EQ(x.morphTargets.Count(), y.morphTargets.Count());
        for (uint32_t t = 0; t < x.morphTargets.Count(); ++t)
            EXPECT_TRUE(SameArray(x.morphTargets[t].positions, y.morphTargets[t].positions));
    }
    // bindProducts[1] = inverse bind (translate y -2) x bind shape (translate x 0.5).
    EXPECT_EQ(b.skins[0].bindProducts[1].At(0, 3), 0.5f);
    EXPECT_EQ(b.skins[0].bindProducts[1].At(1, 3), -2.0f);
    // The second writing catches stored data that has no comparison above, such as the subscenes,
    // and anything that reading altered or reordered.
    EXPECT_EQ(SceneBytes(b), bytes) << "written again, the same bytes";
}

// A version 1 form carries no proxy ranges and no proxy items. A node's range is two words, a
// first index and a count, so reading has to supply 5 x 2 = 10 zero words; without them the proxy
// walk would have no range to look up for a node.
TEST_F(SceneTest, VersionOneGetsEmptyProxyRanges) {
    FormBytes f;
    f.U32(kRenderSceneTag_V1).U32(0).U32(0).U32(0);   // geometries, materials, skins
    f.U32(5);
    for (uint32_t k = 0; k < 5; ++k) {
        // Parent, subtree size, first attribute and attribute count. Node 0 is a root whose
        // subtree counts itself and four leaves, 5 in all; nodes 1 to 4 name it as parent and have
        // a subtree of 1.
        f.U32(k == 0 ? kSceneNoIndex : 0).U32(k == 0 ? 5 : 1).U32(kSceneNoIndex).U32(0);
        f.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    }
    f.U32(0).U32(kSceneNoIndex);   // subscenes, visible
    // The draw ranges, again two words per node. No draw items follow, so a range with a count
    // above 0 would reach past them.
    f.U32(10);
    for (int i = 0; i < 10; ++i)
        f.U32(0);
    f.U32(0);                      // draw items
    f.U32(0).U32(0).U32(0);        // spans, bytes, names
    f.Floats({0, 0, 0, 0, 0, 0});
    bool ok = false;
    SharedRef ref = ReadScene(f.bytes, &ok);
    ASSERT_TRUE(ok);
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_EQ(scene.proxyRanges.Count(), 10u);
    for (uint32_t w : scene.proxyRanges)
        EXPECT_EQ(w, 0u);
    EXPECT_EQ(scene.proxyItems.Count(), 0u);
    Array<DrProxyRecord> list;
    scene.CollectProxies(list, Mat34::Identity());
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(scene.FindNamedIndex("hip"), -1) << "a scene without joints";
}

// A version 0 node names its id and sid by string index where later versions have an attribute
// range. Reading turns each identifier present into a key and a value, and attributeCount counts
// strings: node 0 gets 2, node 1 gets 4 and node 2 gets 0.
TEST_F(SceneTest, VersionZeroIdentifiersBecomeAttributes) {
    FormBytes f;
    f.U32(kRenderSceneTag_V0).U32(0).U32(0).U32(0);
    // Nodes: id "T" only, id "" and sid "S", neither.
    const uint32_t ids[3][2] = {{0, kSceneNoIndex}, {2, 1}, {kSceneNoIndex, kSceneNoIndex}};
    f.U32(3);
    for (uint32_t k = 0; k < 3; ++k) {
        // Five words stand before the matrix here, one more than in version 1: parent, subtree
        // size, id, sid and a last word that no check below looks at.
        f.U32(kSceneNoIndex).U32(1).U32(ids[k][0]).U32(ids[k][1]).U32(77);
        f.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    }
    f.U32(0).U32(kSceneNoIndex);
    f.U32(6).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    f.U32(0);
    // Six words make three spans of offset and length, and each length includes the NUL: "T" is
    // (0, 2), "S" is (2, 2) and the empty text is (4, 1).
    f.U32(6).U32(0).U32(2).U32(2).U32(2).U32(4).U32(1);   // "T", "S", ""
    // The literal spells out four bytes; the fifth is its own closing NUL, which serves as the
    // single byte of the empty text.
    f.U32(5).Raw("T\0S\0", 5);
    f.U32(0).Floats({0, 0, 0, 0, 0, 0});
    bool ok = false;
    SharedRef ref = ReadScene(f.bytes, &ok);
    ASSERT_TRUE(ok);
    DrScene& scene = *ref.As<DrScene>();
    ASSERT_NE(scene.GetNodeAttribute(0, "id"), nullptr);
    EXPECT_STREQ(scene.GetNodeAttribute(0, "id"), "T");
    EXPECT_EQ(scene.nodes[0].attributeCount, 2u);
    EXPECT_EQ(scene.GetNodeAttribute(0, "sid"), nullptr);
    EXPECT_EQ(scene.nodes[1].attributeCount, 4u) << "an empty id keeps its pair";
    EXPECT_STREQ(scene.GetNodeAttribute(1, "id"), "") << "an empty text still has its NUL";
    EXPECT_STREQ(scene.GetNodeAttribute(1, "sid"), "S");
    EXPECT_EQ(scene.nodes[2].firstAttribute, kSceneNoIndex);
    EXPECT_EQ(scene.nodes[2].attributeCount, 0u);
    EXPECT_EQ(scene.GetNodeAttribute(2, "id"), nullptr);
    EXPECT_EQ(scene.GetNodeAttribute(3, "id"), nullptr) << "a node out of range";
}

// Identifiers are converted before the whole scene is checked: spans that do not pair up are
// refused first, and stored spans that stop short of the bytes do not move the new strings.
TEST_F(SceneTest, VersionZeroIdentifiersBehindDamagedSpans) {
    // Each case is a version 0 form of one node whose id is string 0. Only the span words differ,
    // and ok is the result expected from Read.
    struct Case {
        const char* name;
        std::vector<uint32_t> spans;
        bool ok;
    };
    // One or three words leave an offset without a length. In the last case the single span covers
    // 2 of the 6 bytes, so "junk" belongs to no string; the strings that the conversion adds must
    // still get offsets matching where their bytes land, or the key "id" would not be found.
    const Case cases[] = {{"one span word", {0}, false},
                          {"three span words", {0, 2, 2}, false},
                          {"spans short of the bytes", {0, 2}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormBytes f;
        f.U32(kRenderSceneTag_V0).U32(0).U32(0).U32(0);
        f.U32(1).U32(kSceneNoIndex).U32(1).U32(0).U32(kSceneNoIndex).U32(0);
        f.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
        f.U32(0).U32(kSceneNoIndex);
        f.U32(2).U32(0).U32(0);
        f.U32(0);
        f.U32(uint32_t(c.spans.size()));
        for (uint32_t w : c.spans)
            f.U32(w);
        // Six bytes leave out the literal's closing NUL, so the stored text does not end in one.
        f.U32(6).Raw("T\0junk", 6);
        f.U32(0).Floats({0, 0, 0, 0, 0, 0});
        bool ok = false;
        SharedRef ref = ReadScene(f.bytes, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_STREQ(ref.As<DrScene>()->GetNodeAttribute(0, "id"), "T");
        }
    }
}

// One scene is changed step by step, so the order of the blocks matters: the lookups come first,
// then node 4 is turned into a joint, then node 2 is given other parents.
TEST_F(SceneTest, AttributesNamesAndWorldMatrices) {
    SharedRef ref = SmallScene();
    DrScene& scene = *ref.As<DrScene>();
    EXPECT_STREQ(scene.GetNodeAttribute(1, "sid"), "j0");
    EXPECT_STREQ(scene.GetNodeAttribute(0, "id"), "body");
    EXPECT_EQ(scene.GetNodeAttribute(0, "body"), nullptr) << "values are not keys";
    // Node 1 carries both the id "hip" and the sid "j0". A joint is indexed under one name only,
    // its id if it has one, which is why "j0" finds nothing below.
    EXPECT_EQ(scene.FindNamedIndex("hip"), 1) << "id before sid";
    EXPECT_EQ(scene.FindNamedIndex("tail"), 2) << "sid without id";
    EXPECT_EQ(scene.FindNamedIndex("j0"), -1);
    EXPECT_EQ(scene.FindNamedIndex("fin"), -1) << "not a joint";

    // A later joint of the same name wins; the entry keeps the first string.
    const uint32_t first = scene.names.FindText("hip")->key.index;
    // The entry count is taken before the four strings are added, so it is the index of the first
    // of them. Taken afterwards it would point past the node's own attributes.
    scene.nodes[4].firstAttribute = scene.strings.EntryCount();
    scene.nodes[4].attributeCount = 4;
    for (const char* text : {"type", "JOINT", "id", "hip"})
        scene.strings.AddString(text);
    // Nodes 0 to 4 are indexed again in order, so node 1 sets the entry for "hip" to 1 before node
    // 4 sets it to 4.
    scene.IndexJoints(0, 5);
    EXPECT_EQ(scene.FindNamedIndex("hip"), 4);
    EXPECT_EQ(scene.names.FindText("hip")->key.index, first);

    EXPECT_TRUE(SameMatrix(scene.NodeWorldMatrix(0), scene.nodes[0].local)) << "a root's world is its local";
    const Mat34 expect = Mat34::Multiply(Mat34::Multiply(scene.nodes[0].local, scene.nodes[1].local), scene.nodes[2].local);
    EXPECT_TRUE(SameMatrix(scene.NodeWorldMatrix(2), expect));
    // The scene has nodes 0 to 4, so 5 is one past the end and gives the identity instead of
    // reading outside the array.
    EXPECT_TRUE(SameMatrix(scene.NodeWorldMatrix(5), Mat34::Identity()));
    scene.nodes[2].parent = 3;   // a parent after its child counts as a root
    EXPECT_TRUE(SameMatrix(scene.NodeWorldMatrix(2), scene.nodes[2].local));
    // A node that names itself is a root as well. Following such a parent would keep the climb at
    // the same node for ever.
    scene.nodes[2].parent = 2;
    EXPECT_TRUE(SameMatrix(scene.NodeWorldMatrix(2), scene.nodes[2].local));
}

// Each record pairs a proxy's tree with a world matrix, built from the given parent and the locals
// on the way down. A proxy reached by two paths is listed twice, as proxy 0 is here, once for each
// matrix.
TEST_F(SceneTest, CollectProxiesWalksRangesAndSkinBases) {
    SharedRef ref = SmallScene();
    DrScene& scene = *ref.As<DrScene>();
    // Second proxy, used only through the kind-9 skin, which names it by its base.
    scene.proxies.Append(SquareProxy(3));
    scene.skins[1].base = 1;
    Array<DrProxyRecord> list;
    const Mat34 parent = Translation(100, 0, 0);
    scene.CollectProxies(list, parent);
    const DrProxyGeometry* p0 = scene.proxies[0].As<DrProxyGeometry>();
    const DrProxyGeometry* p1 = scene.proxies[1].As<DrProxyGeometry>();
    // The records come in the order of the walk: node 2 itself, node 2 again through node 3, then
    // node 4. The checks by position below rely on this.
    ASSERT_EQ(list.Count(), 3u);
    // Node 2 under 1 under 0; node 3 instances node 1's range (1, 2) so node 2 again under 3;
    // node 4 under 3 through the skin.
    const Mat34 w2 = Mat34::Multiply(Mat34::Multiply(Mat34::Multiply(parent, scene.nodes[0].local), scene.nodes[1].local),
                                     scene.nodes[2].local);
    const Mat34 w3 = Mat34::Multiply(parent, scene.nodes[3].local);
    const Mat34 w2b = Mat34::Multiply(Mat34::Multiply(w3, scene.nodes[1].local), scene.nodes[2].local);
    const Mat34 w4 = Mat34::Multiply(w3, scene.nodes[4].local);
    EXPECT_EQ(list[0].tree, &p0->tree);
    EXPECT_TRUE(SameMatrix(list[0].world, w2));
    EXPECT_EQ(list[1].tree, &p0->tree);
    EXPECT_TRUE(SameMatrix(list[1].world, w2b));
    EXPECT_EQ(list[2].tree, &p1->tree);
    EXPECT_TRUE(SameMatrix(list[2].world, w4));

    // Only the visible subscene's nodes: node 4 alone starts from the given matrix.
    scene.subscenes.Append(DrSceneSubscene{-1, 4, 1});
    scene.visibleSubscene = 1;
    list.Clear();
    scene.CollectProxies(list, parent);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_TRUE(SameMatrix(list[0].world, Mat34::Multiply(parent, scene.nodes[4].local)));
}

// A clone shares the geometry objects by reference but needs its own strings, nodes and joint
// index, which the lookups after the source is gone make use of.
TEST_F(SceneTest, CloneOutlivesItsSource) {
    SharedRef ref = SmallScene();
    SharedRef clone(ref.As<DrScene>()->Clone());
    DrScene& copy = *clone.As<DrScene>();
    EXPECT_EQ(copy.geometries[0].Get(), ref.As<DrScene>()->geometries[0].Get()) << "geometries shared";
    // Dropping the source comes before the lookups on purpose: a copy still leaning on the
    // source's memory would pass them while the source was alive.
    ref.Reset();
    EXPECT_EQ(copy.FindNamedIndex("hip"), 1);
    EXPECT_EQ(copy.FindNamedIndex("tail"), 2);
    EXPECT_STREQ(copy.GetNodeAttribute(1, "id"), "hip");
    // The joint index finds its texts through a pointer to a string pool, so copying that pointer
    // unchanged would leave it aimed at the source's pool.
    EXPECT_EQ(copy.names.Pool(), &copy.strings);
    EXPECT_EQ(copy.skins[1].morphTargets.Count(), 1u);
    EXPECT_FALSE(copy.TypeName().Differs("DrScene"));
}

// Trimming looks for the shortest run of consecutive nodes that holds the drawing nodes and their
// ancestors. In "ancestor two up" node 3 draws and needs nodes 2 and 1, so the run starts at 1 and
// has 3 nodes. When the run spans the whole scene, or nothing draws, no subscene is chosen and the
// index stays -1.
TEST_F(SceneTest, TrimVisibleSubscene) {
    struct Case {
        const char* what;
        std::vector<uint32_t> drawCounts;    // per node; nodes form one chain 0 -> 1 -> ...
        std::vector<uint32_t> parents;
        int32_t visible;                     // -1 or a subscene over all nodes
        int32_t expectVisible;
        uint32_t expectFirst, expectCount;
    };
    const uint32_t R = kSceneNoIndex;
    const Case cases[] = {
        {"all draw", {1, 1, 1}, {R, 0, 1}, -1, -1, 0, 0},
        {"none draws", {0, 0, 0}, {R, 0, 1}, -1, -1, 0, 0},
        {"leaf with its ancestors spans all", {0, 0, 1}, {R, 0, 1}, -1, -1, 0, 0},
        {"second root's leaf", {0, 0, 1}, {R, R, 1}, -1, 0, 1, 2},
        {"first root alone", {1, 0, 0}, {R, R, 1}, -1, 0, 0, 1},
        {"ancestor two up", {0, 0, 0, 1, 0}, {R, R, 1, 2, R}, -1, 0, 1, 3},
        {"visible subscene narrowed", {0, 1, 0}, {R, R, R}, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        DrScene scene;
        const uint32_t n = uint32_t(c.parents.size());
        for (uint32_t k = 0; k < n; ++k) {
            // Counts node k and the nodes after it that climb to it. With parents {R, R, 1, 2, R}
            // and k = 1, node 2 reaches 1 at once, node 3 reaches it by way of 2, and node 4 is a
            // root and ends the run: 3. Stopping at the first stranger is right because a subtree
            // is stored without gaps.
            uint32_t sub = 1;
            for (uint32_t j = k + 1; j < n; ++j) {
                uint32_t p = c.parents[j];
                while (p != R && p > k)
                    p = c.parents[p];
                if (p != k)
                    break;
                ++sub;
            }
            scene.nodes.Append(DrSceneNode{c.parents[k], sub, R, 0, Mat34::Identity()});
            // The ranges have counts but no items behind them, and no proxy ranges are added, so
            // the draw counts alone decide which nodes are kept.
            scene.drawRanges.Append(0);
            scene.drawRanges.Append(c.drawCounts[k]);
        }
        if (c.visible >= 0) {
            // Here a subscene over all nodes is already visible. Trimming rewrites that entry, so
            // the expected index stays 0 while its range shrinks to node 1 alone.
            scene.subscenes.Append(DrSceneSubscene{-1, 0, n});
            scene.visibleSubscene = c.visible;
        }
        scene.TrimVisibleSubscene();
        EXPECT_EQ(scene.visibleSubscene, c.expectVisible) << c.what;
        // The second condition keeps a wrong index, already reported above, from being used to
        // reach into subscenes.
        if (c.expectVisible >= 0 && scene.visibleSubscene == c.expectVisible) {
            EXPECT_EQ(scene.subscenes[c.expectVisible].name, -1) << c.what;
            EXPECT_EQ(scene.subscenes[c.expectVisible].firstNode, c.expectFirst) << c.what;
            EXPECT_EQ(scene.subscenes[c.expectVisible].nodeCount, c.expectCount) << c.what;
        }
    }
}

// Scenes that do not hold together are refused whole: Read false and the scene cleared.
TEST_F(SceneTest, UnsoundScenesAreRefused) {
    struct Case {
        const char* what;
        std::function<void(DrScene&)> damage;
    };
    // Each entry breaks one rule of the small scene. Ranges are pairs, so drawRanges[6] and [7]
    // are the first item and the count of node 3. A first item of 0xFFFFFFFF plus a count of 1 is
    // 0 in 32 bits, which a check of the plain sum would let through.
    const Case cases[] = {
        {"draw range past the items", [](DrScene& s) { s.drawRanges[7] = 5; }},
        {"range count wrapping", [](DrScene& s) { s.drawRanges[6] = 0xFFFFFFFFu; }},
        {"too few draw ranges", [](DrScene& s) { s.drawRanges.RemoveLast(2); }},
        {"geometry index", [](DrScene& s) { s.drawItems[0].index = 1; }},
        {"skin index", [](DrScene& s) { s.drawItems[1].index = 2; }},
        {"proxy index", [](DrScene& s) { s.proxyItems[0].index = 1; }},
        {"kind-9 base proxy", [](DrScene& s) { s.skins[1].base = 1; }},
        {"unknown kind", [](DrScene& s) { s.drawItems[0].kind = 5; }},
        {"proxy kind in the draw list", [](DrScene& s) { s.drawItems[0].kind = kSceneItem_Proxy; }},
        {"range item after its instancer", [](DrScene& s) { s.drawItems[2].index = 4; }},
        {"range item holding its instancer", [](DrScene& s) { s.drawItems[2].index = 3; }},
        {"range item node out of range", [](DrScene& s) { s.proxyItems[1].index = 9; }},
        {"subtree past the nodes", [](DrScene& s) { s.nodes[4].subtreeCount = 2; }},
        {"subtree zero", [](DrScene& s) { s.nodes[2].subtreeCount = 0; }},
        {"child's subtree past its parent's", [](DrScene& s) { s.nodes[0].subtreeCount = 2; }},
        {"parent after child", [](DrScene& s) { s.nodes[1].parent = 3; }},
        {"attributes past the strings", [](DrScene& s) { s.nodes[1].attributeCount = 200; }},
        {"subscene past the nodes", [](DrScene& s) { s.subscenes[0].nodeCount = 6; }},
        {"span past the bytes", [](DrScene& s) { s.strings.Spans()[3] = 1000; }},
        {"span without its NUL", [](DrScene& s) { s.strings.Spans()[3] -= 1; }},
        {"name value past the nodes", [](DrScene& s) { s.names.FindText("hip")->value = 5; }},
        {"skin positions unlike the base", [](DrScene& s) { s.skins[0].positions.RemoveLast(); }},
        {"skin normals of another count", [](DrScene& s) { s.skins[0].normals.Append(Vec3{0, 0, 1}); }},
        {"three influences per vertex", [](DrScene& s) { s.skins[0].influences.RemoveLast(); }},
        {"joint nodes unlike inverse binds", [](DrScene& s) { s.skins[0].jointNodes.RemoveLast(); }},
        {"influence joint past the joints", [](DrScene& s) { s.skins[0].influences[0].joint = 2; }},
        {"influence joint below -1", [](DrScene& s) { s.skins[0].influences[0].joint = -2; }},
        {"morph target shorter", [](DrScene& s) { s.skins[1].morphTargets[0].positions.RemoveLast(); }},
        {"morph weights unlike targets", [](DrScene& s) { s.skins[1].morphWeights.Append(1.0f); }},
        {"unreferenced skin not whole", [](DrScene& s) {
             // The new skin gets index 2 and no draw item names it, so a check that only followed
             // the items would miss its damage.
             s.skins.Append(FourVertexSkin(0, 0, 0, false));
             s.skins[2].influences.RemoveLast();
         }},
    };
    for (const Case& c : cases) {
        // A fresh scene for each case keeps the damage from adding up. The same scene undamaged is
        // read successfully in WrittenAndReadBackEqual, so a refusal here comes from the damage.
        SharedRef ref = SmallScene();
        c.damage(*ref.As<DrScene>());
        bool ok = true;
        SharedRef read = ReadScene(SceneBytes(*ref.As<DrScene>()), &ok);
        EXPECT_FALSE(ok) << c.what;
        const DrScene& scene = *read.As<DrScene>();
        // The counts are unsigned and cannot cancel out, so a sum of 0 means that each of these
        // arrays was emptied.
        EXPECT_EQ(scene.nodes.Count() + scene.geometries.Count() + scene.skins.Count() + scene.strings.EntryCount() +
                      scene.names.Count(),
                  0u)
            << c.what;
    }
}

TEST_F(SceneTest, EveryTruncationFailsAndOtherTagsGiveAnEmptyScene) {
    SharedRef ref = SmallScene();
    const std::vector<uint8_t> bytes = SceneBytes(*ref.As<DrScene>());
    // The lengths run from 0 to one byte short of the whole, so cuts inside the tag, inside a
    // count and inside the last field are all tried. A tag cut short is a failure, unlike a
    // complete tag of another kind.
    for (size_t n = 0; n < bytes.size(); ++n) {
        bool ok = true;
        SharedRef read = ReadScene(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), &ok);
        EXPECT_FALSE(ok) << n;
        EXPECT_EQ(read.As<DrScene>()->nodes.Count(), 0u) << n;
    }
    FormBytes other;
    // An unknown tag is not an error: Read returns true and leaves the scene empty, and the words
    // after the tag do not matter.
    other.U32(0xD65CE704).U32(1).U32(2);
    bool ok = false;
    SharedRef read = ReadScene(other.bytes, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(read.As<DrScene>()->nodes.Count(), 0u);
    EXPECT_EQ(read.As<DrScene>()->visibleSubscene, -1);
}

// Deep hierarchies walk on the heap: 30,000 nodes in one chain, each with a proxy, collect
// every proxy (and give the deepest world matrix) without exhausting the stack.
TEST_F(SceneTest, DeepChainWalksWithoutRecursion) {
    DrScene scene;
    scene.proxies.Append(SquareProxy(0));
    const uint32_t n = 30000;
    for (uint32_t k = 0; k < n; ++k) {
        // Node k has k - 1 as its parent and a subtree of n - k, itself included: 30,000 for the
        // root and 1 for the last node. Each local matrix moves one unit along z, so the depth can
        // be read off the world matrix.
        scene.nodes.Append(DrSceneNode{k ? k - 1 : kSceneNoIndex, n - k, kSceneNoIndex, 0, Translation(0, 0, 1)});
        scene.proxyRanges.Append(scene.proxyItems.Count());
        scene.proxyRanges.Append(1);
        scene.proxyItems.Append(DrSceneItem{kSceneItem_Proxy, 0, kSceneNoIndex, 0});
        scene.drawRanges.Append(0);
        scene.drawRanges.Append(0);
    }
    Array<DrProxyRecord> list;
    scene.CollectProxies(list, Mat34::Identity());
    ASSERT_EQ(list.Count(), n);
    // The last record belongs to the deepest node, where 30,000 steps of 1 add up exactly, since a
    // float holds every whole number up to 2^24.
    EXPECT_EQ(list.Last().world.translation.z, float(n));
    EXPECT_EQ(scene.NodeWorldMatrix(n - 1).translation.z, float(n));
}
