// The scene world: adding, removing and finding actors, activation, the two-phase update with its
// deferred requests as scripted tables, the index, bounds, and the order of release at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "WorldTestSupport.h"
#include "scene/render/DrInstance.h"

namespace {

// Checks the scene world mostly through short text scripts: a runner applies each script to a new
// world, then renders map, layer lists, active flags and advance counts as strings that are
// compared with a table row. Requests made between begin and end are queued and replayed in order
// at the outermost end, so most rows probe what is visible before and after that replay. The
// remaining tests work on a world or an actor directly, where return values, reference counts,
// destruction order or geometry matter. Actors are shared by reference count, so who still holds
// one at a given step decides several of the results.
const float kDt = 1.0f / 60.0f;

// Runs a script of requests on a world of actors named by one letter and describes the outcome.
// Steps, separated by ';': begin | end | add ID X | remove ID | on X | off X | clear | sim X false |
// layer X N | ?q N (commands queued now) | ?find ID X-or-- | ?indexed X yes|no.
struct ScriptRun {
    // Declared before the actors map, so it is destroyed after it: the map drops its references
    // first, and the world then releases whatever it still holds.
    TestWorld world;
    std::map<char, SharedRef> actors;

    // Creates the actor on first mention and returns the same one afterwards. The map keeps a
    // reference, so an actor the world has dropped can still be named, queried and counted. Even a
    // query such as "?indexed A" creates A, which then also shows up in the advance counts.
    TestActor* Actor(char name) {
        SharedRef& ref = actors[name];
        if (!ref) {
            TestActor* actor = new TestActor(std::string(1, name));
            // The letter's character code places the box: 'A' is 65, so A spans x from 65 to 66
            // and B from 66 to 67. These actors have no visual, so Sync does not recompute the
            // bounds and they stay as set here.
            actor->bounds = Box3{{float(name), 0, 0}, {float(name) + 1, 1, 1}};
            // Half the diagonal of a unit cube is about 0.866, so 0.9 encloses the box.
            actor->radius = 0.9f;
            ref = actor;
        }
        return ref.As<TestActor>();
    }
    // Searches by reference, not by name, and answers '?' for an actor that did not come from
    // Actor().
    char NameOf(const SharedRef& ref) const {
        for (const auto& entry : actors)
            if (entry.second == ref)
                return entry.first;
        return '?';
    }

    // Steps run left to right on the one world, so each sees the effects of those before it. A
    // failed expectation or an unknown step is recorded and the script goes on, so one run can
    // report several failures.
    void Run(const std::string& script) {
        std::stringstream steps(script);
        std::string step;
        while (std::getline(steps, step, ';')) {
            std::stringstream words(step);
            std::string op, a, b;
            // Extraction skips the blank after each ';' and leaves missing words empty. Steps that
            // take an id need a number here, since std::stoull throws on an empty word.
            words >> op >> a >> b;
            SCOPED_TRACE(step);
            if (op == "begin")
                world.BeginUpdate(kDt);
            else if (op == "end")
                world.EndUpdate(kDt);
            else if (op == "add")
                world.AddActor(std::stoull(a), SharedRef(Actor(b[0])));
            else if (op == "remove")
                world.RemoveActor(std::stoull(a));
            else if (op == "on")
                Actor(a[0])->Activate();
            else if (op == "off")
                Actor(a[0])->Deactivate();
            else if (op == "clear")
                world.Clear();
            else if (op == "sim")
                Actor(a[0])->simulateResult = b != "false";
            else if (op == "layer")
                Actor(a[0])->layer = uint32_t(std::stoul(b));
            else if (op == "?q")
                EXPECT_EQ(world.commands.Count(), std::stoul(a));
            else if (op == "?find") {
                // An id that is not in the map yields an empty reference, written as "-" in the
                // scripts. An add still waiting in the queue also reads as "-".
                const SharedRef found = world.FindActor(std::stoull(a));
                EXPECT_EQ(found ? std::string(1, NameOf(found)) : "-", b);
            } else if (op == "?indexed")
                EXPECT_EQ(world.index.NodeOf(SharedRef(Actor(a[0]))) != 0, b == "yes");
            else if (!op.empty())
                ADD_FAILURE() << "unknown step";
        }
    }

    // "id=X" by id.
    std::string Map() const {
        std::vector<std::string> entries;
        for (const auto& node : world.actorsById)
            entries.push_back(std::to_string(node.key) + "=" + NameOf(node.value));
        // The hash map's order is not something to compare against, so the entries are sorted.
        // They sort as text, where "10=A" would come before "2=B"; the scripts stay with one-digit
        // ids.
        std::sort(entries.begin(), entries.end());
        std::string out;
        for (const std::string& e : entries)
            out += (out.empty() ? "" : ",") + e;
        return out;
    }
    // Every layer's list in order, "N:XY" per non-empty layer.
    std::string Lists() const {
        // The order within a layer is kept as the world has it, so "0:AB" also checks that A was
        // listed before B. Layers are separated by a blank, as in "0:B 3:A".
        std::string out;
        for (uint32_t l = 0; l < kSceneLayerCount; ++l) {
            if (world.layers[l].Count() == 0)
                continue;
            out += (out.empty() ? "" : " ") + std::to_string(l) + ":";
            for (const SharedRef& ref : world.layers[l])
                out += NameOf(ref);
        }
        return out;
    }
    // Reads the flag of each actor, not the lists, so the two can differ: after a clear the lists
    // are empty while the cleared actors still show as active.
    std::string Active() const {
        std::string out;
        for (const auto& entry : actors)
            if (entry.second.As<SceneActor>()->flags & kSceneActorActive)
                out += entry.first;
        return out;
    }
    // Includes actors that were named but never advanced, as in "A2B0".
    std::string Advances() const {
        std::string out;
        for (const auto& entry : actors)
            out += std::string(1, entry.first) + std::to_string(entry.second.As<TestActor>()->advances);
        return out;
    }
};

// One script and the four strings expected once its last step has run; an empty string means
// nothing is in the map, listed or active.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* map;
    const char* lists;
    const char* active;
    const char* advances;
};

TEST(SceneWorld, DeferredRequestsAndActivationFollowTheirScripts) {
    // To read the counts: each begin/end pair advances a listed actor twice, and nested pairs
    // count too, hence A4 in the nested row. A queued removal does not stop the current update, so
    // the removed A still ends at 2, while an actor whose add or activation is queued gets nothing
    // until the next pair.
    const ScriptCase cases[] = {
        {"activating an active actor queues nothing", "add 1 A; on A; ?q 0; begin; on A; ?q 0; end", "1=A", "0:A",
         "A", "A2"},
        {"deactivate then activate in one update leaves it inactive", "add 1 A; begin; off A; on A; ?q 1; end",
         "1=A", "", "", "A2"},
        {"two activations: the second finds the bit set", "add 1 A; off A; begin; on A; on A; ?q 2; end; begin; end",
         "1=A", "0:A", "A", "A2"},
        {"an add while updating is found only after the replay",
         "begin; add 1 A; ?find 1 -; ?q 1; end; ?find 1 A; ?indexed A no; begin; ?indexed A yes; end", "1=A", "0:A",
         "A", "A2"},
        {"add then remove in one update", "begin; add 1 A; remove 1; end; ?find 1 -", "", "", "", "A0"},
        {"remove then add a new actor under the id", "add 1 A; begin; remove 1; add 1 B; end", "1=B", "0:B", "B",
         "A2B0"},
        {"an id reused keeps the earlier actor listed and indexed until cleared",
         "add 1 A; add 1 B; begin; end; ?find 1 B; ?indexed A yes", "1=B", "0:AB", "AB", "A2B2"},
        {"clear after a reused id empties lists and index", "add 1 A; add 1 B; begin; end; clear; ?indexed A no",
         "", "", "AB", "A2B2"},
        {"simulate false: advanced once more, then no longer",
         "add 1 A; add 2 B; sim A false; begin; end; begin; end", "1=A,2=B", "0:B", "B", "A2B4"},
        {"a deferred clear runs after the earlier requests; later ones run on the emptied world",
         "add 1 A; begin; add 2 B; clear; add 3 C; ?q 3; end; ?q 0", "3=C", "0:C", "ABC", "A2B0C0"},
        {"nested updates replay at the outermost end only",
         "add 1 A; begin; begin; add 2 B; end; ?q 1; ?find 2 -; end; ?find 2 B", "1=A,2=B", "0:AB", "AB", "A4B0"},
        {"an actor already in a world is ignored", "add 1 A; add 2 A", "1=A", "0:A", "A", "A0"},
        {"removing an unknown id does nothing", "add 1 A; remove 7", "1=A", "0:A", "A", "A0"},
        {"a removed actor leaves map, index and list", "add 1 A; begin; end; remove 1; ?indexed A no; ?find 1 -",
         "", "", "", "A2"},
        {"a removed actor cannot join again", "add 1 A; remove 1; add 2 A", "", "", "", "A0"},
        {"layers beyond the sixteen are never listed", "layer A 16; add 1 A; on A; off A; begin; end", "1=A", "", "",
         "A0"},
        {"actors advance layer by layer", "layer A 3; add 1 A; add 2 B; begin; end", "1=A,2=B", "0:B 3:A", "AB",
         "A2B2"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world and new actors for each row, so no flag, count or queued request carries
        // over.
        ScriptRun run;
        run.Run(c.script);
        EXPECT_EQ(run.Map(), c.map);
        EXPECT_EQ(run.Lists(), c.lists);
        EXPECT_EQ(run.Active(), c.active);
        EXPECT_EQ(run.Advances(), c.advances);
        // Holds because each script closes as many updates as it opens; a new row must do the
        // same.
        EXPECT_EQ(run.world.nesting, 0);
        // Every actor that was added keeps its world, also after removal and clearing.
        for (const auto& entry : run.actors) {
            // The pointer outlives membership, so a non-null world does not mean that the actor is
            // still in the map.
            EXPECT_EQ(entry.second.As<SceneActor>()->world, &run.world) << entry.first;
        }
    }
}

// Outside an update, Deactivate is true only when it found the actor in the list of its current
// layer and took it out. During an update it just queues a request, so its answer says nothing
// about the outcome.
TEST(SceneWorld, DeactivateAnswersWhetherTheActorWasListed) {
    TestWorld world;
    SharedRef a(new TestActor("A"));
    TestActor* actor = a.As<TestActor>();
    EXPECT_FALSE(actor->Deactivate());   // no world
    world.AddActor(1, a);
    // Listed in layer 0, but asked about layer 3: not found, flags as they were.
    actor->layer = 3;
    // The list searched is the one the layer field names now, not the one the actor was put in.
    // Changing the field while the actor is listed therefore makes it unfindable until the old
    // value is back.
    EXPECT_FALSE(actor->Deactivate());
    EXPECT_EQ(actor->flags, kSceneActorActive);
    actor->layer = 0;
    EXPECT_TRUE(actor->Deactivate());
    EXPECT_EQ(actor->flags, 0u);
    EXPECT_EQ(world.layers[0].Count(), 0u);
    EXPECT_FALSE(actor->Deactivate());
    world.BeginUpdate(kDt);
    EXPECT_FALSE(actor->Deactivate());   // queued, whether or not listed
    // Unlike Activate, which queues nothing when the active bit is set, Deactivate queues even for
    // an actor that is already inactive.
    EXPECT_EQ(world.commands.Count(), 1u);
    world.EndUpdate(kDt);
    EXPECT_EQ(world.commands.Count(), 0u);
}

TEST(SceneWorld, FindAddsAReferenceAndTheMapHashesTheLowWord) {
    TestWorld world;
    SharedRef a(new TestActor("A")), b(new TestActor("B"));
    // The low 32 bits are 5, the same as the other id used here; only the high word differs.
    const uint64_t high = 0x100000005ull;
    world.AddActor(5, a);
    world.AddActor(high, b);
    // Taken after both adds, so the references held by the world are already in the baseline and
    // the difference below comes from the lookup alone.
    const int32_t before = a->RefCount();
    {
        const SharedRef found = world.FindActor(5);
        EXPECT_EQ(found, a);
        EXPECT_EQ(a->RefCount(), before + 1);
    }
    EXPECT_EQ(a->RefCount(), before);
    // The same low word, told apart by the whole id; one bucket holds both.
    EXPECT_EQ(world.FindActor(high), b);
    // This id also has the low word 5 but was never added; comparing only the hashed part would
    // wrongly return one of the two stored actors.
    EXPECT_FALSE(world.FindActor(0x200000005ull));
    EXPECT_EQ(world.actorsById.HashOf(high), 5u);
}

TEST(SceneWorld, TheEndReleasesCommandsLayersIndexThenMap) {
    // Must outlive the world, because the actors append their names to it from their destructors.
    std::vector<std::string> destroyed;
    {
        TestWorld world;
        // Returns the only reference, so once an actor is handed over, the world alone decides
        // when it dies.
        auto make = [&](const char* name) {
            TestActor* actor = new TestActor(name, &destroyed);
            actor->bounds = Box3{{0, 0, 0}, {1, 1, 1}};
            actor->radius = 0.9f;
            return SharedRef(actor);
        };
        // "indexed": listed and indexed, then taken off its list and replaced in the map.
        world.AddActor(1, make("indexed"));
        // Filing in the index happens in an update, not in AddActor, so without this pair the
        // index would hold no reference to the first actor.
        world.BeginUpdate(kDt);
        world.EndUpdate(kDt);
        world.FindActor(1).As<SceneActor>()->Deactivate();
        // Reusing the id drops the map's reference to "indexed". It has already left its list, so
        // the index is now its last holder, while "mapped" is in both the map and layer 0.
        world.AddActor(1, make("mapped"));
        // "unlisted": in the map only (a layer beyond the sixteen).
        SharedRef unlisted = make("unlisted");
        unlisted.As<SceneActor>()->layer = 20;
        world.AddActor(2, unlisted);
        // Without this the local reference would keep the actor alive past the world's end, and
        // its name would be missing from the log.
        unlisted.Reset();
        // Left open on purpose: the add that follows stays in the queue, and the queued command is
        // the sole holder of "queued" when the world is destroyed.
        world.BeginUpdate(kDt);
        world.AddActor(3, make("queued"));
        EXPECT_TRUE(destroyed.empty());
    }
    ASSERT_EQ(destroyed.size(), 4u);
    EXPECT_EQ(destroyed[0], "queued");
    EXPECT_EQ(destroyed[1], "indexed");
    // The last two both wait for the map's release, and their order there depends on how the map
    // walks its entries, so only the pair as a whole is checked.
    std::sort(destroyed.begin() + 2, destroyed.end());
    EXPECT_EQ(destroyed[2], "mapped");
    EXPECT_EQ(destroyed[3], "unlisted");
}

TEST(SceneActor, FieldsStartAsDocumented) {
    TestActor actor;
    // The class-qualified calls bypass overriding, so each class is asked for its own name.
    // Compare gives 0 for equal text.
    EXPECT_EQ(StringView(actor.PhysActor::TypeName()).Compare("PhysActor"), 0);
    EXPECT_EQ(actor.SceneActor::TypeName().Compare("SceneActor"), 0);
    EXPECT_EQ(actor.world, nullptr);
    EXPECT_EQ(actor.flags, 0u);
    EXPECT_EQ(actor.layer, 0u);
    EXPECT_FALSE(actor.visual);
    // The box starts inverted, with min at the largest float and max at its negative, so it counts
    // as empty and the first point merged into it sets both ends.
    EXPECT_EQ(actor.bounds.min.x, 3.4028235e38f);
    EXPECT_EQ(actor.bounds.max.z, -3.4028235e38f);
    EXPECT_EQ(actor.radius, 0.0f);
    EXPECT_FALSE(actor.dynamic);
    EXPECT_EQ(actor.id, -1);
    EXPECT_EQ(actor.scale, 1.0f);
    EXPECT_EQ(actor.orientation.w, 1.0f);
    EXPECT_EQ(actor.rotation.At(1, 1), 1.0f);
    EXPECT_EQ(actor.volume, 1.0f);
    EXPECT_EQ(actor.principalMoments.y, 1.0f);
    EXPECT_EQ(actor.principalAxes.At(2, 2), 1.0f);
    EXPECT_EQ(actor.friction, 0.0f);
    EXPECT_EQ(actor.sinkSpeed, 12.0f);
    EXPECT_EQ(actor.massScale, 1.0f);
    EXPECT_EQ(actor.proxyTransform.linear.At(0, 0), 1.0f);
    EXPECT_EQ(actor.previousVelocity.x, 0.0f);
    EXPECT_TRUE(actor.CollidesWith(&actor));
}

// Bounds from the visual's local box and matrix; the radius from the diagonal and the longest
// column; an empty local box leaves empty bounds and radius 0; no visual leaves everything.
TEST(SceneActor, BoundsFollowTheVisual) {
    struct Case {
        const char* name;
        Box3 local;
        Mat34 matrix;
        Box3 bounds;
        float radius;
    };
    // The columns have lengths 2, 3 and 1. The local box from -1 to 1 becomes 10 ± 2 in x and ± 3
    // in y, and the radius is half the diagonal, sqrt(12) / 2, times the longest column, 3, which
    // is about 5.196.
    Mat34 scaled = Translated(10, 0, 0);
    scaled.linear.At(0, 0) = 2;
    scaled.linear.At(1, 1) = 3;
    Mat34 turned = Translated(0, 0, 5);
    // A quarter turn about z sends x to y and y to -x, so extents of 2 by 1 become x from -1 to 0
    // and y from 0 to 2. No column is longer than 1, so the radius is just half of sqrt(5).
    turned.linear = AxisRotation({0, 0, 1}, 1.5707964f);
    const float empty = 3.4028235e38f;
    const Case cases[] = {
        {"moved and scaled", {{-1, -1, -1}, {1, 1, 1}}, scaled, {{8, -3, -1}, {12, 3, 1}}, 0.5f * 3.4641016f * 3},
        {"turned a quarter", {{0, 0, 0}, {2, 1, 0}}, turned, {{-1, 0, 5}, {0, 2, 5}}, 0.5f * 2.236068f},
        {"empty local box", {{empty, empty, empty}, {-empty, -empty, -empty}}, scaled,
         {{empty, empty, empty}, {-empty, -empty, -empty}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestActor actor;
        actor.visual = new DrMeshInstance(SharedRef());
        actor.visual.As<DrInstance>()->bounds = c.local;
        actor.visual.As<DrInstance>()->matrix = c.matrix;
        // Called directly because Sync would first overwrite the visual's matrix with the actor's
        // own placement.
        actor.UpdateBounds();
        // The tolerance grows with the expected value, which lets the same check serve small
        // coordinates and the huge ones of the empty box.
        EXPECT_NEAR(actor.bounds.min.x, c.bounds.min.x, 1e-5f * (1 + std::fabs(c.bounds.min.x)));
        EXPECT_NEAR(actor.bounds.min.y, c.bounds.min.y, 1e-5f * (1 + std::fabs(c.bounds.min.y)));
        EXPECT_NEAR(actor.bounds.max.x, c.bounds.max.x, 1e-5f * (1 + std::fabs(c.bounds.max.x)));
        EXPECT_NEAR(actor.bounds.max.z, c.bounds.max.z, 1e-5f * (1 + std::fabs(c.bounds.max.z)));
        EXPECT_NEAR(actor.radius, c.radius, 1e-5f);
        // The proxies need a scene instance.
        Array<DrProxyRecord> list;
        EXPECT_FALSE(actor.GetProxyGeometry(list, Mat34::Identity()));
    }
    TestActor bare;
    bare.bounds = Box3{{1, 2, 3}, {4, 5, 6}};
    bare.radius = 7;
    bare.UpdateBounds();
    EXPECT_EQ(bare.bounds.min.y, 2.0f);
    EXPECT_EQ(bare.radius, 7.0f);
}

// An actor whose visual has an empty box stays out of the index; one with bounds is filed at its
// first update and follows them.
TEST(SceneWorld, TheIndexFilesActorsByTheirBounds) {
    TestWorld world;
    SharedRef a(new TestActor("A")), e(new TestActor("E"));
    for (const SharedRef& ref : {a, e}) {
        SceneActor* actor = ref.As<SceneActor>();
        actor->visual = new DrMeshInstance(SharedRef());
    }
    // The test actor places its visual at its position on every advance.
    a.As<SceneActor>()->visual.As<DrInstance>()->bounds = Box3{{-1, -1, -1}, {1, 1, 1}};
    a.As<TestActor>()->position = {40, 0, 0};
    // Sync carries the position into the visual's matrix and refreshes the bounds, giving x from
    // 39 to 41. Setting the position alone would leave the old bounds in place.
    a.As<TestActor>()->Sync();
    e.As<TestActor>()->Sync();
    world.AddActor(1, a);
    world.AddActor(2, e);
    // Node 0 means not filed; adding alone does not file an actor, even one with proper bounds.
    EXPECT_EQ(world.index.NodeOf(a), 0u);
    world.BeginUpdate(kDt);
    world.EndUpdate(kDt);
    EXPECT_NE(world.index.NodeOf(a), 0u);
    EXPECT_EQ(world.index.NodeOf(e), 0u);
    Array<SharedRef> found;
    world.index.QuerySphere(found, GeoQuerySphere{2, {40, 0, 0}});
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], a);
    // Moved by its velocity over the two half steps, it is re-filed at its new place.
    a.As<TestActor>()->velocity = {-60 * 40, 0, 0};
    world.BeginUpdate(kDt);
    world.EndUpdate(kDt);
    // Emptied so that the count below reflects the second query alone.
    found.Clear();
    world.index.QuerySphere(found, GeoQuerySphere{2, {0, 0, 0}});
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], a);
}

}  // namespace
