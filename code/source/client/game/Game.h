// Game: the process-wide game object that scripts see as `game`, with its 41 script variables, its
// databases, listeners and the services it reaches through its seams.
#pragma once
#include <cstdint>

#include "core/HashMap.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"
#include "game/QuestEvents.h"
#include "game/TankDb.h"
#include "game_log/GameLog.h"
#include "gamedb/GameDb.h"
#include "gamedb/GameSaveSet.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/ProfileDb.h"
#include "script/DomArray.h"
#include "script/DomDbItem.h"
#include "script/DomResourceHandle.h"
#include "script/DomString.h"
#include "script/DomValues.h"

class GameActorView;
class GameListener;
class GamePlatform;
class GamePresentation;
class Worker;
struct GameStartupFolders;
struct HostFileLock;

// Member table: 46 built-ins, then 41 variables.
const uint32_t kGameBuiltinCount = 46;
const uint32_t kGameVariableCount = 41;
const uint32_t kGameMemberCount = 87;

// The UI unit values: unit u = min(window width / 64, window height / 36) pixels, scale u / 20, and
// the window's size in units. Computed by start-up and again when the window is resized.
struct GameUiUnits {
    float unit = 0.0f;
    float scale = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    // The values for a window of that client size.
    static GameUiUnits ForWindow(float windowWidth, float windowHeight);
};

// The UI unit values in force.
extern GameUiUnits g_uiUnits;

// The game object. As a script value it has 87 members, by index and by name (a linear scan with
// exact, case-sensitive comparison): entries 0-45 are stateless built-in function objects, 46-86
// the live value objects of the variables, so scripts assign to them in place. Everything else is
// the script value defaults (it cannot be copied: byte size 0). Main thread only.
class Game final : public DomValue {
public:
    // Every variable with its initial value; the item references point at the game's undefined value.
    Game();
    // Destroys the listener map, the databases, the configuration, then the variables.
    ~Game() override;

    // The built-in of entries 0-45, else the variable's value object; the shared nil from 87 on.
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    // The first entry whose name equals the text, -1 when none.
    int32_t MemberIndex(StringView name) const override;
    // The entry's name; empty from 87 on.
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override;   // 87

    // The value object of variable k (0-40, in table order), or null.
    DomValue* Variable(uint32_t k);

    // BuildModeList, the UI size variables from g_uiUnits, game speed 1, an empty undo stack whose
    // elements are database items.
    void Setup();
    // `modelist` := the platform's modes of RGB layout and 8-bit sRGB type, sorted by pixel count,
    // then refresh rate, then scaling bits, each with its "description".
    void BuildModeList();
    // Empties `modelist`, the UI handles, the item references, `loca` and the undo stack.
    void ReleaseResources();
    // Copies the UI, HUD, worker and database state into the variables scripts read.
    void UpdateScriptVariables();
    // The "loca" entry at the key path when it is a string, else the key itself.
    String Translate(StringView key) const;

    // Points an item reference variable at a JSON value (null: the game's undefined value, which is
    // cleared first).
    void PointReference(DomDbItemRef& reference, JsonValue* json);
    // Points g_gameDatabases at this game's inventory, tank and profile databases (the current
    // profile is then always the profile database's first record).
    void LinkDatabases();
    // The game's undefined value: the process-wide nil that unset references point at.
    static JsonValue& UndefinedValue();

    // Progress of the current profile (the profile database's first record). Experience is
    // summed in 64 bits and stored saturated to 32; levels rise while the total reaches the next
    // threshold and the thresholds still grow. Money is kept in cents (halves away from zero); a
    // change that is not finite changes nothing. A quest moves from its source list to its target
    // list (created when missing; nothing moves when the target is not an array). Each tells the
    // listeners as its name says.
    void NotifyAddExperience(int32_t gained);
    void LevelUp();
    void NotifyBalanceChange(double amount);   // and the quest event, no listener
    void NotifyIncomeAcquired(double amount);  // and the listeners, no quest event
    void NotifyItemAcquired(int32_t itemId, uint32_t count);
    void NotifyTankAcquired(int32_t tankId);
    void NotifyWeeklyStatus();
    void NotifyQuestAvailable(int32_t questId);                // future -> available
    void NotifyQuestAccepted(int32_t questId);                 // available -> ongoing, "OnAccept"
    void FinishQuest(int32_t questId, bool success);           // ongoing -> completed
    // Profiles (GameProfile.cpp). The slot folder: "/saves/" + activeprofileslot + "/".
    String SlotFolder() const;
    // Loads the active slot's profiles, inventory and tanks (the item references are pointed at the
    // undefined value first), applies "/repo/db/update.json", sets the profile's language and, when
    // asked, posts the opening of the last tank (else the first) to the worker. The slot is readied
    // first (ReadySlot); one that cannot be read as one save loads nothing, so nothing of it is saved,
    // and the player is told which file of which folder cannot be read and why.
    void LoadProfile(bool reopenLastTank);
    // The active slot's folder read for a load: a save a crash cut short finished or dropped, and each
    // of its four files read whole, once, from where the save that counts has it, and its text read
    // whole; kUnreadable when one that the load needs (the journal, a file or its waiting copy) cannot
    // be opened or read whole, kDamaged when one does not read whole as its writer wrote it, kMissing
    // when one stays missing while others stand (but "histories.json" beside a tank list that keeps the
    // histories itself, as older saves did), each naming the file and why. The waits, when given, are
    // those of the player's action.
    GameSaveFolder ReadySlot() const;
    GameSaveFolder ReadySlot(GameSaveWaits& waits) const;
    // LoadProfile from the files of a slot as ReadySlot read them (or a save just written), never from
    // the disk again; their documents are taken. A slot that is not Loadable loads nothing: the player
    // is told why in a warning box and finds the start page.
    void LoadSlot(GameSaveFolder slot, bool reopenLastTank);
    // Stores the language in the first profile, then saves the tanks, the inventory and the profiles
    // as one save (GameSaveSet); true when every file of it is in place. saveFailure then tells why
    // not. Nothing is written, and the answer is true, while no save of the slot is loaded
    // (slotLoaded): a slot that could not be loaded keeps its files as they are. The waits, when given,
    // are those of the player's action.
    bool SaveProfile();
    bool SaveProfile(GameSaveWaits& waits);
    // Raises the profile's "idcounter" above the highest item id of the inventory when it is not,
    // with one log line: an older build could save the inventory without the profile that counted
    // its ids, and NewItemId would then hand out an id that is taken.
    void RaiseIdCounterAboveItems();
    // Asks for a switch to the slot at the next update (0: none).
    void MakeProfileCurrent(int32_t slot) { pendingProfileSlot = slot; }
    // Replaces each item's "pid" that the update's "pid" object maps to a new one, logging each.
    static void ApplyDbUpdate(JsonValue& list, const JsonValue& update);
    // Sets `language` and `loca` from "/repo/lang/" + code + ".json" ("en" when the code is no
    // name or its file does not load) and runs the quests' top levels again, unless they are
    // running already (a top level that sets the language).
    void SetLanguage(StringView code);
    // Writes the new-game templates of the kind into the active slot through the databases, the
    // player's name in the first profile and the translated title on the first tank, and asks for
    // the slot to be loaded at the next update. Nothing for a kind that is no name or has no folder.
    // A save of the slot that waits for a file another program holds is finished first; while it
    // cannot be, nothing changes and the player is told which file is held. False, the player told,
    // when the new game is not written (the slot then keeps its game, loaded again at the next update).
    bool CreateNewGame(StringView playerName, StringView kind);
    // A path of the game's file system as the player finds it on the disk: the host path where it has
    // one, as the system writes it (HostPathForUser), else the path itself.
    String PlayerPath(const String& path) const;
    // What the player is told when the file held of a slot cannot be read (or another program holds it,
    // for a save that waits), is damaged or is missing: what cannot be done, the cause with the file's
    // name and its folder as found on the disk, what to do about it, and then again ("start the game
    // again").
    String SlotUnreadableText(const char* what, const GameSaveFolder& slot, const char* again) const;
    // Why the file at path cannot be read, in the player's words, with its name and its folder as found
    // on the disk: "another program holds the file tanks.json of the saved game in C:\...\1\" and the like.
    String UnreadableFileText(const HostFileError& cause, const String& path) const;
    // Logs the text as an error and shows it to the player in the platform's warning box.
    void WarnPlayer(String text);
    // Telling of a failed save (GameSaveTold.cpp). The failure in the player's words: that the game
    // could not be saved (or, for a save that counts, that a file of it is not in place yet), and why,
    // with the file's name and its folder as the player's system writes it; one sentence.
    String SaveFailureText(const GameSaveFailure& failure, bool counts) const;
    // The same failure in words that fit the overlay's message line at the smallest window: that the
    // game was not saved (or not all of it is in place), the cause with the file's name and no
    // folder, and where to read the whole: "Not saved: the disk is full (tanks.json). See the Game log."
    String SaveFailureLine(const GameSaveFailure& failure, bool counts) const;
    // Tells the player why the last SaveProfile failed, and logs it: the whole text (SaveFailureText)
    // goes into the game log as a dated line and the overlay's message line gets SaveFailureLine. Not
    // again while the cause stays the one told last (the same file failing for the same reason), until
    // a save goes through.
    void TellSaveFailure();
    // The script built-in Quit, and the player's close of the window: saves as Autosave does (logging
    // "Saved the game in " and the slot folder when it went through), then asks the platform to quit.
    // A save that went through is the end's (savedAtQuit): the game plays on no further, and Shutdown
    // saves again only what differs from it. When the save fails (and does not count) the player is
    // asked, naming the cause, whether to quit without saving: no goes back to the game with nothing
    // changed, yes quits and Shutdown then saves nothing. Nothing without a platform.
    void QuitAfterSave();

    // The current profile for writing, or null when the profile database holds no object first.
    JsonValue* CurrentProfile();
    // The game.ini value of "section:key" as a signed decimal integer, or the fallback when the
    // configuration is not loaded or the value is missing or no integer.
    int32_t ConfigInt(const char* key, int32_t fallback) const;

    // Window settings (GameWindowSettings.cpp). Reads the five registry values through the platform
    // (defaults when missing or without a platform) into their variables, sets the window size
    // floats and g_uiUnits; a window size below 64 x 36 takes the default size.
    void ReadWindowSettings();
    // Stores the id of the tank on screen (else of the tank asked for and still on its way, else 0) as
    // "settings.last_tankid" of the current profile, creating "settings" when it is missing or no
    // object; nothing without profiles.
    void StoreLastTank();
    // Writes the five variables back, numbers truncated toward zero (NaN as 0), the flag as 1 or 0.
    void WriteWindowSettings();

    // Start-up and shutdown (GameStartup.cpp). Start-up mounts libkrt, saves, sys, repo and models
    // and binds them to the calling thread, then loads game.ini, starts the renderer, loads the
    // thermodynamic data, runs Setup (and full screen when asked), loads ground, prototypes and
    // quests, the profile (reopening its last tank), registers the game log, starts the worker and
    // the sound. What fails to load leaves its database empty. First of all it holds the save
    // folder's "game.lock" (making the folder when missing) for the life of the game: when another
    // game holds it, start-up answers false. A folder where the hold cannot be made is used without
    // one. When the folders require data, start-up also answers false when the repo folder holds no
    // "config/game.ini" (checked right after the mounts) or the HUD could not load its start page. It
    // answers false too when the active slot cannot be read as one save (ReadySlot, right after the
    // data check): the player is told which file of which folder cannot be read, and why.
    // Answering false it has logged why, put the reason for the player in startRefusal, and left
    // nothing started (no window, no binding, no hold): Shutdown must not follow.
    [[nodiscard]] bool Startup(const GameStartupFolders& folders);
    // Stops the sound and the worker, unregisters the game log, stores the last tank, drops the
    // HUD's and camera's actors, saves the profile (not when the player chose at Quit to quit without
    // saving), resets the databases, releases the resources and the thermodynamic data, shuts the
    // renderer down and drops the configuration, and lets the save folder go. Every step runs
    // whatever the state. The save logs its line: "Saved the game in " and the slot folder, or
    // "Shutdown: not saved" with why (the player's choice, or endCause and the save's failure). After
    // Quit's save it is made only when it would write other bytes than that one (and then logs its
    // line again); otherwise Quit's line was the end's.
    void Shutdown();
    // The end when the display has gone (its connection broke, another program destroyed the window):
    // what Shutdown does that needs no display. Stops the sound, and the worker unless it has not
    // ended within waitMs (a thread stuck in a call on the dead display is left behind), unregisters
    // the game log, stores the last tank, saves and logs as Shutdown does, and lets the save folder
    // go; the renderer, the resources and the databases are left as they are, for the process ends
    // next without touching them.
    void ShutdownWithoutDisplay(uint32_t waitMs);
    // Saves as shutdown would at this moment (the tank on screen as the last tank, then the whole
    // profile) and starts the next autosave period; logs "Saved the game in " and the slot folder
    // when every file was written, else tells the player why (TellSaveFailure). Nothing without a
    // profile.
    void Autosave();

    // The frame (GameUpdate.cpp). A speed that is not finite or below 0 counts as 0 throughout.
    // The per-frame update: pending profile switch, the autosave, dt, the pause rule, clock and tank
    // steps (a tank on screen, not in screensaver mode), camera, presentation and sounds,
    // OnFrameUpdate; nothing once Quit's save went through (the rest of the frame that quit plays
    // nothing the end would have to save again). The autosave comes when the page turns from one of
    // play to a menu page (one that pauses the game) and whenever "game:autosave_seconds" of game.ini
    // (300 when missing or below 1) of real time have passed since the last save or profile load,
    // counted on the host's counter whatever the page, the pause or the game speed.
    void Update(double frameSeconds);
    // Drains the worker's results (none once Quit's save went through), then draws the frame.
    void FinishFrame();
    // Game time, the hardware's energy and the week's end with the weekly process; nothing paused.
    void AdvanceClock(double frameSeconds);
    // Steps every tank record (0 while paused); OnSimulationUpdate for the tank on screen.
    void StepTanks(double frameSeconds);
    // Smooths the tank camera towards its targets (a tank is on screen).
    void UpdateCamera(double frameSeconds);
    // Handles every complete result of the worker.
    void PollWorker();
    // Closes the selected actor's info panel and the context panel.
    void CloseInfoControl();
    // Opens the context panel for the inventory item (0 closes it).
    void DisplayContextStatus(int32_t itemId);
    // Posts the opening of the tank to the worker (telling it this game) and remembers the request:
    // an opened tank of any earlier open-tank request is released unattached. 0 when nothing posted.
    int32_t PostOpenTank(int32_t tankId);
    // fforward as the clock uses it: 0 when not finite or below 0.
    double GameSpeed() const;
    // The pause rule of this frame from fforward, weeklypending and the page's path.
    bool PauseRuleHolds() const;
    // True when the page's path names one of the pages that pause the game (the menus).
    bool MenuPageShown() const;

    // Inventory and tank items (GameInventory.cpp). Refusals are log lines that change nothing.
    // Adds the tank to the tank database (its record built) and tells the listeners; an id held
    // already is refused.
    void AddTankItem(const JsonValue& tank);
    // Adds a copy of the item to the inventory; an item lying in an existing tank joins its
    // "items", with an actor when that tank is open. The actor, or null.
    GameActorView* AddInventoryItem(const JsonValue& item);
    // The profile's next item id (10000 in a profile without "idcounter"); 0 without a profile.
    int32_t NewItemId();
    // Takes an item out of its tank into the container (bubbles where its actor was). The flag
    // has no effect.
    void MoveToContainer(int32_t itemId, bool flag = true);
    // Puts an item of the container into the open tank; a fish enters from the water surface.
    // The new actor, or null (nothing changed).
    GameActorView* MoveItemToTank(int32_t itemId);
    // MoveItemToTank with a layout snapshot taken before, pushed for undo or, when asked and the
    // left button is held, handed to the editor's drag that starts where the mouse points.
    void MoveToTank(int32_t itemId, bool drag);
    // Removes an item from its tank (and the open view) and from the inventory.
    void RemoveFromInventory(int32_t itemId);
    // Selects the actor (null: none) in the HUD and `selectedactor`; opens its info panel when
    // notify is set, else its context panel.
    void SetSelectedActor(GameActorView* actor, bool notify);
    // A young fish of the parent's kind, in the parent's place; null when the prototype's
    // hatching values are missing or give no finite age.
    GameActorView* HatchFish(const JsonValue& parent);
    // Opens the tank through the worker, or builds its view here and queues it as the worker's
    // result; false when the tank is unknown or nothing could be queued.
    bool SwitchToTank(int32_t tankId, bool viaWorker);
    // Points `selectedactor` again at the selected actor's item (after the inventory list moved).
    void RepointSelectedActor();

    // Medication (GameMedication.cpp): applies the item to the open tank, or previews it; the
    // result is nil, an empty object, or the water state (see the built-in ApplyMedication).
    void UseMedication(JsonValue& result, int32_t itemId, double amount, bool apply);
    uint32_t medicationRandom = 1;   // the food scatter's generator; never saved

    // Layout undo (GameUndo.cpp) over `undostack` (element 0 the prototype) and `undoindex`.
    // The open tank's layout snapshot, or nil.
    void UndoCollectState(JsonValue& out);
    // Drops the entries from the cursor up and appends the snapshot as the new top.
    void UndoPush(const JsonValue& snapshot);
    // One step back (capturing the live layout on the first) and forward; nothing at the ends.
    void UndoBackward();
    void UndoForward();
    // Puts the open tank's items, places and hardware as the snapshot says, then rebuilds the view.
    void RestoreLayout(const JsonValue& snapshot);

    // Enters full screen in the mode of `modelist` at the 1-based index; nothing for an index
    // outside the list.
    void EnterOrUpdateFullscreen(int32_t index);

    // Listener map: registration count of a listener (0 when absent); set stores the count,
    // remove drops the entry (and shrinks the map when it falls below a quarter of its buckets).
    int32_t ListenerCount(const GameListener* listener) const;
    void SetListenerCount(const GameListener* listener, int32_t count);
    void RemoveListener(const GameListener* listener);
    // Registration as start-up does it (count + 1) and unregistration as shutdown does it.
    void RegisterListener(const GameListener* listener);
    void UnregisterListener(const GameListener* listener);
    // The map itself (key: the listener's address).
    const HashMap<uint64_t, int32_t>& Listeners() const { return listeners; }

    // The 41 script variables, in field order.
    DomNumber activeprofileslot{0.0};
    DomBool analyze_mode{false};
    DomDbItemRef currtank{nullptr};
    DomNumber dt{0.0};
    DomNumber fforward{0.0};
    DomNumber fullscreenmodeindex{0.0};
    DomBool hasprofile{false};
    DomDbItemRef inventory{nullptr};
    DomBool isfullscreen{false};
    DomBool ispaused{false};
    DomString language;
    DomNumber loadingtodo{0.0};
    DomDbItem loca;
    DomDbItem modelist;
    DomNumber mousex{0.0};
    DomNumber mousey{0.0};
    DomDbItemRef profile{nullptr};
    DomBool screensaver_mode{false};
    DomDbItemRef selectedactor{nullptr};
    DomDbItemRef tanks{nullptr};
    DomNumber tooltipstate{0.0};
    DomString tooltipstring;
    DomString tutorialelementarrow;
    DomBool tutorialelementclicked{false};
    DomNumber tutorialelementid{0.0};
    DomNumber tutorialelementrectx{0.0};
    DomNumber tutorialelementrecty{0.0};
    DomNumber tutorialelementrectw{0.0};
    DomNumber tutorialelementrecth{0.0};
    DomNumber tutorialid{0.0};
    DomNumber uigrid{0.0};
    DomNumber uiheight{0.0};
    DomNumber uiwidth{0.0};
    DomResourceHandle<UiScriptResource> uioverlay;
    DomResourceHandle<UiScriptResource> uipage;
    DomNumber undoindex{0.0};
    DomArray undostack;
    DomBool weeklypending{false};
    DomNumber windowsizex{0.0};
    DomNumber windowsizey{0.0};
    DomBool workerbusy{false};

    float windowWidth = 0.0f;         // windowsizex as float, for the window and the renderer
    float windowHeight = 0.0f;
    SharedRef configuration;          // the TxInifileResource of "/repo/config/game.ini", or none
    InventoryDb inventoryDb;
    ProfileDb profileDb;
    TankDb tankDb;
    GameListener* gameLogListener = nullptr;   // registered by start-up
    QuestEvents questEvents{*this};
    GameLog gameLog{*this};
    int32_t pendingProfileSlot = 0;            // a requested profile switch; 0 = none
    // The new game the switch loads: what its save wrote, which the game goes on from even while a
    // file of it waits for its place. Empty of files unless a new game was just saved.
    GameSaveFolder pendingNewGame;
    GameSaveFailure saveFailure;               // why the last SaveProfile did not go through
    bool saveCounts = false;                   // the last SaveProfile's save counts, whole or not (Counts)
    GameSaveFailure toldSaveFailure;           // the failure the player was told of last; none after a save
    bool quitWithoutSaving = false;            // the player chose it at Quit: Shutdown saves nothing
    bool slotLoaded = false;                   // the databases hold what the active slot's save loaded
                                               // whole: nothing else may be saved over it
    // Why the game ends where nobody can be asked ("the game ends on SIGTERM"), set by the program
    // before Shutdown; the log names it when the save fails. Empty for the player's Quit or close.
    String endCause;
    // The files Quit's save wrote, once it went through: the game is over, and the end's save is
    // made only when it differs. Empty otherwise.
    Array<GameSaveFile> savedAtQuit;
    int32_t openTankRequest = 0;               // the open-tank request whose tank is attached; 0 = none
    int32_t openTankId = 0;                    // the tank that request asked for
    HostFileLock* saveFolderLock = nullptr;    // the save folder's "game.lock" while this game holds it
    String startRefusal;                       // why the last Startup answered false, for the player
    int64_t lastSaveCounter = 0;               // PerfCounter at the last save or profile load
    bool playingBefore = false;                // the last frame's page was one of play, not a menu

    // Seams to the services above the game state; null until start-up fills them.
    GamePresentation* presentation = nullptr;
    GamePlatform* platform = nullptr;
    // The background worker whose progress and counters the game mirrors and to which it posts;
    // the process-wide one unless a test gives its own.
    Worker* worker = nullptr;

private:
    // Calls the operation on every registered listener once, in the map's order (taken before the
    // first call, so a listener that registers or unregisters does not disturb the round).
    template <typename Visit>
    void NotifyListeners(Visit visit);
    bool runningTopLevels = false;   // SetLanguage is re-running the quests' top levels
    // Moves the first occurrence of the id from one profile list to another; false when nothing moved.
    bool MoveQuest(int32_t questId, const char* from, const char* to);
    // Logs "Saved the game in " and the slot folder: every save the player makes or causes says so.
    void LogSaved();
    // The files of a save (GameProfile.cpp): the language stored in the first profile, then the
    // tanks, the inventory and the profiles.
    void FillSave(GameSaveSet& save);
    // Commits the save with the waits; saveFailure and saveCounts tell how it went.
    bool CommitSave(GameSaveSet& save, GameSaveWaits& waits);
    // The save of Shutdown and ShutdownWithoutDisplay with its line in the log (GameStartup.cpp).
    void SaveAtEnd();
    // The steps of the end before the save: the sound and the worker stopped (the worker waited for
    // at most waitMs, or without limit for UINT32_MAX), the game log unregistered, the last tank stored.
    void StopForEnd(uint32_t waitMs);

    HashMap<uint64_t, int32_t> listeners;
    DomValue* variables[kGameVariableCount];
};

// The process-wide game object (made on first use, destroyed at exit).
Game& GameInstance();

// Setting a variable's value from the host.
void GameSetNumber(DomNumber& variable, double x);
void GameSetBool(DomBool& variable, bool b);

// The built-in function object of table entry i (0-45), or null.
DomValue* GameBuiltinAt(uint32_t i);
// The name of table entry i (0-86), or null from 87 on.
const char* GameMemberNameAt(uint32_t i);
