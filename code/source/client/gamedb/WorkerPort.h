// WorkerPort: what the databases ask of the background worker, which the game state owns.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"
#include "core/String.h"

// One prototype thumbnail as the worker answers it: the pid and a counted texture (null when the
// worker made none).
struct WorkerThumbnail {
    String pid;
    SharedRef texture;
};

// The posting side of the worker as the prototype database uses it; every post returns the
// request's sequence number (0 when nothing was posted). Main thread only.
class GameWorkerPort {
public:
    virtual ~GameWorkerPort() = default;

    // True while every posted request has been handled.
    virtual bool IsIdle() const = 0;
    // Asks for the pid's image cache file to be loaded.
    virtual int32_t PostCachedImage(StringView pid) = 0;
    // Asks for a thumbnail made from the icon texture at path.
    virtual int32_t PostIconThumbnail(StringView pid, StringView iconPath) = 0;
    // Asks for a thumbnail rendered from the asset at path.
    virtual int32_t PostAssetThumbnail(StringView pid, StringView assetPath) = 0;
};

// The worker the databases post to; null (nothing is posted) until the game state links its worker.
extern GameWorkerPort* g_workerPort;
// The sequence number of the request the game waits for, 0 for none; the posts that wait store
// their number here and the frame's result poll clears it. Main thread only.
extern uint32_t g_awaitedRequest;

// True when "/repo/images/cache/" + pid + ".yt" is a file name the pid may give: the pid is not
// empty and holds no "/", "\", ".." and no control byte, so it cannot leave the cache folder.
bool IsCacheablePid(StringView pid);
// "/repo/images/cache/" + pid + ".yt".
String ImageCachePath(StringView pid);
