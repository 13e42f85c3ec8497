// Prototype thumbnails: the cached-image posts of the prototype index, the requests of
// PrototypeDb::Thumbnail while the worker is idle, the stored answers and the placeholder.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../gamedb/GameStateSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostServices.h"
#include "core/ResourceFinder.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"
#include "gamedb/WorkerPort.h"

using fstest::Std;

namespace {

typedef std::vector<uint8_t> Bytes;

// The record is built as two little-endian 32-bit words, then each text as its byte count and its
// bytes, with no terminator. Record(1, code, {"guppy"}) is therefore 4 + 4 + 4 + 5 = 17 bytes.
Bytes Record(int32_t sequence, int32_t code, const std::vector<std::string>& texts) {
    Bytes bytes;
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    word(uint32_t(sequence));
    word(uint32_t(code));
    for (const std::string& text : texts) {
        word(uint32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

// The bytes waiting in a ring, left there for the worker.
Bytes Waiting(RingStream& pipe) {
    // Peek does not consume, so a later call returns the earlier records again in front of the new
    // ones. The data of an empty vector is not handed to the ring.
    Bytes bytes(pipe.Ring().BufferedCount());
    if (!bytes.empty())
        pipe.Ring().Peek(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

Bytes Concat(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An empty object is enough because the tests compare only its address.
struct Texture : SharedObj {};

// A local worker as the port, "/repo" over a temporary folder, and a prototype database of the
// test's own; everything is put back at the end.
struct ThumbnailFixture {
    // Members are destroyed in reverse order, so the temporary folder outlives the file system
    // mounted over it.
    fstest::TempFolder folder;
    SharedRef root{new FsMountTable};
    Worker worker;
    PrototypeDb prototypes;
    // Read by its initializer before the constructor body replaces the global, so it holds the
    // port from before the test.
    GameWorkerPort* savedPort = g_workerPort;

    ThumbnailFixture() {
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        g_workerPort = &worker;
        g_awaitedRequest = 0;
    }
    ~ThumbnailFixture() {
        // The thread is stopped first, so it no longer runs while the port, the database and the
        // file system are taken down.
        worker.Stop();
        prototypes.Reset();
        g_workerPort = savedPort;
        g_awaitedRequest = 0;
        SetCurrentFsSystem(nullptr);
    }
    // The content is plain text, not an image. The index posts need only a file of that name,
    // which is also why no answer here carries a texture.
    void CacheFile(const std::string& name) { fstest::WriteHostText(folder / name, "cached"); }
};

// A texture resource of the test's own registry; it loads while `loads` is set and then holds a
// texture.
class TestTextureResource : public Resource {
public:
    explicit TestTextureResource(String path) : Resource(std::move(path)) {}
    ~TestTextureResource() override {
        Orphan();
        Registry().Remove(name, this);
    }
    bool DoLoad() override {
        // Counted before the outcome is decided, so failed loads count too. The placeholder test
        // relies on this to tell a new attempt from a kept texture.
        ++attempts;
        if (loads)
            texture = SharedRef(new Texture);
        return loads;
    }
    void DoUnload() override { texture.Reset(); }

    static ResourceRegistry<TestTextureResource>& Registry() {
        // Allocated once and never deleted, so a resource destroyed late, during static
        // destruction, can still call Remove on it.
        static ResourceRegistry<TestTextureResource>* registry = new ResourceRegistry<TestTextureResource>;
        return *registry;
    }
    static SharedRef FindOrCreate(String path, uint32_t flags) { return Registry().FindOrCreate(std::move(path), flags); }
    // The cast holds only for resources that FindOrCreate above produced, so this function and
    // that finder have to be registered together.
    static SharedRef TextureOf(Resource& resource) { return static_cast<TestTextureResource&>(resource).texture; }

    SharedRef texture;
    static bool loads;
    static int attempts;
};
bool TestTextureResource::loads = false;
int TestTextureResource::attempts = 0;

}  // namespace

TEST(PrototypeThumbnails, IndexPostsCachedImagesOfSafePidsWithAFile) {
    ThumbnailFixture f;
    // Files exist for the unsafe pids as well, so a missing post for them can come only from the
    // check of the pid and not from a missing file.
    f.CacheFile("images/cache/guppy.yt");
    f.CacheFile("images/cache/fern.yt");
    f.CacheFile("images/escape.yt");      // what "../escape" would reach
    // The file a pid with a backslash would reach: a name of its own on POSIX, a subfolder's file
    // on Windows, where no name holds a backslash.
    f.CacheFile("images/cache/a/b.yt");
#ifndef _WIN32
    f.CacheFile("images/cache/a\\b.yt");
#endif
    // Only "guppy" and "fern" qualify. "tetra" has no file, "../escape" and "a\b" (after both
    // levels of escaping) are refused, the second "guppy" is a duplicate and the last entry has no
    // pid.
    f.prototypes.SetDocument(JsonOf("[{\"pid\": \"guppy\"}, {\"pid\": \"tetra\"}, {\"pid\": \"../escape\"},"
                                    " {\"pid\": \"a\\\\b\"}, {\"pid\": \"fern\"}, {\"pid\": \"guppy\"}, {}]"));
    // The worker has not been started, so both records still lie in the ring in document order.
    EXPECT_EQ(Waiting(f.worker.Requests()),
              Concat({Record(1, kWorkerRequest_CachedImage, {"guppy"}), Record(2, kWorkerRequest_CachedImage, {"fern"})}))
        << "no file, an unsafe pid and a duplicate post nothing";
    // The awaited number is that of the last post, here the one for "fern".
    EXPECT_EQ(g_awaitedRequest, 2u);

    // A reindex keeps the thumbnails and posts again.
    SharedRef texture(new Texture);
    f.prototypes.StoreThumbnail(WorkerThumbnail{String("guppy"), texture});
    f.prototypes.Reindex();
    // Nothing has consumed records 1 and 2, so they come first. The sequence numbers run on across
    // the reindex.
    EXPECT_EQ(Waiting(f.worker.Requests()),
              Concat({Record(1, kWorkerRequest_CachedImage, {"guppy"}), Record(2, kWorkerRequest_CachedImage, {"fern"}),
                      Record(3, kWorkerRequest_CachedImage, {"guppy"}), Record(4, kWorkerRequest_CachedImage, {"fern"})}));
    EXPECT_EQ(f.prototypes.Thumbnail("guppy"), texture.Get());

    // Their answers fill the cache (here the failed answers of a build without graphics).
    f.worker.Start();
    // Four requests were posted, two for each pid. The loop gives up after 1000 rounds, so a lost
    // answer fails the count below instead of hanging the test.
    int answers = 0;
    for (int i = 0; i < 1000 && answers < 4; ++i) {
        int32_t sequence = 0, code = 0;
        if (!f.worker.PollResult(sequence, code)) {
            SleepMs(2);
            continue;
        }
        // The code has to be checked before the body is read, because a body of another kind would
        // be misread as a thumbnail.
        ASSERT_EQ(code, kWorkerResult_Thumbnail);
        f.prototypes.StoreThumbnail(f.worker.ReadThumbnailResult());
        ++answers;
    }
    EXPECT_EQ(answers, 4);
    EXPECT_EQ(f.prototypes.Thumbnail("guppy"), nullptr) << "the later answer replaced the texture";
    // Four answers fall on two pids, and an entry counts even when its texture is null.
    EXPECT_EQ(f.prototypes.ThumbnailCount(), 2u);
    f.prototypes.Reset();
    EXPECT_EQ(f.prototypes.ThumbnailCount(), 0u);
}

TEST(PrototypeThumbnails, RequestsOnlyWhileIdleIconFirst) {
    ThumbnailFixture f;
    // The entries cover an icon together with an asset, an asset alone, neither of them, and an
    // icon that is present but empty.
    f.prototypes.SetDocument(JsonOf("[{\"pid\": \"both\", \"icon\": \"/repo/both.png\", \"asset\": \"/models/both.yr\"},"
                                    " {\"pid\": \"model\", \"asset\": \"/models/model.yr\"},"
                                    " {\"pid\": \"bare\"}, {\"pid\": \"blank\", \"icon\": \"\"}]"));
    EXPECT_EQ(f.prototypes.Thumbnail("both"), nullptr) << "placeholder: no texture registry";
    // Of the two paths only the icon is sent. The call returns the placeholder at once and does
    // not wait for the answer.
    EXPECT_EQ(Waiting(f.worker.Requests()),
              Record(1, kWorkerRequest_IconThumbnail, {"both", "/repo/both.png"}));
    EXPECT_EQ(g_awaitedRequest, 1u);
    // Request 1 cannot have been handled, since the thread is not running yet, so the worker
    // counts as busy.
    EXPECT_EQ(f.prototypes.Thumbnail("model"), nullptr);
    EXPECT_EQ(f.worker.Posted(), 1) << "busy: the placeholder and no request";

    f.worker.Start();
    int32_t sequence = 0, code = 0;
    for (int i = 0; i < 1000 && !f.worker.PollResult(sequence, code); ++i)
        SleepMs(2);
    ASSERT_EQ(code, kWorkerResult_Thumbnail);
    // Storing the failed answer is what makes "both" a cached pid; the next call finds the null
    // entry and posts nothing.
    f.prototypes.StoreThumbnail(f.worker.ReadThumbnailResult());
    EXPECT_EQ(f.prototypes.Thumbnail("both"), nullptr) << "its icon failed: null for the rest of the run";
    EXPECT_EQ(f.worker.Posted(), 1) << "a cached pid posts nothing";

    // Having the answer in hand does not prove that the worker is idle, and Thumbnail posts only
    // when it is, so the test waits for that separately.
    for (int i = 0; i < 1000 && !f.worker.IsIdle(); ++i)
        SleepMs(2);
    f.prototypes.Thumbnail("model");
    EXPECT_EQ(f.worker.Posted(), 2) << "idle: the asset request";
    EXPECT_EQ(g_awaitedRequest, 2u);
    for (int i = 0; i < 1000 && !f.worker.PollResult(sequence, code); ++i)
        SleepMs(2);
    // The body is read here to take it out of the pipe, and is not stored.
    EXPECT_EQ(Std(f.worker.ReadThumbnailResult().pid), "model");

    for (int i = 0; i < 1000 && !f.worker.IsIdle(); ++i)
        SleepMs(2);
    // The worker is idle again, so being busy cannot explain the missing posts. The second "bare"
    // shows that asking again does not post either.
    for (const char* pid : {"bare", "blank", "unknown", "bare"})
        f.prototypes.Thumbnail(pid);
    EXPECT_EQ(f.worker.Posted(), 2) << "neither icon nor asset, or no prototype: never a request";
}

TEST(PrototypeThumbnails, Placeholder) {
    ThumbnailFixture f;
    f.prototypes.SetDocument(JsonOf("[{\"pid\": \"bare\"}]"));
    // "bare" has neither icon nor asset, so these calls exercise the placeholder alone and involve
    // no request.
    EXPECT_EQ(f.prototypes.Thumbnail("bare"), nullptr) << "no texture registry";

    RegisterResourceFinder("GrTextureResource", &TestTextureResource::FindOrCreate);
    g_resourceTexture = &TestTextureResource::TextureOf;
    // Both statics outlive a test, so they are set here and not left to their initial values.
    TestTextureResource::loads = false;
    TestTextureResource::attempts = 0;
    EXPECT_EQ(f.prototypes.Thumbnail("bare"), nullptr) << "loading.png missing";
    EXPECT_EQ(f.prototypes.Thumbnail("bare"), nullptr);
    EXPECT_EQ(TestTextureResource::attempts, 2) << "each call tries again";

    TestTextureResource::loads = true;
    // This is the third attempt and the first to succeed. The call after it returns the same
    // object without loading, so the count stays at 3.
    SharedObj* placeholder = f.prototypes.Thumbnail("bare");
    EXPECT_NE(placeholder, nullptr);
    EXPECT_EQ(f.prototypes.Thumbnail("bare"), placeholder) << "kept";
    EXPECT_EQ(TestTextureResource::attempts, 3);
    f.prototypes.Reset();   // releases it

    // Cleared after Reset has dropped the placeholder, so that tests which expect no texture
    // registry find none.
    g_resourceTexture = nullptr;
    RegisterResourceFinder("GrTextureResource", nullptr);
}
