// GameStartup: bringing the game up (file system, configuration, renderer, thermodynamic data,
// databases, profile, game log, worker, sound) and taking it down in the reverse order.
#include <utility>

#include "game/GameUiServices.h"
#include "graphics/GrTextureResource.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "game/GameStartup.h"

#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "core/HostFile.h"
#include "core/HostServices.h"
#include "core/Log.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameBuiltins.h"
#include "game/GameCamera.h"
#include "game/GamePlatform.h"
#include "game/GamePresentation.h"
#include "game/QuestDb.h"
#include "game/Worker.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "platform/SysUserFolder.h"
#include "script/DomContext.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"

const char* const kGameApplicationId = "org.aquasim.aquasim";

namespace {

SharedRef FindDb(const char* path) { return DbResource::FindOrCreate(String(path), kResource_Create | kResource_Find); }

// The texture a loaded texture resource made, for the prototypes' placeholder thumbnail.
SharedRef TextureOfResource(Resource& resource) {
    GrTextureResource* texture = dynamic_cast<GrTextureResource*>(&resource);
    return texture ? texture->texture : SharedRef();
}

// Runs the built-in of that name with the arguments after the game, as a script would.
void CallBuiltin(Game& game, const char* name, DomValue* argument) {
    const int32_t index = game.MemberIndex(StringView(name));
    if (index < 0 || uint32_t(index) >= kGameBuiltinCount)
        return;
    DomContext context;
    context.Push(&game);
    context.Push(argument);
    GameCallBuiltin(uint32_t(index), context, 2);
    context.Pop(2);
}

// Makes the host folder and the folders above it that are missing; failures show later.
void MakeHostFolders(const String& folder) {
    const char* text = folder.CStr();
    for (uint32_t i = 1; i < folder.Length(); ++i)
        if (text[i] == '/' && text[i - 1] != '/' && text[i - 1] != ':')
            CreateHostDirectory(String(text, i));
    CreateHostDirectory(folder);
}

// Two games on one save folder would each write the profile the other has loaded, so the folder's
// "game.lock" is held while a game runs. The host ends the hold with the process, so a game that
// was killed does not keep the next one out. False when another game holds it; a folder where no
// hold can be made (read-only, say) is used without one.
bool HoldSaveFolder(const String& saves, HostFileLock*& held) {
    if (held || saves.IsEmpty())
        return true;
    MakeHostFolders(saves);
    String path(saves);
    path.AppendCString("/game.lock");
    bool elsewhere = false;
    held = LockHostFile(path, elsewhere);
    if (held)
        return true;
    // The folder as the player's system writes it: the engine's form has forward slashes on Windows.
    const String shown = HostPathForUser(saves);
    String line(elsewhere ? "Another game is running on the save folder " : "Could not hold the save folder ");
    line.Append(shown.IsEmpty() ? saves : shown);
    line.AppendCString(elsewhere ? ": this one does not start." : ": it is used without a hold.");
    LogMessage(elsewhere ? kLogError : kLogWarning, std::move(line));
    return !elsewhere;
}

// What the player is told when another game holds the save folder.
const char* const kRefusalSaveFolderHeld = "The game is already running on this computer's saved games. "
                                           "Close it before starting the game again.";

// Why the repo folder is no data tree, in words for the player and the log, the folder named as the
// player's system writes it; empty when it holds the configuration, the least a copy of the game's
// data has.
String MissingDataTree(FsSystem& root, const String& repo) {
    String reason("The game's data was not found: ");
    if (GetHostFileInfo(repo).kind != kFileKindDirectory) {
        reason.AppendCString("there is no folder ");
    } else if (root.GetInfo(String("/repo/config/game.ini")).kind != kFileKindFile) {
        reason.AppendCString("there is no config/game.ini in ");
    } else {
        return String();
    }
    reason.Append(HostPathForUser(repo));
    return reason;
}

// Why the start page the HUD loaded cannot be shown, in words for the player and the log (the folder
// as the player's system writes it); empty when it loaded or no HUD loaded one (no window).
String StartPageFailure(FsSystem& root, const Resource* page, const String& repo) {
    if (!page || page->State() == kState_LoadSuccess)
        return String();
    const String& name = page->Name();   // "/repo/..." as the HUD asked for it
    const String inRepo = name.StartsWith("/repo/") ? name.Substring(6, uint32_t(-1)) : name;
    const bool present = root.GetInfo(name).kind == kFileKindFile;
    String reason(present ? "The game's start page could not be loaded: " : "The game's start page was not found: ");
    if (!present)
        reason.AppendCString("there is no ");
    reason.Append(inRepo);
    reason.AppendCString(" in ");
    reason.Append(HostPathForUser(repo));
    if (present)
        reason.AppendCString(" is damaged");
    return reason;
}

// Start-up stops: the reason logged and kept for the player, the file system unbound and the save
// folder let go; what else it started the caller has taken down.
void Refuse(Game& game, String reason) {
    LogMessage(kLogError, String(reason));
    game.startRefusal = std::move(reason);
    SetCurrentFsSystem(nullptr);
    UnlockHostFile(game.saveFolderLock);
    game.saveFolderLock = nullptr;
}

}  // namespace

String GameStartupFolders::RepoBaseOf(StringView programPath) {
    const String path = programPath.ToString();
    const char* text = path.CStr();
    int32_t slash = -1;
    for (int32_t i = 0; text[i]; ++i)
        if (text[i] == '/')
            slash = i;
    String base = slash >= 0 ? String(text, uint32_t(slash)) : path;
    base.AppendCString("/../repo/");
    return base;
}

String GameStartupFolders::SavesBaseOf(StringView savedGames) {
    if (!savedGames.HasText() || savedGames.Length() == 0)
        return String();
    String base = savedGames.ToString();
    base.AppendChar('/');
    base.AppendCString(kGameApplicationId);
    return base;
}

GameStartupFolders GameStartupFolders::ForProgram() {
    GameStartupFolders folders;
    folders.repo = RepoBaseOf(GetCallerModulePath());
    folders.saves = SavesBaseOf(SysUserFolder(kSysFolder_SavedGames, false));
    folders.dataRequired = true;
    return folders;
}

bool Game::Startup(const GameStartupFolders& folders) {
    startRefusal = String();
    if (!HoldSaveFolder(folders.saves, saveFolderLock)) {
        startRefusal = String(kRefusalSaveFolderHeld);
        return false;
    }
    SharedRef rootRef(new FsMountTable);
    FsSystem& root = *rootRef.As<FsSystem>();
    MountEmbeddedArchive(root);
    if (!folders.saves.IsEmpty())
        root.Mount(String("saves"), SharedRef(new FsHostTree(folders.saves)), String());
    root.Mount(String("sys"), SharedRef(new FsHostTree(String())), String());
    root.Mount(String("repo"), SharedRef(new FsHostTree(folders.repo)), String());
    String models(folders.repo);
    models.AppendCString("/models");
    root.Mount(String("models"), SharedRef(new FsHostTree(models)), String());
    SetCurrentFsSystem(&root);
    if (folders.dataRequired) {
        String missing = MissingDataTree(root, folders.repo);
        if (!missing.IsEmpty()) {
            Refuse(*this, std::move(missing));
            return false;
        }
    }
    // The save is read before anything shows, and loaded later from these very bytes: a slot of which
    // a file the load needs cannot be read cannot be loaded as one save, and a game started without
    // it would play on, and save, a game the player never had.
    GameSaveFolder slot = ReadySlot();
    if (!slot.Loadable()) {
        Refuse(*this, SlotUnreadableText("The saved game cannot be read", slot, "start the game again"));
        return false;
    }
    // The user interface's documents, fonts and textures, and what it reaches of the game.
    GrTextureResource::RegisterFinder();
    g_resourceTexture = &TextureOfResource;
    UiFontmap::RegisterFinder();
    UiScriptResource::RegisterFinder();
    static GameUiServices uiServices(*this);
    UiSetGameServices(&uiServices);

    configuration = TxInifileResource::FindOrCreate(String("/repo/config/game.ini"), kResource_Create | kResource_Find);
    if (configuration)
        configuration.As<Resource>()->Load();

    if (presentation)
        presentation->StartRenderer();
    if (folders.dataRequired) {
        String failure = StartPageFailure(root, uipage.Get(), folders.repo);
        if (!failure.IsEmpty()) {
            // Taken down as shutdown would, before anything later started.
            if (presentation)
                presentation->ShutdownRenderer();
            configuration.Reset();
            UiSetGameServices(nullptr);
            Refuse(*this, std::move(failure));
            return false;
        }
    }

    {
        SharedRef thermo = FindDb("/repo/db/thermo.json");
        if (thermo) {
            thermo.As<Resource>()->Load();
            g_simThermoDb.Load(thermo.As<DbResource>()->Document());
        }
        // The models look their formulas up again in the database just loaded.
        SimIndexCache::ResetAll();
    }

    Setup();
    if (isfullscreen.ToBool())
        CallBuiltin(*this, "EnterOrUpdateFullscreen", &fullscreenmodeindex);

    g_groundDb.Load(FindDb("/repo/db/ground.json"));
    g_prototypeDb.Load(FindDb("/repo/db/prototypes.json"));
    g_questDb.Load(FindDb("/repo/db/quests.json"));

    LoadSlot(std::move(slot), true);

    gameLogListener = &gameLog;
    RegisterListener(gameLogListener);

    if (worker) {
        worker->SetGame(this);
        worker->SetFileSystem(&root);
        SharedRef device = presentation ? presentation->CloneSharedDevice() : SharedRef();
        worker->SetDevice(device.Get());
        worker->Start();
    }

    if (platform)
        platform->StartSound();
    return true;
}

void Game::StopForEnd(uint32_t waitMs) {
    UiSetGameServices(nullptr);
    if (platform)
        platform->StopSound();

    if (worker) {
        bool stopped = true;
        if (waitMs == UINT32_MAX)
            worker->Stop();
        else
            stopped = worker->StopWithin(waitMs);
        // A worker stuck in a call that never returns is left behind, its state as it was: the
        // process ends next.
        if (stopped) {
            worker->SetFileSystem(nullptr);
            worker->SetDevice(nullptr);
        }
    }

    if (gameLogListener)
        UnregisterListener(gameLogListener);
    gameLogListener = nullptr;

    StoreLastTank();
}

void Game::SaveAtEnd() {
    const Array<GameSaveFile> atQuit = std::move(savedAtQuit);
    savedAtQuit = Array<GameSaveFile>();
    if (quitWithoutSaving) {
        LogMessage(kLogWarning, String("Shutdown: not saved, as the player chose to quit without saving"));
        quitWithoutSaving = false;
        return;
    }
    if (!slotLoaded)
        return;   // the slot's files stay as they are: the game holds nothing of them to save
    GameSaveSet save;
    FillSave(save);
    // Quit's save is the end's while nothing differs from it: it said "Saved the game" already.
    if (atQuit.Count() > 0 && save.Writes(atQuit))
        return;
    GameSaveWaits waits;
    if (CommitSave(save, waits)) {
        // A game without a profile has nothing the player would call saved.
        if (profileDb.Count() > 0)
            LogSaved();
        return;
    }
    if (saveCounts) {   // saved; a file of it waits for its place
        String line("Shutdown: ");
        line.Append(SaveFailureText(saveFailure, true));
        LogMessage(kLogWarning, std::move(line));
        return;
    }
    // Each file that could not be written has logged why; this says what it means, and why nobody
    // was asked as at Quit.
    String line("Shutdown: not saved");
    if (!endCause.IsEmpty()) {
        line.AppendCString(", as ");
        line.Append(endCause);
        line.AppendCString(" and the player cannot be asked");
    }
    line.AppendCString(": ");
    line.Append(SaveFailureText(saveFailure, false));
    LogMessage(kLogError, std::move(line));
}

void Game::Shutdown() {
    StopForEnd(UINT32_MAX);

    g_hotactor.Reset();
    g_activeactor.Reset();
    g_selectedactor.Reset();
    g_gameCamera.focusActor = nullptr;

    SaveAtEnd();

    tankDb.Reset();
    profileDb.Reset();
    inventoryDb.Reset();
    slotLoaded = false;
    g_questDb.Reset();
    g_prototypeDb.Reset();
    g_groundDb.Reset();

    ReleaseResources();
    g_simThermoDb.Clear();

    if (presentation)
        presentation->ShutdownRenderer();

    configuration.Reset();

    UnlockHostFile(saveFolderLock);
    saveFolderLock = nullptr;
}

void Game::ShutdownWithoutDisplay(uint32_t waitMs) {
    StopForEnd(waitMs);
    SaveAtEnd();
    UnlockHostFile(saveFolderLock);
    saveFolderLock = nullptr;
}
