// Game: the game object's member table, its variables and its small operations.
#include "game/Game.h"

#include <cstring>
#include <utility>

#include "core/NumberFormat.h"
#include "core/Sort.h"
#include "game/GameActorView.h"
#include "game/GameBuiltins.h"
#include "game/GameInventory.h"
#include "game/GameListener.h"
#include "game/GamePlatform.h"
#include "game/GamePresentation.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"
#include "script/DomDbPlace.h"

// Holds the state that scripts see as the game object and keeps it in step with the host. A member
// index leads either to a built-in function or, from 46 on, to a live variable through a pointer
// table that runs parallel to the name table. Setup fills the mode list and the UI sizes, and
// UpdateScriptVariables then copies host state over the script variables at each call. Item
// references that have no record share one undefined value. The rest is listener counting,
// translation and the teardown of the databases.
GameUiUnits g_uiUnits;

// Settings are stored under these exact names, so changing one would lose the value players
// already have under it.
const char* const kGameRegistryWindowSizeX = "g_game.ty_windowsizex";
const char* const kGameRegistryWindowSizeY = "g_game.ty_windowsizey";
const char* const kGameRegistryIsFullscreen = "g_game.ty_isfullscreen";
const char* const kGameRegistryFullscreenModeIndex = "g_game.ty_fullscreenmodeindex";
const char* const kGameRegistryActiveProfileSlot = "g_game.ty_activeprofileslot";

namespace {

// The variables' names in member-table order (entries 46-86).
const char* const kVariableNames[kGameVariableCount] = {
    "activeprofileslot", "analyze_mode", "currtank", "dt", "fforward", "fullscreenmodeindex",
    "hasprofile", "inventory", "isfullscreen", "ispaused", "language", "loadingtodo", "loca",
    "modelist", "mousex", "mousey", "profile", "screensaver_mode", "selectedactor", "tanks",
    "tooltipstate", "tooltipstring", "tutorialelementarrow", "tutorialelementclicked",
    "tutorialelementid", "tutorialelementrecth", "tutorialelementrectw", "tutorialelementrectx",
    "tutorialelementrecty", "tutorialid", "uigrid", "uiheight", "uioverlay", "uipage", "uiwidth",
    "undoindex", "undostack", "weeklypending", "windowsizex", "windowsizey", "workerbusy",
};

// The game's undefined value: nil from program start, never destroyed before the game object.
JsonValue sUndefined;

// The key is the bare address, so a listener has to be removed before it is destroyed, or another
// object at the same address would inherit its count.
uint64_t ListenerKey(const GameListener* listener) { return uint64_t(uintptr_t(listener)); }

// Ascending by pixel count (32-bit product), then refresh rate, then the scaling bits.
bool ModeLess(const GameDisplayMode& a, const GameDisplayMode& b) {
    uint32_t pa = a.width * a.height;
    uint32_t pb = b.width * b.height;
    if (pa != pb)
        return pa < pb;
    if (a.refresh != b.refresh)
        return a.refresh < b.refresh;
    // Mask 6 keeps bits 1 and 2, the same two bits BuildModeList shifts down as the scaling.
    return (a.flags & 6) < (b.flags & 6);
}

}  // namespace

// The smaller quotient wins, so 64 by 36 units always fit. For 1920 by 1200 the quotients are 30
// and 33.3, giving unit 30, scale 1.5, width 64 and height 40. A window with a zero side gets unit
// 0, and the checks below then avoid dividing by it.
GameUiUnits GameUiUnits::ForWindow(float windowWidth, float windowHeight) {
    GameUiUnits units;
    float byWidth = windowWidth / 64.0f, byHeight = windowHeight / 36.0f;
    units.unit = byWidth < byHeight ? byWidth : byHeight;
    units.scale = units.unit / 20.0f;
    units.width = units.unit > 0.0f ? windowWidth / units.unit : 0.0f;
    units.height = units.unit > 0.0f ? windowHeight / units.unit : 0.0f;
    return units;
}

// The number goes in through the variable's own Assign, as a script value, so the object scripts
// hold stays the same one.
void GameSetNumber(DomNumber& variable, double x) {
    DomNumber value(x);
    variable.Assign(&value);
}

void GameSetBool(DomBool& variable, bool b) { variable.Assign(DomBoolValue(b)); }

// Built-in names come first and variable names follow: 46 gives "activeprofileslot", 86 gives
// "workerbusy" and 87 gives null.
const char* GameMemberNameAt(uint32_t i) {
    if (i < kGameBuiltinCount)
        return GameBuiltinEntryAt(i).name;
    if (i < kGameMemberCount)
        return kVariableNames[i - kGameBuiltinCount];
    return nullptr;
}

Game& GameInstance() {
    static Game game;
    return game;
}

JsonValue& Game::UndefinedValue() { return sUndefined; }

// The pointers must follow the order of kVariableNames, not the order of the fields, which differs
// for the tutorial rectangle and the UI variables. One entry out of place would make a script name
// reach another variable.
Game::Game()
    : variables{&activeprofileslot, &analyze_mode, &currtank, &dt, &fforward, &fullscreenmodeindex,
                &hasprofile, &inventory, &isfullscreen, &ispaused, &language, &loadingtodo, &loca,
                &modelist, &mousex, &mousey, &profile, &screensaver_mode, &selectedactor, &tanks,
                &tooltipstate, &tooltipstring, &tutorialelementarrow, &tutorialelementclicked,
                &tutorialelementid, &tutorialelementrecth, &tutorialelementrectw,
                &tutorialelementrectx, &tutorialelementrecty, &tutorialid, &uigrid, &uiheight,
                &uioverlay, &uipage, &uiwidth, &undoindex, &undostack, &weeklypending,
                &windowsizex, &windowsizey, &workerbusy} {
    worker = &g_worker;
    tankDb.owner = this;
    // Only the address is taken here: the value is not cleared at construction.
    currtank.PointAt(DomDbPlace::NewHostRoot(&sUndefined));
    inventory.PointAt(DomDbPlace::NewHostRoot(&sUndefined));
    profile.PointAt(DomDbPlace::NewHostRoot(&sUndefined));
    selectedactor.PointAt(DomDbPlace::NewHostRoot(&sUndefined));
    tanks.PointAt(DomDbPlace::NewHostRoot(&sUndefined));
}

// The constructor does not do this, so a game object can exist without taking over the
// process-wide databases.
void Game::LinkDatabases() {
    g_gameDatabases.inventory = &inventoryDb;
    g_gameDatabases.tanks = &tankDb;
    g_gameDatabases.profiles = &profileDb;
    GameSetTankHooks(this);
}

Game::~Game() {
    // Only the game that is linked at the moment unlinks; another game object going away leaves
    // the links and hooks alone.
    if (g_gameDatabases.profiles == &profileDb) {
        g_gameDatabases = GameDatabases();
        GameSetTankHooks(nullptr);
    }
    // These are emptied while all members are still alive, since the members' own destructors run
    // only after this body.
    listeners.Clear();
    tankDb.Reset();
    profileDb.Reset();
    inventoryDb.Reset();
    configuration.Reset();
}

// Here k counts from the first variable, so 2 is currtank, which MemberAt reaches as 48. Past the
// end this gives null, where MemberAt gives the shared nil.
DomValue* Game::Variable(uint32_t k) { return k < kGameVariableCount ? variables[k] : nullptr; }

DomValue* Game::MemberAt(DomContext&, uint32_t index) {
    if (index < kGameBuiltinCount)
        return GameBuiltinAt(index);
    if (index < kGameMemberCount)
        return variables[index - kGameBuiltinCount];
    return &gDomNil;   // member chains use what they get: never hand them null
}

int32_t Game::MemberIndex(StringView name) const {
    for (uint32_t i = 0; i < kGameMemberCount; ++i) {
        const char* entry = GameMemberNameAt(i);
        size_t length = std::strlen(entry);
        // Comparing lengths first keeps a mere prefix from matching, and memcmp then needs no
        // terminator in the name.
        if (length == name.Length() && std::memcmp(entry, name.Chars(), length) == 0)
            return int32_t(i);
    }
    return -1;
}

String Game::MemberName(uint32_t index) const {
    const char* name = GameMemberNameAt(index);
    return name ? String(name) : String();
}

uint32_t Game::MemberCount() const { return kGameMemberCount; }

// g_uiUnits must already hold the window's values, since they are copied here and not computed.
void Game::Setup() {
    BuildModeList();
    GameSetNumber(uiwidth, g_uiUnits.width);
    GameSetNumber(uiheight, g_uiUnits.height);
    GameSetNumber(uigrid, g_uiUnits.unit);
    GameSetNumber(fforward, 1.0);
    DomDbItem prototype;
    undostack.InitWith(&prototype, 0);
}

void Game::BuildModeList() {
    Array<GameDisplayMode> modes;
    if (platform)
        platform->EnumDisplayModes(modes);
    if (modes.Count() > 1)
        SortRange(modes.Data(), modes.Data() + modes.Count(), ModeLess);
    // The list becomes an array even without a platform or a fitting mode, so scripts find an
    // empty list.
    JsonValue& list = modelist.Json();
    list.Clear();
    list.SetArray();
    for (const GameDisplayMode& mode : modes) {
        // Skipped modes leave gaps in neither list nor order, but "index" below stays the
        // platform's number and can differ from the entry's position.
        if (mode.layout != kGameModeLayoutRgb || mode.type != kGameModeTypeUnorm8Srgb)
            continue;
        // Flags 2 give scaling 1 and flags 4 give 2; for 0 and 3 the description gets no suffix.
        uint32_t scaling = (mode.flags >> 1) & 3;
        JsonValue entry;
        entry.SetObject();
        entry.SetDoubleAt("index", double(mode.index));
        entry.SetDoubleAt("format", double(mode.layout));
        entry.SetDoubleAt("type", double(mode.type));
        entry.SetDoubleAt("width", double(mode.width));
        entry.SetDoubleAt("height", double(mode.height));
        entry.SetDoubleAt("refreshrate", double(mode.refresh));
        entry.SetDoubleAt("scaling", double(scaling));
        String description(FormatUInt(mode.width, 1, 10));
        description.AppendCString("&times;");
        description.AppendCString(FormatUInt(mode.height, 1, 10));
        // A refresh rate of 0 is left out of the description, though the "refreshrate" entry still
        // carries it.
        if (mode.refresh != 0.0f) {
            description.AppendChar('@');
            description.AppendCString(FormatFloat(mode.refresh, 1, 9, 6, "-"));
        }
        if (scaling == 1)
            description.AppendCString(" (stretched)");
        else if (scaling == 2)
            description.AppendCString(" (centered)");
        entry.SetStringAt("description", std::move(description));
        list.Append(entry);
    }
}

void Game::ReleaseResources() {
    modelist.Clear();
    uipage.Clear();
    uioverlay.Clear();
    inventory.Clear();
    profile.Clear();
    tanks.Clear();
    currtank.Clear();
    selectedactor.Clear();
    loca.Clear();
    undostack.Clear();
}

// The copy runs one way: what a script wrote into one of these variables is overwritten at the
// next call. Without a presentation or a worker they get zero, false, empty or undefined values.
void Game::UpdateScriptVariables() {
    float x = 0.0f, y = 0.0f;
    if (presentation)
        presentation->MousePosition(x, y);
    GameSetNumber(mousex, double(x));
    GameSetNumber(mousey, double(y));
    GameSetBool(hasprofile, profileDb.Count() > 0);
    GameSetNumber(loadingtodo, worker ? double(worker->Progress()) : 0.0);
    GameSetBool(workerbusy, worker && !worker->IsIdle());
    GameActorView* selected = presentation ? g_selectedactor.Get() : nullptr;
    // The item is looked up again by its id at each call, so the reference does not rest on an
    // earlier record address. An id that is not found gives null, which PointReference accepts.
    if (selected)
        PointReference(selectedactor, inventoryDb.Find(uint32_t(selected->ItemId())));
    else
        PointReference(selectedactor, nullptr);
    GameSetNumber(tooltipstate, double(presentation ? presentation->ViewState().tooltipState : 0u));
    tooltipstring.Text() = presentation ? presentation->TooltipText() : String();
}

// A missing or non-string entry shows the key itself, so a gap in the translation stays visible as
// text.
String Game::Translate(StringView key) const {
    const JsonValue* entry = loca.Json().Find(key);
    if (entry && entry->IsString())
        return entry->StringValue();
    return key.ToString();
}

// All references to nothing share sUndefined, so clearing it here also empties what the others
// see.
void Game::PointReference(DomDbItemRef& reference, JsonValue* json) {
    if (!json) {
        sUndefined.Clear();   // whatever a script wrote through a reference to nothing is dropped
        json = &sUndefined;
    }
    reference.PointAt(DomDbPlace::NewHostRoot(json));
}

int32_t Game::ListenerCount(const GameListener* listener) const {
    HashMap<uint64_t, int32_t>::Node* node = listeners.Find(ListenerKey(listener));
    return node ? node->value : 0;
}

void Game::SetListenerCount(const GameListener* listener, int32_t count) {
    listeners.InsertOrAssign(ListenerKey(listener), count);
}

void Game::RemoveListener(const GameListener* listener) { listeners.Remove(ListenerKey(listener)); }

void Game::RegisterListener(const GameListener* listener) {
    SetListenerCount(listener, ListenerCount(listener) + 1);
}

// Counts of 2 and more go down by one, while 1 or an absent entry ends in removal. Two
// registrations thus need two calls, and no zero count is left in the map.
void Game::UnregisterListener(const GameListener* listener) {
    int32_t count = ListenerCount(listener);
    if (count >= 2)
        SetListenerCount(listener, count - 1);
    else
        RemoveListener(listener);
}
