// DrLodSwitch and DrLodSwitchInstance: the level choice by projected size, forwarding of draws
// and ray casts with the instance's matrix, per-instance level instances, and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "RenderTestObjects.h"
#include "core/MemoryStream.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrScene.h"

namespace {

// An asset whose instances report draws and answer ray casts with their level's id.
class ProbeAsset : public DrAsset {
public:
    // Ids start at 1 in the tests below, so that 0 can stand for no level.
    explicit ProbeAsset(uint32_t levelId) : id(levelId) {}
    StringView TypeName() const override { return "ProbeAsset"; }
    // Defined after ProbeInstance, which is still incomplete at this point.
    DrInstance* CreateInstance() override;
    bool RefreshMaterial(GrDevice*, uint32_t) override { return false; }
    void ResolveTexturePaths(String) override {}
    DrAsset* Clone() override { return nullptr; }
    uint32_t MaterialCount() const override { return 0; }
    const DtMaterialRecord& Material(uint32_t) const override { return EmptyMaterial(); }
    uint32_t id;
    // Kept on the asset and not on the instance, so draws through different instances of one level
    // end up in one list, in call order.
    std::vector<Mat34> drawnWith;   // the matrix of every draw of any instance
    // Addresses serve for comparison only. Nothing here owns or follows them.
    std::vector<const void*> drawnBy;
};

// Stands in for a real level: it needs no geometry, and both of its answers identify the level
// that the switch forwarded to.
class ProbeInstance : public DrInstance {
public:
    explicit ProbeInstance(ProbeAsset* a) : asset(a) {}
    StringView TypeName() const override { return "ProbeInstance"; }
    void Draw(DrRenderQueue*) override {
        ProbeAsset* a = asset.As<ProbeAsset>();
        // Copies the matrix as it is at this moment, so the switch has to set it before it
        // forwards the draw.
        a->drawnWith.push_back(matrix);
        a->drawnBy.push_back(this);
    }
    DrAsset* GetAsset() override { return asset.As<ProbeAsset>(); }
    // The segment is ignored and a hit is always reported, with the id as numerator over 1. A miss
    // through the switch therefore means that no level was chosen.
    HitFraction Raycast(const Segment&, float, uint32_t) override {
        return HitFraction{float(asset.As<ProbeAsset>()->id), 1.0f};
    }
    // This reference keeps the asset alive once the helper that created it has returned.
    SharedRef asset;
};

DrInstance* ProbeAsset::CreateInstance() { return new ProbeInstance(this); }

// A switch over probe levels of the given sizes; a negative size stands for a null level.
SharedRef ProbeSwitch(const std::vector<float>& sizes) {
    // Level i gets id i + 1, and null levels use up their id too: with sizes 1, -1, 0.1 the third
    // level still answers 3. The size stored for a null level is 0.5, not the negative marker.
    SharedRef ref(new DrLodSwitch);
    DrLodSwitch& s = *ref.As<DrLodSwitch>();
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        SharedRef asset(new ProbeAsset(i + 1));
        s.levels.Append(DrLodLevel{sizes[i] < 0 ? SharedRef() : SharedRef(asset.As<DrAsset>()->CreateInstance()),
                                   sizes[i] < 0 ? 0.5f : sizes[i]});
    }
    return ref;
}

// Turns the fraction back into the 1-based id; 0 covers both a switch with no levels and a choice
// that landed on a null level.
uint32_t LevelHit(DrLodSwitchInstance& instance, const Segment& segment) {
    const HitFraction hit = instance.Raycast(segment, 1.0f, 0);
    return hit.IsHit() ? uint32_t(hit.numerator) : 0;
}

}  // namespace

// The rows pin the rule scale x size / distance > 0.01, tried from the first level on, with the
// last level as fallback. Size 1 at distance 10 gives 0.1 and passes; at 1000 it gives 0.001 and
// the last level is taken, although its own 0.5 fails as well. A null fallback means nothing is
// chosen.
TEST(LodSwitch, LevelChoiceCases) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> sizes;
        // Only one axis is scaled, and the choice must still respond: 100 x 1 / 1000 = 0.1 brings
        // the near level back.
        float scale;      // the instance's scale along z
        float distance;   // along the ray, and the depth under a plane facing +x
        uint32_t level;   // 1-based id, 0 for none
    };
    // In the middle-level row, distance 200 gives 1 / 200 = 0.005 for the first level and 4 / 200
    // = 0.02 for the second, which passes. Distances of 0 or less and first sizes of 0 or infinity
    // take the first level instead of relying on the quotient.
    const Case cases[] = {
        {"near: level 0 passes", {1.0f, 0.5f}, 1, 10, 1},
        {"far: the last level", {1.0f, 0.5f}, 1, 1000, 2},
        {"scaled up the near level again", {1.0f, 0.5f}, 100, 1000, 1},
        {"middle level passes", {1.0f, 4.0f, 0.1f}, 1, 200, 2},
        {"null middle never chosen", {1.0f, -1, 0.1f}, 1, 200, 3},
        {"null first at close range", {-1, 1.0f, 0.5f}, 1, 0.5f, 2},
        {"null last and nothing passes", {1.0f, -1}, 1, 1000, 0},
        {"no levels", {}, 1, 10, 0},
        {"at the depth plane the nearest", {1.0f, 0.5f}, 1, 0, 1},
        {"behind the plane the nearest", {1.0f, 0.5f}, 1, -1000, 1},
        {"first size 0 takes the first", {0.0f, 0.5f}, 1, 1000, 1},
        {"first size infinite takes the first", {inf, 0.5f}, 1, 1000, 1},
        {"exactly 0.01 is not enough", {1.0f, 0.5f}, 1, 100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedRef ref = ProbeSwitch(c.sizes);
        DrLodSwitchInstance instance(ref);
        instance.matrix.linear.At(2, 2) = c.scale;
        // The 2 makes up for the ray's start and the plane's offset, so one distance serves both
        // tests. The y of 3 puts the position off the ray and must not count: for distance 10 the
        // projection is (10 x 4 + 3 x 0) / 4 = 10.
        instance.matrix.translation = {c.distance + 2.0f, 3, 0};
        // Ray from x = 2 along +x (length 4): the distance is the position's along the ray.
        EXPECT_EQ(LevelHit(instance, Segment{{4, 0, 0}, {2, 0, 0}}), c.level);
        // The queue's depth plane: x - 2.
        DrRenderQueue queue;
        // Draw takes its depth from the queue's constants, so the block has to be allocated and
        // filled before the instance is drawn.
        queue.Reset();
        float* block = static_cast<float*>(queue.AllocConstants(26 * 4));
        // Clearing the block removes the y and z terms of the plane, which leaves depth = 1 x x -
        // 2 from the two floats set below.
        std::memset(block, 0, 26 * 4);
        block[22] = 1.0f;
        block[25] = -2.0f;
        instance.Draw(&queue);
        uint32_t drawn = 0;
        // Looks through all levels and not just the expected one, so a second level drawn by
        // mistake is noticed as well.
        for (uint32_t i = 0; i < instance.levelInstances.Count(); ++i) {
            ProbeInstance* level = instance.levelInstances[i].As<ProbeInstance>();
            // A null level keeps its place in levelInstances, so the indices match those of the
            // switch.
            if (!level)
                continue;
            ProbeAsset* asset = level->asset.As<ProbeAsset>();
            if (!asset->drawnWith.empty()) {
                EXPECT_EQ(drawn, 0u) << "one level drawn";
                drawn = asset->id;
                // A bytewise comparison: the matrix has to be handed over unchanged, not
                // recomputed.
                EXPECT_EQ(std::memcmp(&asset->drawnWith[0], &instance.matrix, sizeof(Mat34)), 0);
            }
        }
        // The draw and the ray cast must agree on the level for the same distance.
        EXPECT_EQ(drawn, c.level);
        queue.Release();
    }
}

// Two instances of one switch share the level assets but must not share the level instances.
// Otherwise the matrix of the second would overwrite the first one's while queued draws may still
// refer to it.
TEST(LodSwitch, InstancesKeepLevelInstancesOfTheirOwn) {
    SharedRef ref = ProbeSwitch({1.0f, 0.5f});
    DrLodSwitchInstance a(ref);
    DrLodSwitchInstance b(ref);
    a.matrix.translation = {10, 0, 0};
    b.matrix.translation = {20, 0, 0};
    DrRenderQueue queue;
    queue.Reset();
    float* block = static_cast<float*>(queue.AllocConstants(26 * 4));
    std::memset(block, 0, 26 * 4);
    // The plane's offset stays 0, so the depths are simply 10 and 20. The quotients 0.1 and 0.05
    // both pass, and both instances draw level 0.
    block[22] = 1.0f;
    a.Draw(&queue);
    b.Draw(&queue);
    ProbeAsset* level0 = a.levelInstances[0].As<ProbeInstance>()->asset.As<ProbeAsset>();
    // Both draws land in one list because the asset is shared. The assertion must stop the test
    // here, since the lines below index both entries.
    ASSERT_EQ(level0->drawnBy.size(), 2u);
    EXPECT_NE(level0->drawnBy[0], level0->drawnBy[1]);
    EXPECT_FLOAT_EQ(level0->drawnWith[0].translation.x, 10.0f);
    EXPECT_FLOAT_EQ(level0->drawnWith[1].translation.x, 20.0f);
    // The switch's own level instances are not written.
    EXPECT_FLOAT_EQ(ref.As<DrLodSwitch>()->levels[0].instance.As<DrInstance>()->matrix.translation.x, 0.0f);
    queue.Release();
    // A zero direction hits nothing.
    EXPECT_FALSE(a.Raycast(Segment{{0, 0, 0}, {0, 0, 0}}, 1.0f, 0).IsHit());
    // Without a switch: empty bounds, nothing drawn or hit.
    DrLodSwitchInstance none{SharedRef()};
    EXPECT_EQ(none.GetAsset(), nullptr);
    EXPECT_FALSE(none.Raycast(Segment{{1, 0, 0}, {0, 0, 0}}, 1.0f, 0).IsHit());
    // Empty bounds are an inverted box, with min above max, so that they cannot be mistaken for a
    // point at the origin.
    EXPECT_GT(none.bounds.min.x, none.bounds.max.x);
}

TEST(LodSwitch, AssetOperations) {
    SharedRef ref(static_cast<DrLodSwitch*>(DrFactory::Create("DrLodSwitch")));
    DrLodSwitch& s = *ref.As<DrLodSwitch>();
    EXPECT_EQ(std::string(s.TypeName().Chars()), "DrLodSwitch");
    EXPECT_EQ(s.levels.Count(), 0u);
    // A newly made switch has a zero box, unlike one read from the empty form, whose box is
    // inverted.
    EXPECT_EQ(s.bounds.min.x, 0.0f);
    EXPECT_EQ(s.bounds.max.z, 0.0f);
    EXPECT_EQ(s.Clone(), nullptr);
    EXPECT_EQ(s.MaterialCount(), 0u);
    // The index is not checked against anything: a switch has no materials, so index 5 also gives
    // the shared empty record. Comparing addresses shows that it is not a copy.
    EXPECT_EQ(&s.Material(5), &DrAsset::EmptyMaterial());
    EXPECT_FALSE(s.RefreshMaterial(nullptr, 0));
    EXPECT_FALSE(s.Validate());
    SharedRef instance(s.CreateInstance());
    EXPECT_EQ(std::string(instance.As<DrInstance>()->TypeName().Chars()), "DrLodSwitchInstance");
    EXPECT_EQ(instance.As<DrInstance>()->GetAsset(), &s);
}

// The last two names are aliases: they make objects of the basic classes, which then report the
// basic type name and not the requested one.
TEST(LodSwitch, BuiltInNamesInOrder) {
    const char* names[] = {"DrBasicGeometry", "DrBasicMaterial", "DrLodSwitch", "DrScene",
                           "DrMesh", "DrProxyGeometry", "DrCommonGeometry", "DrCommonMaterial"};
    const char* classes[] = {"DrBasicGeometry", "DrBasicMaterial", "DrLodSwitch", "DrScene",
                             "DrMesh", "DrProxyGeometry", "DrBasicGeometry", "DrBasicMaterial"};
    for (uint32_t i = 0; i < 8; ++i) {
        SharedRef made(DrFactory::Create(names[i]));
        ASSERT_TRUE(made) << names[i];
        EXPECT_EQ(std::string(made.As<DataObj>()->TypeName().Chars()), classes[i]);
    }
}

namespace {

// An empty result means that Write put nothing into the stream, which is how the tests below
// recognise a refused write.
std::vector<uint8_t> Written(DataObj& object) {
    SharedRef stream(new GrowableMemoryStream());
    object.Write(stream);
    GrowableMemoryStream& m = *stream.As<GrowableMemoryStream>();
    return std::vector<uint8_t>(m.Bytes().Data(), m.Bytes().Data() + m.Size());
}

// Rewinds after writing so that Read begins at the tag. The write is skipped for an empty vector,
// whose data pointer may be null.
SharedRef Over(const std::vector<uint8_t>& bytes) {
    SharedRef stream(new GrowableMemoryStream());
    if (!bytes.empty())
        stream.As<Stream>()->Write(bytes.data(), 1, uint32_t(bytes.size()), true);
    stream.As<Stream>()->Seek(0, kSeekStart);
    return stream;
}

// Appends the low byte first: 0x12345678 becomes 78 56 34 12, whatever the byte order of the
// machine.
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

}  // namespace

class LodSwitchFormTest : public RecordingDeviceTest {};

TEST_F(LodSwitchFormTest, WrittenSwitchesReadBack) {
    // A scene level (written in its newest form) and a mesh level.
    SharedRef written(new DrLodSwitch);
    DrLodSwitch& w = *written.As<DrLodSwitch>();
    w.bounds = Box3{{-1, -2, -3}, {1, 2, 3}};
    SharedRef scene(new DrScene);
    scene.As<DrScene>()->nodes.Append(DrSceneNode{kSceneNoIndex, 1, kSceneNoIndex, 0, Mat34::Identity()});
    scene.As<DrScene>()->drawRanges.Append(0);
    scene.As<DrScene>()->drawRanges.Append(0);
    scene.As<DrScene>()->proxyRanges.Append(0);
    scene.As<DrScene>()->proxyRanges.Append(0);
    SharedRef mesh(new DrMesh);
    w.levels.Append(DrLodLevel{SharedRef(scene.As<DrAsset>()->CreateInstance()), 1.0f});
    w.levels.Append(DrLodLevel{SharedRef(mesh.As<DrAsset>()->CreateInstance()), 0.25f});
    const std::vector<uint8_t> bytes = Written(w);

    DrLodSwitch read;
    ASSERT_TRUE(read.Read(Over(bytes)));
    ASSERT_EQ(read.levels.Count(), 2u);
    EXPECT_EQ(read.bounds.min.y, -2.0f);
    EXPECT_EQ(read.bounds.max.z, 3.0f);
    ASSERT_TRUE(read.levels[0].instance);
    EXPECT_EQ(std::string(read.levels[0].instance.As<DrInstance>()->GetAsset()->TypeName().Chars()), "DrScene");
    EXPECT_EQ(static_cast<DrScene*>(read.levels[0].instance.As<DrInstance>()->GetAsset())->nodes.Count(), 1u);
    EXPECT_EQ(std::string(read.levels[1].instance.As<DrInstance>()->GetAsset()->TypeName().Chars()), "DrMesh");
    EXPECT_EQ(read.levels[1].size, 0.25f);
    // Identical bytes after a second write cover the matrices and level contents that are not
    // compared one by one above.
    EXPECT_EQ(Written(read), bytes);

    // An unknown level tag ends the levels: one null level stands for the rest, so far away
    // nothing is chosen; n far beyond the data costs nothing.
    SharedRef one(new DrLodSwitch);
    // A single good level gives a stream that ends right after it, so the tag appended below lands
    // where a second level would begin.
    one.As<DrLodSwitch>()->levels.Append(DrLodLevel{SharedRef(scene.As<DrAsset>()->CreateInstance()), 1.0f});
    std::vector<uint8_t> cut = Written(*one.As<DrLodSwitch>());
    const uint32_t many = 0x7FFFFFFFu;
    // The level count sits at byte 92, after the tag, six floats of bounds and 64 further bytes.
    // It now promises 2147483647 levels, so reserving space from it up front would fail or exhaust
    // memory.
    std::memcpy(cut.data() + 4 + 24 + 64, &many, 4);
    Put32(cut, 0x12345678u);
    DrLodSwitch partial;
    EXPECT_TRUE(partial.Read(Over(cut)));
    // One real level plus one null level for the rest, however many the count promised.
    ASSERT_EQ(partial.levels.Count(), 2u);
    EXPECT_TRUE(partial.levels[0].instance);
    EXPECT_FALSE(partial.levels[1].instance);
    // ChooseLevel returns a 0-based index and -1 for none, unlike the 1-based ids of the probes. 1
    // / 10 passes for level 0; 1 / 1000 fails and the fallback is the null level.
    EXPECT_EQ(partial.ChooseLevel(1.0, 10.0), 0);
    EXPECT_EQ(partial.ChooseLevel(1.0, 1000.0), -1);

    // Other switch tags: 01 gives the empty switch, another tag nothing; the old tag reads.
    for (uint32_t tag : {kLodSwitchTag_Empty, 0xD65CE703u, kLodSwitchTag_Old}) {
        // Only the tag changes, and the data of both levels still follows it. The count of 0 below
        // shows that this data is not taken for levels under the other two tags.
        std::vector<uint8_t> other = bytes;
        std::memcpy(other.data(), &tag, 4);
        DrLodSwitch s;
        EXPECT_TRUE(s.Read(Over(other)));
        EXPECT_EQ(s.levels.Count(), tag == kLodSwitchTag_Old ? 2u : 0u) << std::hex << tag;
        if (tag != kLodSwitchTag_Old) {
            // The inverted box comes from Read itself, because a switch that has not been read
            // starts with a zero box.
            EXPECT_GT(s.bounds.min.x, s.bounds.max.x);
        }
    }
    // The switch fuzz target's seeds: this switch, the cut one and the empty form.
    const std::string folder = std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/LodSwitch/";
    // The empty form is complete with its four tag bytes.
    std::vector<uint8_t> empty(4);
    const uint32_t emptyTag = kLodSwitchTag_Empty;
    std::memcpy(empty.data(), &emptyTag, 4);
    // The pairs hold pointers to the vectors above, so those must stay in scope and unchanged
    // until the loop is done.
    const std::pair<const char*, const std::vector<uint8_t>*> seeds[] = {
        {"scene_and_mesh", &bytes}, {"unknown_level", &cut}, {"empty", &empty}};
    for (const auto& seed : seeds) {
        const std::string path = folder + seed.first;
        if (std::getenv("AQUASIM_WRITE_CORPUS")) {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(seed.second->data(), 1, seed.second->size(), f);
            std::fclose(f);
        }
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path << " is missing";
        // The extra byte exposes a stored file that is longer than the expected bytes, which would
        // otherwise compare equal on its prefix.
        std::vector<uint8_t> stored(seed.second->size() + 1);
        stored.resize(std::fread(stored.data(), 1, stored.size(), f));
        std::fclose(f);
        EXPECT_TRUE(stored == *seed.second) << path;
    }
    // Every truncation after the tag is refused without a crash.
    for (size_t n = 4; n < bytes.size(); ++n) {
        // Length 4 is included: this tag promises data, so the tag alone is refused, while the
        // empty form's tag alone is accepted.
        DrLodSwitch s;
        EXPECT_FALSE(s.Read(Over(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)))) << n;
    }
}

// A switch is written with all its levels or not at all: a level's size never stays behind
// without its asset, where it would be read back as the next level's tag.
TEST_F(LodSwitchFormTest, ALevelThatCannotBeWrittenFailsTheWholeWrite) {
    // This stored switch can be read, yet its first level cannot be written again, so it covers
    // the case where reading accepts more than writing does.
    const std::string path = std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/LodSwitch/lodswitch-level-lost-on-rewrite.bin";
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    // At most 4096 bytes are read; a longer file would be cut here before it reaches Read.
    std::vector<uint8_t> file(4096);
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    DrLodSwitch found;
    ASSERT_TRUE(found.Read(Over(file)));
    ASSERT_EQ(found.levels.Count(), 2u);
    {
        // The block ends this capture before the cases below start captures of their own.
        LogCapture log;
        EXPECT_TRUE(Written(found).empty());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared, since a level may log its own reason before the switch
        // reports the failure.
        EXPECT_EQ(lines.back(), "DrLodSwitch: cannot write a switch whose level 0 cannot be written");
    }

    // Built by hand: a mesh with an empty geometry slot, or a null level before the last, fails;
    // a null last level round-trips as the null level that ends the levels.
    SharedRef good(new DrMesh), broken(new DrMesh);
    // A geometry slot without an object makes the mesh impossible to write. The material slot is
    // added so that both arrays keep the same length.
    broken.As<DrMesh>()->geometries.Append(SharedRef());
    broken.As<DrMesh>()->materials.Append(SharedRef());
    // Each call creates a new instance, so levels in different cases share the mesh but not the
    // instance. A null asset gives a null level.
    auto level = [](const SharedRef& asset, float size) {
        return DrLodLevel{asset ? SharedRef(asset.As<DrAsset>()->CreateInstance()) : SharedRef(), size};
    };
    struct Case {
        const char* name;
        std::vector<DrLodLevel> levels;
        std::string error;
    };
    // In the second row level 0 could be written before level 1 fails, and the stream must still
    // be empty. A null level in the middle would end the levels when read back and lose the third
    // one, so it is refused; as the last level it loses nothing.
    const Case cases[] = {
        {"broken first", {level(broken, 1.0f), level(good, 0.5f)}, "level 0"},
        {"broken last", {level(good, 1.0f), level(broken, 0.5f)}, "level 1"},
        {"null between", {level(good, 1.0f), level(SharedRef(), 0.5f), level(good, 0.25f)}, "level 1"},
        {"null last", {level(good, 1.0f), level(good, 0.5f), level(SharedRef(), 0.25f)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrLodSwitch lod;
        for (const DrLodLevel& l : c.levels)
            lod.levels.Append(l);
        LogCapture log;
        const std::vector<uint8_t> bytes = Written(lod);
        const std::vector<std::string> lines = log.Lines();
        if (!c.error.empty()) {
            EXPECT_TRUE(bytes.empty());
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "DrLodSwitch: cannot write a switch whose " + c.error + " cannot be written");
            // There is nothing to read back after a refused write, so the round trip below is left
            // to the case without an error.
            continue;
        }
        EXPECT_TRUE(lines.empty());
        DrLodSwitch back;
        ASSERT_TRUE(back.Read(Over(bytes)));
        // The null level counts too: three levels are written and three must return, with the null
        // one still in last place.
        ASSERT_EQ(back.levels.Count(), lod.levels.Count());
        for (uint32_t i = 0; i < back.levels.Count(); ++i)
            EXPECT_EQ(bool(back.levels[i].instance), bool(lod.levels[i].instance)) << i;
    }
}
