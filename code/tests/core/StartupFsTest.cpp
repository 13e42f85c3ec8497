// The file system as the game's start-up builds it: the mounts in order over temporary folders,
// then a JSON read from /repo, a save written to /saves, a key of the configuration file, and the
// engine's own files from the embedded archive under /libkrt.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/DbResource.h"
#include "core/DtArchive.h"
#include "core/FsArchiveTree.h"
#include "core/FsHostTree.h"
#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "core/MemoryStream.h"
#include "core/TxInifileResource.h"

using fstest::Std;

TEST(StartupFs, MountsReadsWritesAndLooksUp) {
    fstest::TempFolder tmp;
    // The program's folder with the data tree beside it, and a user folder without saved games yet.
    std::string exeDir = tmp / "app/bin";
    fstest::WriteHostText(exeDir + "/aquasim", "");
    fstest::WriteHostText(tmp / "app/repo/config/game.ini",
                          fstest::ReadHostText(std::string(AQUASIM_SOURCE_DIR) + "/repo/config/game.ini"));
    fstest::WriteHostText(tmp / "app/repo/db/prototypes.json",
                          "# prototypes\n[{\"pid\": \"neon\", \"category\": \"population\"}]\n");
    fstest::WriteHostText(tmp / "app/repo/models/fish/neon.obj", "o neon\n");
    std::string savedGames = tmp / "home/Saved Games";

    // Start-up: the root, then libkrt, saves, sys, repo and models.
    SharedRef rootRef(new FsMountTable);
    FsSystem& root = *rootRef.As<FsSystem>();
    {
        SharedRef module = CreateModuleResourceFs();
        SharedRef archive = module.As<FsSystem>()->Open("libkrtres.zip", 0x201);
        ASSERT_TRUE(archive) << "the embedded archive is there to be mounted as libkrt";
        uint32_t signature = 0;
        EXPECT_EQ(archive.As<Stream>()->Read(&signature, 4, 1, false), 1u);
        EXPECT_EQ(signature, 0x04034B50u) << "it begins with a local header, as the zip reader requires";
        SharedRef zip = DtArchive::OpenZip(archive);
        ASSERT_TRUE(zip);
        root.Mount("libkrt", SharedRef(new FsArchiveTree(zip)), "");
    }
    std::string repoBase = exeDir + "/../repo/";
    root.Mount("saves", SharedRef(new FsHostTree(String((savedGames + "/aquasim").c_str()))), "");
    root.Mount("sys", SharedRef(new FsHostTree(String())), ""); // the whole host file system, as at start-up
    root.Mount("repo", SharedRef(new FsHostTree(String(repoBase.c_str()))), "");
    root.Mount("models", SharedRef(new FsHostTree(String((repoBase + "/models").c_str()))), "");
    SetCurrentFsSystem(&root);

    // The configuration file.
    SharedRef config = TxInifileResource::FindOrCreate("/repo/config/game.ini", 3);
    config.As<Resource>()->Load();
    EXPECT_EQ(config.As<Resource>()->State(), kState_LoadSuccess);
    EXPECT_NE(config.As<TxInifileResource>()->Lookup("game:ep_delta_base"), nullptr);

    // A database from the data tree.
    SharedRef prototypes = DbResource::FindOrCreate("/repo/db/prototypes.json", 3);
    prototypes.As<Resource>()->Load();
    ASSERT_EQ(prototypes.As<Resource>()->State(), kState_LoadSuccess);
    String pid;
    EXPECT_TRUE(JsonValue::ToString(prototypes.As<DbResource>()->Document().Get("[0].pid"), pid));
    EXPECT_EQ(Std(pid), "neon");
    EXPECT_EQ(Std(prototypes.As<DbResource>()->SourcePath()), tmp / "app/bin/../repo/db/prototypes.json");

    // The embedded archive: directories carry their '/', files open like host files.
    EXPECT_TRUE(root.Exists("/libkrt/fonts/"));
    EXPECT_FALSE(root.Exists("/libkrt/fonts"));
    EXPECT_EQ(root.GetInfo("/libkrt/shaders/ui-glsl140.ysh").kind, kFileKindFile);
    {
        SharedRef bound = GetCurrentFsSystem();
        SharedRef shader = bound.As<FsSystem>()->Open("/libkrt/shaders/ui-glsl140.ysh", kOpenModeRead);
        ASSERT_TRUE(shader);
        std::string expected = fstest::ReadHostText(std::string(AQUASIM_SOURCE_DIR) + "/resources/shaders/ui-glsl140.ysh");
        MemoryStream* m = shader.As<MemoryStream>();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->Data()), m->Size()), expected);
        EXPECT_FALSE(bound.As<FsSystem>()->Open("/libkrt/shaders/ui-glsl140.ysh", kOpenModeReplace));
    }

    // The save folder does not exist yet; its mount does.
    EXPECT_TRUE(root.Exists("/saves"));
    EXPECT_FALSE(root.Exists("/saves/"));
    root.MakeDirectory("/saves/");
    root.MakeDirectory("/saves/1/");
    EXPECT_EQ(root.GetInfo("/saves/1").kind, kFileKindDirectory);
    {
        JsonValue profile;
        profile.SetObject();
        profile.SetStringAt("username", String("player"));
        profile.GetOrAddObject("settings")->SetIntAt("last_tankid", 3);
        SharedRef out = root.Open("/saves/1/profiles.json", kOpenModeReplace);
        ASSERT_TRUE(out);
        profile.WriteTo(out, StringView(), true);
    }
    EXPECT_NE(fstest::ReadHostText(savedGames + "/aquasim/1/profiles.json").find("\"player\""), std::string::npos);
    SharedRef saved = DbResource::FindOrCreate("/saves/1/profiles.json", 3);
    saved.As<Resource>()->Load();
    int32_t tank = 0;
    EXPECT_TRUE(JsonValue::GetInt(saved.As<DbResource>()->Document().Get("settings.last_tankid"), tank));
    EXPECT_EQ(tank, 3);

    // The whole host file system and the models folder reach the same files.
    std::string onHost = tmp / "app/repo/db/prototypes.json";
    EXPECT_TRUE(root.Exists(("/sys/" + onHost).c_str()));
    EXPECT_EQ(root.GetInfo(("/sys/" + onHost).c_str()).size, root.GetInfo("/repo/db/prototypes.json").size);
    EXPECT_TRUE(root.Exists("/models/fish/neon.obj"));

    // "/" lists the mounts.
    std::vector<std::string> mounts;
    SharedRef dir = root.OpenDirectory("/");
    for (FsDirectory* d = dir.As<FsDirectory>(); d->IsValid(); d->Next())
        mounts.push_back(Std(d->Name()));
    std::sort(mounts.begin(), mounts.end());
    EXPECT_EQ(mounts, (std::vector<std::string>{"libkrt", "models", "repo", "saves", "sys"}));

    // The worker binds the same root on its own thread.
    bool workerRead = false;
    std::thread worker([&] {
        SetCurrentFsSystem(&root);
        SharedRef again = DbResource::FindOrCreate("/repo/db/prototypes.json", 3);
        workerRead = again.As<Resource>()->State() == kState_LoadSuccess &&
                     GetCurrentFsSystem().As<FsSystem>()->Exists("/libkrt/fonts/README.txt");
        SetCurrentFsSystem(nullptr);
    });
    worker.join();
    EXPECT_TRUE(workerRead) << "the worker gets the loaded resource and reads the embedded archive";

    SetCurrentFsSystem(nullptr);
}
