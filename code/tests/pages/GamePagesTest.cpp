// The game's own pages (repo/ui) in the running game on the offscreen driver: every page compiles
// and runs without an error, the overlay answers the game's six calls, every key the pages use has
// an English text, the pages driven by the platform's synthetic mouse and keys (a new game from the
// start page, the game speed, feeding, the editor), and golden pictures of every page at
// 1280 x 720 and 1024 x 600.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/LogCapture.h"
#include "../support/ScratchFolder.h"
#include "../ui/GoldenImage.h"
#include "core/FsHostTree.h"
#include "core/HostServices.h"
#include "core/FsSystem.h"
#include "core/ResourceFinder.h"
#include "game/GameActorView.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameTankView.h"
#include "script/DomString.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "ui/UiFontTable.h"
#include "ui/UiFontmap.h"
#include "../support/HostFileBytes.h"
#include "core/Log.h"
#include "core/Resource.h"
#include "game/Game.h"
#include "game/GameStartup.h"
#include "game/PoKeyCollector.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"
#include "gamedb/WorkerPort.h"
#include "graphics/GrDevice.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
#include "platform/WindowEvent.h"
// The backend's window record (its state, read and set by the tests).
#ifdef _WIN32
#include "platform/win32/Win32Platform.h"
#else
#include "platform/sdl/SdlPlatform.h"
#endif
#include "script/DomDomain.h"
#include "ui/UiButton.h"
#include "ui/UiCanvas.h"
#include "ui/UiLabel.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"
#include "ui/UiTextedit.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisRenderer.h"

namespace {

const std::string kRepo = std::string(AQUASIM_SOURCE_DIR) + "/repo/";
const char* const kPages[] = {"/repo/ui/start.ui", "/repo/ui/newgame.ui", "/repo/ui/settings.ui",
                              "/repo/ui/quit.ui",  "/repo/ui/tank.ui",    "/repo/ui/editor.ui",
                              "/repo/ui/overlay.ui"};

std::string ReadHostText(const std::string& path) {
    std::vector<uint8_t> bytes = ReadHostFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::string Text(const String& s) { return std::string(s.CStr(), s.Length()); }

UiElement* FindElement(UiElement* first, const char* name);

std::string PageName(Game& game) {
    Resource* page = game.uipage.Get();
    return page ? Text(page->Name()) : std::string();
}

// Lines of the log that report a fault: compile, script and database errors.
std::vector<std::string> ErrorLines(const LogCapture& log) {
    std::vector<std::string> errors;
    for (const std::string& line : log.Lines())
        if (line.find("Error") != std::string::npos || line.find("error") != std::string::npos)
            errors.push_back(line);
    return errors;
}

// Single-line labels and buttons shown under first (hidden subtrees skipped) whose text runs wider
// than their box, one line each: name, text and both widths in UI units (the text's size is in
// pixels, the boxes are placed in units).
void CollectOverflows(UiElement* first, float unit, std::vector<std::string>& out) {
    for (UiElement* e = first; e; e = e->nextSibling) {
        if (e->hidden.ToBool())
            continue;
        if (e->typeCode == kUiType_Label || e->typeCode == kUiType_Button) {
            UiLabel* label = static_cast<UiLabel*>(e);
            const UiFontmap* font = label->style.Font();
            const String& text = label->text.Text();
            const float room = e->placed[2] - e->placed[0];
            const float wide =
                font && !label->multiline.ToBool() ? font->MeasureWidth(text.CStr()) * label->style.size / unit : 0.0f;
            if (wide > room + 0.1f)
                out.push_back(Text(e->name.Text()) + " \"" + Text(text) + "\" " + std::to_string(wide) + " in " +
                              std::to_string(room));
        }
        CollectOverflows(e->firstChild, unit, out);
    }
}

// The game started on the shipped data tree with a scratch save folder and the renderer's window
// of the size the test asks for; frames run through the window's tick event.
class GamePages : public ::testing::Test {
protected:
    virtual int Width() const { return 640; }
    virtual int Height() const { return 360; }

    void SetUp() override {
        UseOffscreenVideo();
        root = scratch.Path();
        ASSERT_FALSE(root.empty());
        SetEnvironment("XDG_CONFIG_HOME", root);
        std::filesystem::create_directories(root + "/saves");
        game.presentation = &renderer;
        game.worker = &worker;
        game.ReadWindowSettings();
        game.windowWidth = float(Width());
        game.windowHeight = float(Height());
        GameStartupFolders folders;
        folders.repo = String(kRepo.c_str());
        folders.saves = String((root + "/saves").c_str());
        started = game.Startup(folders);
        ASSERT_TRUE(started);
        ASSERT_TRUE(renderer.HasWindow());
        renderer.Window()->state.timer = 0;   // no ticks of their own: each test runs its frames
        ui = GameHud::Ui();
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override {
        if (started)   // a refused start is not shut down
            game.Shutdown();
        game.presentation = nullptr;
        game.worker = &g_worker;
        GameSetNumber(game.activeprofileslot, 0.0);
        GameSetNumber(game.fforward, 0.0);
        g_editormode = false;
        g_consoleopen = false;
        g_hudrealseconds = 0.0f;
        SetCurrentFsSystem(nullptr);
    }

    void Frame() {
        WindowEvent tick = {};
        tick.type = kEvent_Tick;
        renderer.OnEvent(tick);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Window pixels of a UI point (UI y grows upwards, the window's downwards).
    int32_t PixelX(float uiX) const { return int32_t(uiX * g_uiUnits.unit); }
    int32_t PixelY(float uiY) const { return int32_t(float(Height()) - uiY * g_uiUnits.unit); }
    float UiHeight() const { return float(Height()) / g_uiUnits.unit; }
    // A press and release of the left button at the UI point through the platform's events; a
    // body sees the click in the third frame after the release, and the frame after that shows
    // its effect (the pause rule, the editor mode).
    void Click(float uiX, float uiY) {
        SysTestPostMotion(renderer.Window(), PixelX(uiX), PixelY(uiY));
        SysTestPostButton(renderer.Window(), 1, true, PixelX(uiX), PixelY(uiY));
        SysTestPumpPass();
        Frame();
        SysTestPostButton(renderer.Window(), 1, false, PixelX(uiX), PixelY(uiY));
        SysTestPumpPass();
        Frames(4);
    }
    void Type(const char* keys) {
        for (const char* k = keys; *k; ++k) {
            const char name[2] = {char(std::toupper(*k)), 0};
            const char text[2] = {*k, 0};
            SysTestPostKey(renderer.Window(), name, 0, text, false);
            SysTestPostKeyUp(renderer.Window(), name);
            SysTestPumpPass();
            Frame();
        }
    }
    // A press of the named key ("Return", "Escape", "A") typing the UTF-8 text (none when null).
    void Key(const char* name, const char* text = nullptr) {
        SysTestPostKey(renderer.Window(), name, 0, text, false);
        SysTestPostKeyUp(renderer.Window(), name);
        SysTestPumpPass();
        Frames(2);
    }
    // Frames until the tank of the loaded game is on screen (the worker builds it).
    bool WaitForTank() {
        for (int i = 0; i < 3000 && !(renderer.TankOnScreen() && game.currtank.Target() && !game.currtank.Target()->IsNil()); ++i) {
            Frame();
            if (!worker.IsIdle())
                SleepMs(2);
        }
        return renderer.TankOnScreen() != nullptr;
    }
    // A new game "easy" for the player, started from the start page as a player would.
    void NewGameThroughThePages(const char* name) {
        Frames(2);
        Click(32.0f, 18.1f);   // start page: "New game"
        ASSERT_EQ(PageName(game), "/repo/ui/newgame.ui");
        Click(32.0f, 21.4f);   // the name field
        Type(name);
        Click(32.0f, 11.7f);   // "Start"
        ASSERT_EQ(PageName(game), "/repo/ui/tank.ui");
        ASSERT_TRUE(WaitForTank());
        Frames(2);
    }
    // The first fish of the tank on screen, null without one.
    GameActorView* FirstFish() {
        GameTankView* tank = renderer.TankOnScreen();
        for (uint32_t i = 0; tank && i < tank->ActorViewCount(); ++i)
            if (tank->ActorViewAt(i)->Category() == 1)
                return tank->ActorViewAt(i);
        return nullptr;
    }
    UiScriptResource* Overlay() { return dynamic_cast<UiScriptResource*>(game.uioverlay.Get()); }
    UiScriptResource* Page() { return dynamic_cast<UiScriptResource*>(game.uipage.Get()); }
    // The text of the label or button of that name under first, "" without one.
    static std::string TextOf(UiElement* first, const char* name) {
        for (UiElement* e = first; e; e = e->nextSibling) {
            if ((e->typeCode == kUiType_Label || e->typeCode == kUiType_Button) && Text(e->name.Text()) == name)
                return Text(static_cast<UiLabel*>(e)->text.Text());
            const std::string inner = TextOf(e->firstChild, name);
            if (!inner.empty())
                return inner;
        }
        return "";
    }
    // The button of that name under first, null without one.
    static UiButton* ButtonOf(UiElement* first, const char* name) {
        for (UiElement* e = first; e; e = e->nextSibling) {
            if (e->typeCode == kUiType_Button && Text(e->name.Text()) == name)
                return dynamic_cast<UiButton*>(e);
            if (UiButton* inner = ButtonOf(e->firstChild, name))
                return inner;
        }
        return nullptr;
    }
    // The actor of the tank on screen that shows the item, null without one.
    GameActorView* ActorOf(int32_t id) {
        GameTankView* tank = renderer.TankOnScreen();
        for (uint32_t i = 0; tank && i < tank->ActorViewCount(); ++i)
            if (tank->ActorViewAt(i)->ItemId() == id)
                return tank->ActorViewAt(i);
        return nullptr;
    }
    // The actor of the tank on screen whose prototype has that subcategory, null without one.
    GameActorView* ActorOfSubcategory(const char* subcategory) {
        GameTankView* tank = renderer.TankOnScreen();
        for (uint32_t i = 0; tank && i < tank->ActorViewCount(); ++i) {
            const JsonValue* item = Item(tank->ActorViewAt(i)->ItemId());
            String pid, kind;
            JsonValue::ToString(item ? item->FindMember("pid") : nullptr, pid);
            const JsonValue* prototype = g_prototypeDb.Find(StringView(pid.CStr()));
            JsonValue::ToString(prototype ? prototype->Find("subcategory") : nullptr, kind);
            if (kind == subcategory)
                return tank->ActorViewAt(i);
        }
        return nullptr;
    }
    std::string Location(int32_t id) {
        String location;
        JsonValue::ToString(Item(id) ? Item(id)->FindMember("location") : nullptr, location);
        return Text(location);
    }
    double Number(const JsonValue* value) {
        double x = 0.0;
        return JsonValue::GetDouble(value, x) ? x : -1.0;
    }
    const JsonValue* Item(int32_t id) { return game.inventoryDb.FindItem(uint32_t(id)); }
    // The id of the first container item whose prototype's medication has the type.
    int32_t CareItem(const char* type) {
        for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
            const JsonValue* item = game.inventoryDb.ItemAt(int32_t(i));
            String pid, location, kind;
            JsonValue::ToString(item->FindMember("pid"), pid);
            JsonValue::ToString(item->FindMember("location"), location);
            const JsonValue* prototype = g_prototypeDb.Find(StringView(pid.CStr()));
            JsonValue::ToString(prototype ? prototype->Find("medication.type") : nullptr, kind);
            int32_t id = 0;
            if (location == "container" && kind == type && JsonValue::GetInt(item->FindMember("id"), id))
                return id;
        }
        return 0;
    }

    // The HUD drawn through the render queue, as a frame draws it.
    void DrawHud() {
        renderer.Queue().Reset();
        GameHud::DrawFrame(game, &renderer.Queue());
        renderer.Queue().Sort();
        renderer.Queue().Execute();
    }
    // The HUD drawn as a frame of the game that took realSeconds on the wall.
    void DrawHudFrame(float realSeconds) {
        g_hudrealseconds = realSeconds;
        DrawHud();
    }

    // The HUD alone drawn over black at the window's size, as RGB rows from the window's top.
    std::vector<uint8_t> HudPicture() {
        GameSetNumber(game.dt, 0.0);
        for (int i = 0; i < 2; ++i) {
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            renderer.Device()->ClearColor(0, black);
            GameHud::Canvas()->SetViewport(game.windowWidth, game.windowHeight);
            DrawHud();
        }
        return golden::ReadBackRgb(Width(), Height());
    }
    // Moves the mouse to the UI point and lets it rest there until the tooltip shows (the
    // configured delay in real time); the overlay's tooltip label, null when none showed.
    UiLabel* RestForTooltip(float uiX, float uiY) {
        SysTestPostMotion(renderer.Window(), PixelX(uiX), PixelY(uiY));
        SysTestPumpPass();
        Frames(2);
        for (int i = 0; i < 500 && game.tooltipstate.ToNumber() != 2.0; ++i) {
            Frame();
            SleepMs(2);
        }
        Frames(2);
        UiLabel* tip = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "tip"));
        return tip && !tip->hidden.ToBool() ? tip : nullptr;
    }
    // Where a single-line, left-aligned label's text ends, in UI units.
    static float TextEnd(const UiLabel* label) {
        const UiFontmap* font = label->style.Font();
        const float wide = font ? font->MeasureWidth(label->text.Text().CStr()) * label->style.size / g_uiUnits.unit : 0.0f;
        return label->placed[0] + wide;
    }
    // The largest difference of a colour channel between two HUD pictures over the window pixels
    // inside the UI rectangle {x0, y0, x1, y1}, a pixel in from its edges.
    int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float x0, float y0, float x1,
                      float y1) const {
        int most = 0;
        for (int y = PixelY(y1) + 1; y < PixelY(y0) - 1; ++y)
            for (int x = PixelX(x0) + 1; x < PixelX(x1) - 1; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (size_t(y) * size_t(Width()) + size_t(x)) * 3 + size_t(c);
                    most = std::max(most, std::abs(int(a[at]) - int(b[at])));
                }
        return most;
    }
    static bool Overlap(const UiElement* a, const UiElement* b) {
        return a->placed[0] < b->placed[2] && b->placed[0] < a->placed[2] && a->placed[1] < b->placed[3] &&
               b->placed[1] < a->placed[3];
    }

    ScratchFolder scratch{"gamepages"};
    std::string root;
    Game& game = GameInstance();
    VisRenderer renderer{game};
    Worker worker;
    UiSystem* ui = nullptr;
    bool started = false;   // whether SetUp's start-up went through
};

TEST_F(GamePages, EveryPageCompilesAndRunsWithoutAnError) {
    LogCapture log;
    for (const char* path : kPages) {
        SharedRef page = UiScriptResource::FindOrCreate(String(path), 3);
        ASSERT_TRUE(page) << path;
        UiScriptResource* document = page.As<UiScriptResource>();
        document->Load();
        EXPECT_EQ(document->State(), kState_LoadSuccess) << path;
        EXPECT_EQ(Text(document->root.error), "") << path;
        if (std::strstr(path, "overlay.ui"))
            continue;
        game.uipage.SetPath(String(path), 3);
        Frames(3);
        EXPECT_EQ(PageName(game), path);
    }
    SharedRef styles = UiScriptResource::FindOrCreate(String("/repo/ui/styles.ini"), 3);
    ASSERT_TRUE(styles);
    EXPECT_EQ(styles.As<UiScriptResource>()->State(), kState_LoadSuccess);
    for (const char* name : {"MenuTitle", "MenuButton", "MenuPanel", "MenuField", "HudPanel", "HudButton", "HudIcon", "HudValue"})
        EXPECT_GE(styles.As<UiScriptResource>()->root.MemberIndex(StringView(name)), 0) << name;
    EXPECT_EQ(ErrorLines(log), std::vector<std::string>());
}

TEST_F(GamePages, OverlayDefinesTheSixFunctionsTheGameCalls) {
    UiScriptResource* overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->State(), kState_LoadSuccess);
    // And the HUD's call before each frame, with the frame's real seconds, and the one at Escape.
    for (const char* name : {"OnOpenInfoControl", "OnCloseInfoControl", "OnOpenContextStatus", "OnCloseContextStatus",
                             "OnIncomingMessage", "OnUpdateContextStatusPosition", "OnFrame", "OnEscape"}) {
        const int32_t index = overlay->root.MemberIndex(StringView(name));
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(overlay->root.module.Members()[uint32_t(index)]->Domain(), DOM_FUNCTION) << name;
    }
}

TEST_F(GamePages, EveryKeyThePagesUseHasAnEnglishText) {
    PoKeyCollector collector;
    collector.ScanTree(StringView("/repo/ui"), GetCurrentFsSystem());
    EXPECT_GE(collector.filesConsidered, 7u);   // the .ui pages
    Array<PoEntry> entries;
    PoTakeSortedEntries(collector, entries);
    EXPECT_GE(entries.Count(), 60u);
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        const String& key = entries[i].key;
        EXPECT_NE(Text(game.Translate(StringView(key.CStr()))), Text(key)) << Text(entries[i].reference);
    }
}

// Every character entity of the pages and of their English texts is a glyph of the text font; those
// of the numbers (shown in the monospaced font) are glyphs of that font too.
TEST(GamePageFonts, HoldEveryCharacterThePagesUse) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(kRepo + "ui"))
        text += ReadHostText(entry.path().string());
    text += ReadHostText(kRepo + "lang/en.json");
    std::vector<uint32_t> codes;
    for (size_t at = text.find("&#x"); at != std::string::npos; at = text.find("&#x", at + 3))
        codes.push_back(uint32_t(std::strtoul(text.c_str() + at + 3, nullptr, 16)));
    EXPECT_GE(codes.size(), 15u);
    for (const char* font : {"fonts/alegreyar.png", "fonts/dvmono.png"}) {
        std::vector<uint8_t> file = ReadHostFileBytes(kRepo + font);
        MemoryStream stream(file.data(), uint32_t(file.size()), false);
        UiFontTable table;
        ASSERT_TRUE(table.Read(stream)) << font;
        for (uint32_t code : codes)
            if (std::strstr(font, "alegreyar") || code < 0xF000) {   // icons only in the text font
                EXPECT_NE(table.FindGlyph(code), nullptr) << font << " U+" << std::hex << code;
            }
        for (uint32_t code : {0xB0u, 0x2212u})   // degree sign, the minus of formatted numbers
            EXPECT_NE(table.FindGlyph(code), nullptr) << font << " U+" << std::hex << code;
    }
}

TEST_F(GamePages, ANameTypedAndNewGameClickedMakesTheSlotAndOpensItsTank) {
    EXPECT_FALSE(game.hasprofile.ToBool());
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui");
    Frame();
    EXPECT_TRUE(game.ispaused.ToBool()) << "the start page pauses the game";
    NewGameThroughThePages("ann");
    EXPECT_TRUE(game.hasprofile.ToBool());
    EXPECT_FALSE(GameHud::Ui()->AnyFocus()) << "the name field's focus went with its page: Space marks the items";
    String name;
    JsonValue::ToString(game.CurrentProfile()->Find("username"), name);
    EXPECT_EQ(Text(name), "ann");
    for (const char* file : {"profiles.json", "inventory.json", "tanks.json"})
        EXPECT_TRUE(std::filesystem::exists(root + "/saves/1/" + file)) << file;
    int32_t tank = 0;
    EXPECT_TRUE(JsonValue::GetInt(game.currtank.Target() ? game.currtank.Target()->Find("id") : nullptr, tank));
    EXPECT_EQ(tank, 1);
    EXPECT_FALSE(game.ispaused.ToBool()) << "the tank page runs the game";
}

// The new-game page's name field holds the keyboard from the start: a blank name keeps "Start"
// greyed and Return does nothing with it, Escape goes back; a name of 24 letters, four beyond
// ASCII, fits whole, letters the menu font cannot draw are refused, and Return starts the game
// with the name as typed, without the blanks around it.
TEST_F(GamePages, TheNameFieldTakesTheKeysAtOnceAndReturnAndEscapeWork) {
    Frames(2);
    Click(32.0f, 18.1f);   // start page: "New game"
    ASSERT_EQ(PageName(game), "/repo/ui/newgame.ui");
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    ASSERT_NE(page, nullptr);
    UiElement* form = page->root.firstChild;
    while (form && Text(form->name.Text()) != "form")
        form = form->nextSibling;
    ASSERT_NE(form, nullptr);
    UiLabel* field = nullptr;
    UiButton* start = nullptr;
    for (UiElement* e = form->firstChild; e; e = e->nextSibling) {
        if (Text(e->name.Text()) == "playername")
            field = static_cast<UiLabel*>(e);
        if (Text(e->name.Text()) == "start")
            start = dynamic_cast<UiButton*>(e);
    }
    ASSERT_NE(field, nullptr);
    ASSERT_NE(start, nullptr);
    for (int i = 0; i < 3; ++i)   // no click on the field first
        Key("Space", " ");
    EXPECT_EQ(Text(field->text.Text()), "   ") << "the field has the keyboard when the page opens";
    EXPECT_TRUE(start->greyed.ToBool()) << "a name of blanks";
    Key("Return");
    EXPECT_EQ(PageName(game), "/repo/ui/newgame.ui") << "Return with a blank name starts nothing";
    Key("Escape");
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui") << "Escape goes back";

    Click(32.0f, 18.1f);
    ASSERT_EQ(PageName(game), "/repo/ui/newgame.ui");
    page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    ASSERT_NE(page, nullptr);
    const char* const letters[] = {"J", "\xC3\xBC", "r", "g", "e", "n", " ", "\xC3\x96", "s", "t", "e", "r", "s", " ",
                                   "F", "i", "s", "c", "h", "k", "\xC3\xA4", "\xC3\x9F", "\xD0\x96", "l", "e"};
    for (const char* letter : letters)
        Key("A", letter);
    Key("A", "x");   // the 25th letter
    Key("Return");
    ASSERT_EQ(PageName(game), "/repo/ui/tank.ui") << "Return starts the game";
    ASSERT_TRUE(WaitForTank());
    ASSERT_NE(game.CurrentProfile(), nullptr);
    String name;
    JsonValue::ToString(game.CurrentProfile()->Find("username"), name);
    EXPECT_EQ(Text(name), "J&#252;rgen &#214;sters Fischk&#228;&#223;le") << "the Cyrillic letter refused, the rest whole";
}

// Before a first game the settings page shows the values a new game starts with, greyed, each
// on/off button's state and each volume in words, and says why nothing can be changed yet.
TEST_F(GamePages, SettingsBeforeAFirstGameShowTheNewGamesValuesAndWhy) {
    Frames(2);
    Click(32.0f, 15.3f);   // "Settings", where "Continue" stands once there is a game
    ASSERT_EQ(PageName(game), "/repo/ui/settings.ui");
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    ASSERT_NE(page, nullptr);
    auto text = [&](const char* name) {
        UiLabel* label = dynamic_cast<UiLabel*>(FindElement(page->root.firstChild, name));
        return label ? Text(label->text.Text()) : std::string("(no ") + name + ")";
    };
    const struct {
        const char* toggle;
        const char* state;
        bool on;
    } toggles[] = {{"voxel", "voxelstate", true}, {"dragleft", "dragleftstate", false},
                   {"tumble", "tumblestate", true}, {"bioname", "bionamestate", false}};
    for (const auto& t : toggles) {
        UiButton* button = dynamic_cast<UiButton*>(FindElement(page->root.firstChild, t.toggle));
        ASSERT_NE(button, nullptr) << t.toggle;
        EXPECT_TRUE(button->greyed.ToBool()) << t.toggle;
        EXPECT_EQ(button->selected.ToBool(), t.on) << t.toggle;
        EXPECT_EQ(text(t.state), t.on ? "On" : "Off") << t.toggle;
    }
    for (const char* value : {"effectsvalue", "menuvolumevalue", "musicvalue"})
        EXPECT_EQ(text(value), "100 %") << value;
    UiElement* why = FindElement(page->root.firstChild, "nogame");
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->hidden.ToBool());
    EXPECT_NE(text("nogame").find("new game"), std::string::npos);
}

// Escape on a page with a way back goes back as its "Back" does: from the settings page and from
// the quit page (which it never quits) to the start page.
TEST_F(GamePages, EscapeOnTheSettingsAndQuitPagesGoesBack) {
    Frames(2);
    Click(32.0f, 15.3f);   // "Settings", where "Continue" stands once there is a game
    ASSERT_EQ(PageName(game), "/repo/ui/settings.ui");
    Key("Escape");
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui") << "the settings page";
    Click(32.0f, 12.5f);   // "Quit"
    ASSERT_EQ(PageName(game), "/repo/ui/quit.ui");
    Key("Escape");
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui") << "the quit page";
    Click(32.0f, 18.1f);   // "New game": its name field reads Escape itself
    ASSERT_EQ(PageName(game), "/repo/ui/newgame.ui");
    Key("Escape");
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui") << "the new-game page";
}

// The pages at the default window size, 1280 x 720.
class GamePagesAtDefaultSize : public GamePages {
protected:
    int Width() const override { return 1280; }
    int Height() const override { return 720; }
};

// A name's first letter stands whole inside the name field: typing it changes no pixel on the
// field's left border or left of it, however far the letter reaches left of its pen.
TEST_F(GamePagesAtDefaultSize, TheNameFieldShowsItsFirstLetterWhole) {
    Frames(2);
    Click(32.0f, 18.1f);   // start page: "New game"
    ASSERT_EQ(PageName(game), "/repo/ui/newgame.ui");
    UiTextedit* field = dynamic_cast<UiTextedit*>(FindElement(Page()->root.firstChild, "playername"));
    ASSERT_NE(field, nullptr);
    GameHud::Ui()->focusId = 0x7FFFFFF0u;   // another item holds the keyboard: no caret in the pictures
    const std::vector<uint8_t> empty = HudPicture();
    const int left = PixelX(field->placed[0]), top = PixelY(field->placed[3]), bottom = PixelY(field->placed[1]);
    const int unit = PixelX(1.0f);
    for (const char* name : {"J", "j", "f", "T", "W", "Y", "V", "A", "&#196;"}) {
        field->text.Text() = String(name);
        const std::vector<uint8_t> named = HudPicture();
        int outside = 0, inside = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left - unit; x < left + 2 * unit; ++x) {
                const size_t at = (size_t(y) * size_t(Width()) + size_t(x)) * 3;
                int difference = 0;
                for (int c = 0; c < 3; ++c)
                    difference = std::max(difference, std::abs(int(named[at + size_t(c)]) - int(empty[at + size_t(c)])));
                if (difference > 24)
                    ++(x <= left + 1 ? outside : inside);
            }
        EXPECT_EQ(outside, 0) << name << ": on the field's border or left of it";
        EXPECT_GT(inside, 0) << name << ": drawn in the field";
    }
    EXPECT_EQ(PageName(game), "/repo/ui/newgame.ui");
}

class GamePagesInGame : public GamePages {
protected:
    void SetUp() override {
        GamePages::SetUp();
        if (!HasFatalFailure())
            NewGameThroughThePages("bo");
    }
};

TEST_F(GamePagesInGame, SpeedButtonsSetTheGameSpeed) {
    const float top = UiHeight() - 1.1f;
    const struct {
        float x;
        double speed;
    } buttons[] = {{35.0f, 0.0}, {39.4f, 2.0}, {41.6f, 4.0}, {37.2f, 1.0}, {41.6f, 4.0}, {35.0f, 0.0}};
    for (const auto& button : buttons) {
        Click(button.x, top);
        EXPECT_EQ(game.fforward.ToNumber(), button.speed) << "button at x " << button.x;
    }
    EXPECT_TRUE(game.ispaused.ToBool());
}

TEST_F(GamePagesInGame, FeedButtonLowersTheFoodsFill) {
    const int32_t food = CareItem("food");
    ASSERT_NE(food, 0) << "the new game's container holds food";
    double before = 0.0, after = 0.0;
    ASSERT_TRUE(JsonValue::GetDouble(Item(food)->FindMember("fill"), before));
    Click(3.5f, 1.5f);   // "Feed"
    ASSERT_NE(Item(food), nullptr);
    ASSERT_TRUE(JsonValue::GetDouble(Item(food)->FindMember("fill"), after));
    EXPECT_NEAR(after, before - 0.05, 1e-9);
    // A water change uses nothing up, and the message line says what it did, as the editor's
    // hint line does: how much of the water was changed and the pH before and after.
    const int32_t water = CareItem("waterchange");
    ASSERT_NE(water, 0);
    ASSERT_TRUE(JsonValue::GetDouble(Item(water)->FindMember("fill"), before));
    GameSetNumber(game.fforward, 0.0);   // the water holds still until the change
    const double ph = Number(game.currtank.Target()->Find("sim.info.pH"));
    Click(9.9f, 1.5f);   // "Water"
    ASSERT_TRUE(JsonValue::GetDouble(Item(water)->FindMember("fill"), after));
    EXPECT_EQ(after, before);
    const double changed = Number(game.currtank.Target()->Find("sim.info.pH"));
    EXPECT_NE(changed, ph) << "fresh water of another pH";
    char expected[128];
    std::snprintf(expected, sizeof expected, "Changed 25 %% of the water: pH from %.2f to %.2f", ph, changed);
    std::string said;
    for (int i = 0; i < 60 && said.find("of the water") == std::string::npos; ++i) {   // after any message before it
        g_hudrealseconds = 1.0f;
        Frame();
        said = TextOf(Overlay()->root.firstChild, "message");
    }
    EXPECT_EQ(said.find(expected), 0u) << said;
}

TEST_F(GamePagesInGame, EditorButtonMakesTheEditorTheMainPage) {
    EXPECT_FALSE(g_editormode);
    Click(16.3f, 1.5f);   // "Edit"
    EXPECT_EQ(PageName(game), "/repo/ui/editor.ui");
    EXPECT_TRUE(g_editormode);
    EXPECT_FALSE(game.ispaused.ToBool());
    Click(4.5f, UiHeight() - 4.0f);   // "Tank"
    EXPECT_EQ(PageName(game), "/repo/ui/tank.ui");
    EXPECT_FALSE(g_editormode);
}

TEST_F(GamePagesInGame, MenuLeadsBackToTheStartPageAndToQuit) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 4.2f);   // "Main menu"
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui");
    EXPECT_TRUE(game.ispaused.ToBool());
    Click(32.0f, 15.3f);   // "Continue": the slot holds a game now
    EXPECT_EQ(PageName(game), "/repo/ui/tank.ui");
    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 6.6f);   // "Quit"
    EXPECT_EQ(PageName(game), "/repo/ui/quit.ui");
    Click(37.0f, 15.1f);   // "Back": where the player came from
    EXPECT_EQ(PageName(game), "/repo/ui/tank.ui");
    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 6.6f);
    ASSERT_EQ(PageName(game), "/repo/ui/quit.ui");
    Key("Escape");   // as "Back"
    EXPECT_EQ(PageName(game), "/repo/ui/tank.ui");
    Click(16.3f, 1.5f);   // "Edit"
    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 6.6f);
    EXPECT_EQ(PageName(game), "/repo/ui/quit.ui");
    Click(37.0f, 15.1f);
    EXPECT_EQ(PageName(game), "/repo/ui/editor.ui");
    Click(4.5f, h - 4.0f);   // "Tank"
    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 4.2f);   // "Main menu"
    Click(32.0f, 9.7f);   // the start page's "Quit"
    EXPECT_EQ(PageName(game), "/repo/ui/quit.ui");
    Click(37.0f, 15.1f);
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui");
}

// Escape closes the open menu as the menu's button does, and does nothing more in that press: the
// selected item's panel stays open and the page stays. With the menu closed Escape does what it
// did: it closes the item's panel. The same in the tank view and in the editor; a menu page shown
// over a menu left open takes Escape as its "Back".
TEST_F(GamePagesInGame, EscapeClosesTheOpenMenuAndNothingElse) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    UiElement* menu = FindElement(Overlay()->root.firstChild, "menupanel");
    UiElement* info = FindElement(Overlay()->root.firstChild, "info");
    UiButton* menuButton = ButtonOf(Overlay()->root.firstChild, "menu");
    ASSERT_TRUE(menu && info && menuButton);
    GameActorView* fish = FirstFish();
    ASSERT_NE(fish, nullptr);
    for (const char* page : {"/repo/ui/tank.ui", "/repo/ui/editor.ui"}) {
        if (PageName(game) != page)
            Click(16.3f, 1.5f);   // "Edit"
        ASSERT_EQ(PageName(game), page);
        game.SetSelectedActor(fish, true);
        Frames(2);
        ASSERT_FALSE(info->hidden.ToBool()) << page;
        Click(w - 1.4f, h - 1.1f);   // the menu
        ASSERT_FALSE(menu->hidden.ToBool()) << page;
        Key("Escape");
        EXPECT_TRUE(menu->hidden.ToBool()) << page << ": the menu closed";
        EXPECT_FALSE(menuButton->selected.ToBool()) << page << ": its button shows it closed";
        EXPECT_FALSE(info->hidden.ToBool()) << page << ": the item's panel stays in that press";
        EXPECT_EQ(PageName(game), page);
        Key("Escape");
        EXPECT_TRUE(info->hidden.ToBool()) << page << ": with the menu closed the item's panel closes";
        EXPECT_TRUE(menu->hidden.ToBool()) << page;
        EXPECT_EQ(PageName(game), page);
        Click(w - 1.4f, h - 1.1f);   // closed by Escape, the menu opens at the next click, as after its button
        EXPECT_FALSE(menu->hidden.ToBool()) << page;
        Click(w - 1.4f, h - 1.1f);
        EXPECT_TRUE(menu->hidden.ToBool()) << page;
    }
    Click(w - 1.4f, h - 1.1f);
    ASSERT_FALSE(menu->hidden.ToBool());
    game.uipage.SetPath(String("/repo/ui/quit.ui"), 3);   // as a script may switch it
    Frames(2);
    Key("Escape");
    EXPECT_EQ(PageName(game), "/repo/ui/editor.ui") << "the quit page's \"Back\", not the hidden menu";
}

// The menu opens whole over the panels beside it: with the info panel of an item whose name runs
// under the menu open (and, in the editor, a message line that runs under it too), the menu looks
// as it does with nothing under it, but for what its translucent fill lets through, while the
// panel's title and the message are drawn beside it. In the tank view and in the editor.
TEST_F(GamePagesInGame, TheOpenMenuCoversThePanelsUnderIt) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    UiElement* menu = FindElement(Overlay()->root.firstChild, "menupanel");
    UiElement* info = FindElement(Overlay()->root.firstChild, "info");
    UiLabel* title = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "infoname"));
    UiLabel* line = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "message"));
    ASSERT_TRUE(menu && info && title && line);
    GameActorView* filter = ActorOfSubcategory("filter");
    ASSERT_NE(filter, nullptr) << "the new game's tank has a filter, whose name is long";
    DomString message{String("Quest completed: Settling in. New quest available: The first meal, for the fish")};
    DomValue* arguments[] = {&message};
    for (const char* page : {"/repo/ui/tank.ui", "/repo/ui/editor.ui"}) {
        if (PageName(game) != page)
            Click(16.3f, 1.5f);   // "Edit"
        ASSERT_EQ(PageName(game), page);
        for (int i = 0; i < 20; ++i) {   // whatever message stands goes: twelve seconds a frame
            g_hudrealseconds = 13.0f;
            HudPicture();
        }
        ASSERT_TRUE(line->hidden.ToBool()) << page;
        Click(w - 1.4f, h - 1.1f);   // the menu
        ASSERT_FALSE(menu->hidden.ToBool()) << page;
        SysTestPostMotion(renderer.Window(), PixelX(32.0f), PixelY(18.0f));   // off the menu: no button lit
        SysTestPumpPass();
        Frames(2);
        const std::vector<uint8_t> alone = HudPicture();

        renderer.CallOverlayFunction(StringView("OnIncomingMessage"), arguments, 1);
        game.SetSelectedActor(filter, true);
        const std::vector<uint8_t> over = HudPicture();
        ASSERT_FALSE(info->hidden.ToBool()) << page;
        ASSERT_FALSE(menu->hidden.ToBool()) << page;
        const float* m = menu->placed;
        ASSERT_GT(TextEnd(title), m[0] + 2.0f) << page << ": the item's name runs under the menu";
        // The menu's fill lets about a fifth of what lies under it through, its buttons' fill on top of
        // it a twentieth: a text drawn over them differs from the menu alone by some 130 to 180.
        EXPECT_LT(MaxDifference(alone, over, m[0], m[1], m[2], m[3]), 96) << page << ": the panel over the menu";
        for (UiElement* button = menu->firstChild; button; button = button->nextSibling) {
            const float* b = button->placed;
            EXPECT_LT(MaxDifference(alone, over, b[0], b[1], b[2], b[3]), 32)
                << page << ": the panel over the menu's button " << Text(button->name.Text());
        }
        EXPECT_GT(MaxDifference(alone, over, title->placed[0], title->placed[1], m[0], title->placed[3]), 128)
            << page << ": the item's name beside the menu";
        if (std::strstr(page, "editor")) {
            ASSERT_FALSE(line->hidden.ToBool());
            ASSERT_TRUE(Overlap(line, menu)) << "the editor's message line runs under the menu";
            ASSERT_GT(TextEnd(line), m[0] + 2.0f) << "the message runs under the menu";
            EXPECT_GT(MaxDifference(alone, over, line->placed[0], line->placed[1], m[0], line->placed[3]), 128)
                << "the message beside the menu";
        }
        game.SetSelectedActor(nullptr, false);
        game.CloseInfoControl();
        Click(w - 1.4f, h - 1.1f);   // the menu closed
    }
}

// The menu's "Game log" shows the log in the editor too, between the editor's tools above and its
// hint line and container below, clear of the top bar and the message line; its close button
// closes it there, and back in the tank view the open log stands in its place there.
TEST_F(GamePagesInGame, TheMenusGameLogShowsInTheEditor) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    UiElement* panel = FindElement(Overlay()->root.firstChild, "logpanel");
    UiElement* close = FindElement(Overlay()->root.firstChild, "logclose");
    UiLabel* lines = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "loglines"));
    ASSERT_TRUE(panel && close && lines);
    game.gameLog.AddEntry(String("You advanced to level 2"));
    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 9.0f);   // "Game log"
    ASSERT_FALSE(panel->hidden.ToBool()) << "the log on the editor page";
    EXPECT_NE(Text(lines->text.Text()).find("You advanced to level 2"), std::string::npos) << Text(lines->text.Text());
    for (const char* name : {"tools", "hint", "container"}) {
        UiElement* e = FindElement(Page()->root.firstChild, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_FALSE(Overlap(panel, e)) << "over the editor's " << name;
    }
    for (const char* name : {"topbar", "message", "menupanel"}) {
        UiElement* e = FindElement(Overlay()->root.firstChild, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_FALSE(Overlap(panel, e)) << "over the overlay's " << name;
    }
    Click((close->placed[0] + close->placed[2]) * 0.5f, (close->placed[1] + close->placed[3]) * 0.5f);
    EXPECT_TRUE(panel->hidden.ToBool()) << "closed by its button in the editor";
    EXPECT_EQ(PageName(game), "/repo/ui/editor.ui");

    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 9.0f);
    ASSERT_FALSE(panel->hidden.ToBool());
    Click(4.5f, h - 4.0f);   // "Tank"
    ASSERT_EQ(PageName(game), "/repo/ui/tank.ui");
    EXPECT_FALSE(panel->hidden.ToBool()) << "still open in the tank view";
    EXPECT_NEAR(panel->placed[1], 3.0f, 1e-4f) << "above the care bar";
}

// The start page's menu: its shown buttons one under another, 0.6 units apart, the panel's top
// where it always is and its bottom 1.4 units under the last button: no empty row, whether or not
// "Continue" is among them.
void ExpectStartMenuClosedUp(Game& game, bool withContinue) {
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(PageName(game), "/repo/ui/start.ui");
    UiElement* menu = FindElement(page->root.firstChild, "menu");
    ASSERT_NE(menu, nullptr);
    std::vector<UiElement*> shown;
    for (UiElement* e = menu->firstChild; e; e = e->nextSibling)
        if (!e->hidden.ToBool())
            shown.push_back(e);
    ASSERT_EQ(shown.size(), withContinue ? 4u : 3u);
    EXPECT_EQ(FindElement(menu->firstChild, "resume")->hidden.ToBool(), !withContinue);
    EXPECT_NEAR(menu->placed[3], 20.6f, 1e-4f);
    EXPECT_NEAR(shown.front()->placed[3], 19.2f, 1e-4f) << "\"New game\" where it always is";
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_NEAR(shown[i - 1]->placed[1] - shown[i]->placed[3], 0.6f, 1e-4f) << withContinue << " " << i;
    EXPECT_NEAR(shown.back()->placed[1] - menu->placed[1], 1.4f, 1e-4f) << withContinue;
}

TEST_F(GamePages, StartPageClosesUpWithoutContinue) {
    Frames(2);
    ExpectStartMenuClosedUp(game, false);
}

TEST_F(GamePagesInGame, StartPageOffersContinueInItsRow) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 4.2f);   // "Main menu"
    Frames(2);
    ExpectStartMenuClosedUp(game, true);
}

// The element of that name under first, hidden or not; null when there is none.
UiElement* FindElement(UiElement* first, const char* name) {
    for (UiElement* e = first; e; e = e->nextSibling) {
        if (Text(e->name.Text()) == name)
            return e;
        if (UiElement* inner = FindElement(e->firstChild, name))
            return inner;
    }
    return nullptr;
}

// The five messages of one event (a finished quest) each stay on the message line long enough to
// be read, in the order they came; the last stays as long as a single one does, and the log panel
// lists them all, newest first. The line counts real seconds: at two frames a second, where the
// game's clock (capped at 0.1 s a frame) runs at a fifth of the wall's, each message still stays
// its seconds, not five times as long.
TEST_F(GamePagesInGame, MessagesOfOneEventShowInTurnAndTheLogListsThem) {
    UiLabel* line = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "message"));
    ASSERT_NE(line, nullptr);
    // The HUD drawn as a frame of the game: its game time dt and the real seconds it took.
    auto draw = [&](double dt, float seconds) {
        GameSetNumber(game.dt, dt);
        DrawHudFrame(seconds);
    };
    for (int i = 0; i < 20; ++i)   // whatever the new game sent goes first
        draw(0.1, 13.0f);
    ASSERT_TRUE(line->hidden.ToBool());
    const char* const sent[] = {"Experience points gained: 50", "You advanced to level 2", "Income acquired: 20 \xE2\x82\xAC",
                                "Quest completed: Settling in", "New quest available: The first meal"};
    const struct {
        double dt;
        float seconds;
    } paces[] = {{0.1, 0.1f}, {0.1, 0.5f}};   // ten frames a second, two
    for (const auto& pace : paces) {
        for (const char* message : sent)
            game.gameLog.AddEntry(String(message));
        std::vector<std::string> shown;
        std::vector<double> seconds;
        for (int i = 0; i < 400; ++i) {
            draw(pace.dt, pace.seconds);
            if (line->hidden.ToBool())
                break;
            std::string text = Text(line->text.Text());
            text = text.substr(0, text.find("  (+"));
            if (shown.empty() || shown.back() != text) {
                shown.push_back(text);
                seconds.push_back(0.0);
            }
            seconds.back() += pace.seconds;
        }
        ASSERT_EQ(shown.size(), 5u) << pace.seconds << " s a frame";
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(shown[i], sent[i]);
            EXPECT_GE(seconds[i], 2.4) << sent[i] << ": long enough to read, " << pace.seconds << " s a frame";
            EXPECT_LE(seconds[i], (i < 4 ? 5.0 : 12.0) + pace.seconds + 0.01) << sent[i] << ", " << pace.seconds << " s a frame";
        }
        EXPECT_GE(seconds[4], 11.9) << "the last stays as a single message does, " << pace.seconds << " s a frame";
    }

    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 9.0f);   // "Game log"
    UiElement* panel = FindElement(Overlay()->root.firstChild, "logpanel");
    UiLabel* lines = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "loglines"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(panel->hidden.ToBool());
    const std::string text = Text(lines->text.Text());
    size_t at = 0;
    for (int i = 4; i >= 0; --i) {
        const size_t found = text.find(sent[i], at);
        EXPECT_NE(found, std::string::npos) << sent[i] << " in the log, newest first:\n" << text;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_NE(text.find("Week 1, Day 1"), std::string::npos) << "dated";
    Click(22.7f, 1.5f);   // "Quests" takes the place of the log
    EXPECT_TRUE(panel->hidden.ToBool());
    Click(22.7f, 1.5f);
    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 9.0f);
    ASSERT_FALSE(panel->hidden.ToBool());
    Click(29.1f, 3.0f + std::min(18.0f, h - 6.0f) - 1.3f);   // its close button
    EXPECT_TRUE(panel->hidden.ToBool());
}

// The preview of a feed or a water change never hides the open quests panel or the log.
TEST_F(GamePagesInGame, CarePreviewsStayClearOfTheOpenPanels) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    UiElement* preview = FindElement(Overlay()->root.firstChild, "preview");
    ASSERT_NE(preview, nullptr);
    auto hover = [&](float x, float y) {
        SysTestPostMotion(renderer.Window(), PixelX(x), PixelY(y));
        SysTestPumpPass();
        Frames(3);
    };
    auto overlaps = [&](const char* name) {
        UiElement* panel = FindElement(Overlay()->root.firstChild, name);
        return panel && !panel->hidden.ToBool() && preview->placed[0] < panel->placed[2] &&
               panel->placed[0] < preview->placed[2] && preview->placed[1] < panel->placed[3] &&
               panel->placed[1] < preview->placed[3];
    };
    Click(22.7f, 1.5f);   // "Quests"
    for (float x : {3.5f, 9.9f}) {   // over "Feed", over "Water"
        hover(x, 1.5f);
        ASSERT_FALSE(preview->hidden.ToBool()) << x;
        EXPECT_FALSE(overlaps("questpanel")) << x;
    }
    Click(22.7f, 1.5f);
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 9.0f);   // "Game log"
    hover(3.5f, 1.5f);
    ASSERT_FALSE(preview->hidden.ToBool());
    EXPECT_FALSE(overlaps("logpanel"));
}

// A new game tells the player what to do first and what the water's figures mean, until the
// quests panel or the log takes its place.
TEST_F(GamePagesInGame, ANewGameShowsTheFirstSteps) {
    UiElement* panel = FindElement(Overlay()->root.firstChild, "firststeps");
    UiLabel* text = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "firsttext"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(panel->hidden.ToBool());
    for (const char* figure : {"pH", "NO&#x2082;", "Feed"})
        EXPECT_NE(Text(text->text.Text()).find(figure), std::string::npos) << figure;
    Click(22.7f, 1.5f);   // "Quests"
    EXPECT_TRUE(panel->hidden.ToBool());
    Click(22.7f, 1.5f);
    EXPECT_FALSE(panel->hidden.ToBool());
}

// The console's log view (F10), as high as its lines reach, never draws over the text of a panel:
// the first steps, the quests and the game log give way while the log reaches above their bottom,
// and come back as soon as the console closes, its log with it.
TEST_F(GamePagesInGame, PanelsGiveWayToTheConsolesLog) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    for (int i = 0; i < 40; ++i)
        LogMessage(1025, String("a line of the log to fill the console's view"));
    const struct {
        const char* panel;
        float x, y;   // the button that opens it (0: open without one)
    } rows[] = {{"firststeps", 0.0f, 0.0f}, {"questpanel", 22.7f, 1.5f}, {"logpanel", -6.2f, -9.0f}};
    for (const auto& row : rows) {
        if (row.x < 0.0f) {
            Click(w - 1.4f, h - 1.1f);   // menu
            Click(w + row.x, h + row.y);
        } else if (row.x > 0.0f) {
            Click(row.x, row.y);
        }
        UiElement* panel = FindElement(Overlay()->root.firstChild, row.panel);
        ASSERT_NE(panel, nullptr) << row.panel;
        ASSERT_FALSE(panel->hidden.ToBool()) << row.panel;
        // The console nearly shown, then nearly gone: the slide's last frames either way.
        g_consoleopen = true;
        VisConsole().position = -0.5f;
        for (int i = 0; i < 3; ++i) {
            Frame();
            EXPECT_GT(VisConsole().logTop, panel->placed[1]) << row.panel << ": the log reaches the panel";
            EXPECT_TRUE(panel->hidden.ToBool()) << row.panel << ", frame " << i << " of the open console";
        }
        g_consoleopen = false;
        Frame();
        EXPECT_EQ(VisConsole().logTop, 0.0f) << row.panel << ": the log goes with the closing key";
        EXPECT_FALSE(panel->hidden.ToBool()) << row.panel << ": back at once, the bar still sliding out";
        EXPECT_GT(VisConsole().position, -6.0f) << row.panel;
    }
}

// The settings page's four on/off buttons: one click flips the profile's setting and the button
// shows the new state at once; the game reads the setting from the profile (the materials' voxel
// shadows here), and a second click turns it back.
TEST_F(GamePagesInGame, SettingsTogglesFlipOnOneClickAndShowTheNewState) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 4.2f);   // "Main menu"
    Click(32.0f, 12.5f);   // "Settings"
    ASSERT_EQ(PageName(game), "/repo/ui/settings.ui");
    UiScriptResource* page = dynamic_cast<UiScriptResource*>(game.uipage.Get());
    ASSERT_NE(page, nullptr);
    const struct {
        const char* key;
        const char* element;
        float y;
    } toggles[] = {{"voxel_shadows", "voxel", 25.5f},
                   {"physdrag_left", "dragleft", 23.3f},
                   {"tumble_invert", "tumble", 21.1f},
                   {"display_bioname", "bioname", 18.9f}};
    auto setting = [&](const char* key) {
        int32_t value = -1;
        JsonValue::GetInt(game.CurrentProfile()->Find(StringView(("settings." + std::string(key)).c_str())), value);
        return value;
    };
    for (const auto& toggle : toggles) {
        const int32_t index = page->root.MemberIndex(StringView(toggle.element));
        ASSERT_GE(index, 0) << toggle.element;
        UiButton* button = dynamic_cast<UiButton*>(page->root.module.Members()[uint32_t(index)]);
        ASSERT_NE(button, nullptr) << toggle.element;
        auto shown = [&]() { return button->selected.ToBool(); };
        const int32_t before = setting(toggle.key);
        ASSERT_TRUE(before == 0 || before == 1) << toggle.key;
        EXPECT_EQ(shown(), before != 0) << toggle.key;
        Click(32.0f, toggle.y);
        EXPECT_EQ(setting(toggle.key), before ? 0 : 1) << toggle.key << ": one click flips it";
        EXPECT_EQ(shown(), before == 0) << toggle.key << ": the button shows it at once";
        UiLabel* state = dynamic_cast<UiLabel*>(FindElement(page->root.firstChild, (std::string(toggle.element) + "state").c_str()));
        ASSERT_NE(state, nullptr) << toggle.element;
        EXPECT_EQ(Text(state->text.Text()), before ? "Off" : "On") << toggle.key << ": in words too";
        if (std::strcmp(toggle.key, "voxel_shadows") == 0) {
            EXPECT_EQ(VisMaterial::VoxelShadows(), before == 0) << "the tank's materials follow";
        }
        Click(32.0f, toggle.y);
        EXPECT_EQ(setting(toggle.key), before) << toggle.key << ": a second click turns it back";
        EXPECT_EQ(shown(), before != 0) << toggle.key;
    }
    Click(32.0f, 8.7f);   // "Back"
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui");
}

// A control's tooltip shows beside the mouse once the mouse has rested over it for the delay of
// "ui:tooltipdelay", and goes as soon as the mouse moves.
TEST_F(GamePagesInGame, TooltipsShowOnceTheMouseRestsOverASpeedButton) {
    const float top = UiHeight() - 1.1f;
    UiScriptResource* overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    const int32_t index = overlay->root.MemberIndex(StringView("tip"));
    ASSERT_GE(index, 0);
    UiLabel* tip = dynamic_cast<UiLabel*>(overlay->root.module.Members()[uint32_t(index)]);
    ASSERT_NE(tip, nullptr);
    auto shown = [&]() { return !tip->hidden.ToBool(); };
    SysTestPostMotion(renderer.Window(), PixelX(35.0f), PixelY(top));   // over "Pause"
    SysTestPumpPass();
    Frames(2);
    EXPECT_FALSE(shown()) << "not while the delay runs";
    const int64_t start = PerfCounter();
    for (int i = 0; i < 300 && game.tooltipstate.ToNumber() != 2.0; ++i) {
        Frame();
        SleepMs(2);
    }
    const double waited = double(PerfCounter() - start) / double(PerfFrequency());
    EXPECT_EQ(game.tooltipstate.ToNumber(), 2.0);
    EXPECT_GE(waited, 0.3) << "the configured delay passes first";
    Frames(2);
    EXPECT_TRUE(shown());
    EXPECT_EQ(Text(tip->text.Text()), Text(game.Translate(StringView("@ui_overlay_speed_pause"))));
    SysTestPostMotion(renderer.Window(), PixelX(37.2f), PixelY(top));   // on to "1x"
    SysTestPumpPass();
    Frames(2);
    EXPECT_FALSE(shown()) << "a move hides it";
}

// No single-line text of the pages runs past its box, in every state a player meets: the tank
// view, the care previews, a fish's info panel, the quests, the editor and the menu pages.
TEST_F(GamePagesInGame, NoSingleLineTextRunsPastItsBox) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    auto expectFits = [&](const char* where) {
        std::vector<std::string> overflows;
        CollectOverflows(Overlay()->root.firstChild, g_uiUnits.unit, overflows);
        if (auto* page = dynamic_cast<UiScriptResource*>(game.uipage.Get()))
            CollectOverflows(page->root.firstChild, g_uiUnits.unit, overflows);
        std::string list;
        for (const std::string& line : overflows)
            list += "\n  " + line;
        EXPECT_TRUE(overflows.empty()) << where << ":" << list;
    };
    auto hover = [&](float x, float y) {
        SysTestPostMotion(renderer.Window(), PixelX(x), PixelY(y));
        SysTestPumpPass();
        Frames(3);
    };
    expectFits("the tank view");
    hover(3.5f, 1.5f);
    expectFits("the preview of a feed");
    hover(9.9f, 1.5f);
    expectFits("the preview of a water change");
    Click(9.9f, 1.5f);   // "Water": what it did, on the message line once any message before it has gone
    for (int i = 0; i < 60 && TextOf(Overlay()->root.firstChild, "message").find("of the water") == std::string::npos; ++i) {
        g_hudrealseconds = 1.0f;
        Frame();
    }
    ASSERT_NE(TextOf(Overlay()->root.firstChild, "message").find("of the water"), std::string::npos);
    expectFits("the message of a water change");
    hover(40.0f, 20.0f);
    // Every item's name beside it and in its info panel, by its common and its biological name.
    GameTankView* tank = renderer.TankOnScreen();
    ASSERT_NE(tank, nullptr);
    for (int32_t bioname = 0; bioname < 2; ++bioname) {
        game.CurrentProfile()->SetIntAt("settings.display_bioname", bioname);
        for (uint32_t i = 0; i < tank->ActorViewCount(); ++i) {
            const std::string item = "item " + std::to_string(i) + (bioname ? " by its biological name" : "");
            game.SetSelectedActor(tank->ActorViewAt(i), false);
            Frames(2);
            expectFits(("the name beside " + item).c_str());
            game.SetSelectedActor(tank->ActorViewAt(i), true);
            Frames(2);
            expectFits(("the info panel of " + item).c_str());
            game.CloseInfoControl();
        }
    }
    Click(22.7f, 1.5f);   // "Quests"
    expectFits("the quests panel");
    Click(22.7f, 1.5f);
    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    expectFits("the editor");
    Click(4.5f, h - 4.0f);   // back to the tank
    Click(w - 1.4f, h - 1.1f);   // menu
    expectFits("the menu");
    Click(w - 6.2f, h - 4.2f);   // "Main menu"
    expectFits("the start page");
    Click(32.0f, 12.5f);   // "Settings"
    expectFits("the settings page");
    Click(32.0f, 8.7f);   // "Back"
    Click(32.0f, 9.7f);   // "Quit"
    expectFits("the quit page");
}

// The stress colours are switched in a fish's info panel and go when the panel closes, so that the
// tank is never left tinted with no switch in sight.
TEST_F(GamePagesInGame, StressColoursGoWithTheInfoPanel) {
    const float w = float(Width()) / g_uiUnits.unit;
    GameActorView* fish = FirstFish();
    ASSERT_NE(fish, nullptr);
    game.SetSelectedActor(fish, true);
    Frames(2);
    Click(w - 8.75f, 12.5f);   // "Stress colours in the tank"
    EXPECT_TRUE(game.analyze_mode.ToBool()) << "one click tints the tank";
    Click(w - 8.75f, 10.4f);   // "Close"
    EXPECT_FALSE(game.analyze_mode.ToBool()) << "closing the panel ends the tint";
    // Closed by the game (a click beside the item, Escape, undo) the same holds.
    game.SetSelectedActor(fish, true);
    Frames(2);
    Click(w - 8.75f, 12.5f);
    ASSERT_TRUE(game.analyze_mode.ToBool());
    game.CloseInfoControl();
    EXPECT_FALSE(game.analyze_mode.ToBool());
}

// The heater's panel says where its thermostat switches: 0.5 degrees under its setting it heats
// again, 0.5 over it stops, so the water may stand a little under the setting while it rests.
TEST_F(GamePagesInGame, TheHeatersPanelSaysWhereItSwitches) {
    const int32_t heater = 1003;   // the new game's heater, 18 to 32 degrees over its dial
    GameActorView* actor = ActorOf(heater);
    ASSERT_NE(actor, nullptr);
    const struct {
        double setpos;
        double active;
        const char* says;
    } rows[] = {
        {0.0, 0.0, "It heats again below 17.5"},                // set to 18: the water is warmer
        {1.0, 1.0, "Heating until the water reaches 32.5"},   // set to 32: it heats
    };
    for (const auto& row : rows) {
        game.inventoryDb.Find(uint32_t(heater))->SetDoubleAt("hardware.user_setpos", row.setpos);
        for (int i = 0; i < 200 && Number(Item(heater)->Find("hardware.sim_active")) != row.active; ++i)
            Frame();
        ASSERT_EQ(Number(Item(heater)->Find("hardware.sim_active")), row.active) << "the thermostat follows the dial";
        game.SetSelectedActor(actor, true);
        Frames(2);
        const std::string text = TextOf(Overlay()->root.firstChild, "infodetail");
        EXPECT_NE(text.find(row.says), std::string::npos) << text;
        if (row.active == 0.0) {
            EXPECT_NE(text.find("the water, 2"), std::string::npos) << text << ": and how warm the water is";
        }
        game.CloseInfoControl();
        Frames(1);
    }
}

// "To the container" is one step of the layout's undo history, as a drag out of the tank is. Undo
// and redo are greyed while a press on them would change nothing: before any step, redo at the
// newest step, undo at the oldest (where the game has nothing before it to bring back).
TEST_F(GamePagesInGame, ToTheContainerIsUndoneAndRedone) {
    const float h = UiHeight();
    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    UiButton* undo = ButtonOf(Page()->root.firstChild, "undo");
    UiButton* redo = ButtonOf(Page()->root.firstChild, "redo");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    EXPECT_TRUE(undo->greyed.ToBool()) << "nothing done yet";
    EXPECT_TRUE(redo->greyed.ToBool()) << "nothing undone yet";
    const int32_t heater = 1003;
    ASSERT_NE(ActorOf(heater), nullptr);
    const uint32_t steps = game.undostack.SlotCount();
    game.SetSelectedActor(ActorOf(heater), false);
    Frames(2);
    Click(18.6f, h - 4.0f);   // "To the container"
    EXPECT_EQ(Location(heater), "container");
    EXPECT_EQ(ActorOf(heater), nullptr);
    EXPECT_EQ(game.undostack.SlotCount(), steps + 1) << "one step";
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(undo->greyed.ToBool()) << "round " << round;
        EXPECT_TRUE(redo->greyed.ToBool()) << "round " << round;
        Click(10.2f, h - 4.0f);   // undo
        ASSERT_TRUE(WaitForTank());
        EXPECT_EQ(Location(heater), "tank") << "round " << round;
        EXPECT_NE(ActorOf(heater), nullptr) << "round " << round;
        Frames(1);
        EXPECT_TRUE(undo->greyed.ToBool()) << "the oldest layout, round " << round;
        EXPECT_FALSE(redo->greyed.ToBool()) << "round " << round;
        Click(9.6f, h - 4.0f);   // undo, greyed (a unit beside the last press, not a double click)
        EXPECT_EQ(Location(heater), "tank") << "round " << round;
        Click(13.0f, h - 4.0f);   // redo
        ASSERT_TRUE(WaitForTank());
        EXPECT_EQ(Location(heater), "container") << "round " << round;
        EXPECT_EQ(ActorOf(heater), nullptr) << "round " << round;
        Frames(1);
    }
    EXPECT_EQ(game.undostack.SlotCount(), steps + 1) << "undo and redo leave the history as it was";
}

// Care items of the editor's container dose the tank instead of going in as items: a click shows
// what a dose would do, a double click or a drag let go over the tank gives it, a drag let go over
// the container gives nothing, and the hint line says which.
TEST_F(GamePagesInGame, CareItemsFromTheContainerDoseTheTank) {
    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    GameSetNumber(game.fforward, 0.0);   // the water holds still between the figures
    const int32_t conditioner = CareItem("conditioner");
    ASSERT_NE(conditioner, 0);
    const double fill = Number(Item(conditioner)->FindMember("fill"));
    const uint32_t actors = renderer.TankOnScreen()->ActorViewCount();
    // The second icon (food, conditioner, fresh water) spans x 4.9 .. 8.9. Each press lands a unit
    // beside the one before it: the platform pairs two presses in one place within half a second
    // into a double click, which on a fast machine would dose where the test means a single press.
    const float iconX = 6.9f, iconY = 3.0f;
    auto hint = [&] { return TextOf(Page()->root.firstChild, "hint"); };
    auto calcium = [&] { return Number(game.currtank.Target()->Find("sim.dyn.TCA")); };

    Click(iconX - 1.0f, iconY);
    EXPECT_NE(hint().find("would take the pH from"), std::string::npos) << hint();
    EXPECT_EQ(Number(Item(conditioner)->FindMember("fill")), fill) << "a preview gives nothing";

    // A double click: the platform's second press within its time, sent as the window's event.
    double before = calcium();
    SysTestPostMotion(renderer.Window(), PixelX(iconX), PixelY(iconY));
    SysTestPostButton(renderer.Window(), 1, true, PixelX(iconX), PixelY(iconY));
    SysTestPumpPass();
    Frame();
    SysTestPostButton(renderer.Window(), 1, false, PixelX(iconX), PixelY(iconY));
    SysTestPumpPass();
    Frames(2);
    WindowEvent twice = {};
    twice.type = kEvent_DoubleClick;
    twice.key = kKey_LeftButton;
    twice.x = PixelX(iconX);
    twice.y = PixelY(iconY);
    renderer.OnEvent(twice);
    Frame();
    SysTestPostButton(renderer.Window(), 1, false, PixelX(iconX), PixelY(iconY));
    SysTestPumpPass();
    Frames(4);
    const double dose = 5.4;   // a millilitre per ten litres of the 54-litre tank
    EXPECT_NEAR(Number(Item(conditioner)->FindMember("fill")), fill - dose, 1e-9);
    EXPECT_GT(calcium(), before) << "the minerals are in the water";
    EXPECT_NE(hint().find("Added 5.4 ml of"), std::string::npos) << hint();
    EXPECT_EQ(Location(conditioner), "container");
    EXPECT_EQ(renderer.TankOnScreen()->ActorViewCount(), actors) << "no item went into the tank";

    // Dragged out of the container and let go over the tank, and over the container.
    for (const float dropY : {20.0f, 3.0f}) {
        const double fillBefore = Number(Item(conditioner)->FindMember("fill"));
        const float pressX = dropY > 6.0f ? iconX + 1.0f : iconX - 1.0f;
        SysTestPostMotion(renderer.Window(), PixelX(pressX), PixelY(iconY));
        SysTestPostButton(renderer.Window(), 1, true, PixelX(pressX), PixelY(iconY));
        SysTestPumpPass();
        Frames(2);
        for (float y = iconY + 0.5f; y <= 20.0f; y += 2.0f) {
            SysTestPostMotion(renderer.Window(), PixelX(iconX + 10.0f), PixelY(y));
            SysTestPumpPass();
            Frame();
        }
        SysTestPostMotion(renderer.Window(), PixelX(iconX + 10.0f), PixelY(dropY));
        SysTestPumpPass();
        Frame();
        SysTestPostButton(renderer.Window(), 1, false, PixelX(iconX + 10.0f), PixelY(dropY));
        SysTestPumpPass();
        Frames(4);
        if (dropY > 6.0f) {
            EXPECT_NEAR(Number(Item(conditioner)->FindMember("fill")), fillBefore - dose, 1e-9) << "let go over the tank";
            EXPECT_NE(hint().find("Added"), std::string::npos) << hint();
        } else {
            EXPECT_EQ(Number(Item(conditioner)->FindMember("fill")), fillBefore) << "let go over the container";
            EXPECT_NE(hint().find("let go of"), std::string::npos) << hint();
        }
        EXPECT_EQ(Location(conditioner), "container");
        EXPECT_EQ(renderer.TankOnScreen()->ActorViewCount(), actors) << "no item went into the tank";
    }

    // The note stays twelve seconds of real time, however few frames they hold.
    for (int i = 0; i < 9; ++i) {
        g_hudrealseconds = 1.0f;
        Frame();
    }
    EXPECT_NE(hint().find("let go of"), std::string::npos) << "nine seconds: " << hint();
    for (int i = 0; i < 4; ++i) {
        g_hudrealseconds = 1.0f;
        Frame();
    }
    EXPECT_EQ(hint(), Text(game.Translate(StringView("@ui_editor_hint")))) << "thirteen seconds";
}

// Every double click on a care item of the container gives one dose, however slow the frames: the
// clicks that arrive between two frames (a frame a second) are taken one after the other, so two
// double clicks dose twice and one once.
TEST_F(GamePagesInGame, EachDoubleClickOnACareItemDosesOnceHoweverSlowTheFrames) {
    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    GameSetNumber(game.fforward, 0.0);
    const int32_t conditioner = CareItem("conditioner");
    ASSERT_NE(conditioner, 0);
    const double dose = 5.4;   // a millilitre per ten litres of the 54-litre tank
    const float iconX = 6.9f, iconY = 3.0f;   // the second icon
    SysTestPostMotion(renderer.Window(), PixelX(iconX), PixelY(iconY));
    SysTestPumpPass();
    Frames(2);
    for (const int doubleClicks : {1, 2, 3}) {
        const double fill = Number(Item(conditioner)->FindMember("fill"));
        // The window's events of the clicks, as the platform delivers them between two frames: a
        // press, its release, the press the platform pairs with it into a double click, its release.
        for (int i = 0; i < doubleClicks; ++i)
            for (const int32_t type : {kEvent_ButtonDown, kEvent_ButtonUp, kEvent_DoubleClick, kEvent_ButtonUp}) {
                WindowEvent event = {};
                event.type = type;
                event.key = kKey_LeftButton;
                event.x = float(PixelX(iconX));
                event.y = float(PixelY(iconY));
                renderer.OnEvent(event);
            }
        Frames(4 * doubleClicks + 4);
        EXPECT_NEAR(Number(Item(conditioner)->FindMember("fill")), fill - doubleClicks * dose, 1e-9)
            << doubleClicks << " double clicks within one frame";
        EXPECT_NE(TextOf(Page()->root.firstChild, "hint").find("Added 5.4 ml of"), std::string::npos) << doubleClicks;
    }
    EXPECT_EQ(Location(conditioner), "container");
}

// A tooltip keeps clear of what it would hide: that of a container item in the editor stands above
// the hint line (which says what a care item would do or did), that of the menu button beside the
// open menu.
TEST_F(GamePagesInGame, TooltipsKeepClearOfTheHintLineAndTheOpenMenu) {
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    Click(w - 1.4f, h - 1.1f);   // the menu opens; the mouse rests on its button
    UiElement* menu = FindElement(Overlay()->root.firstChild, "menupanel");
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->hidden.ToBool());
    UiLabel* tip = RestForTooltip(w - 1.4f, h - 1.1f);
    ASSERT_NE(tip, nullptr) << "the menu button's tooltip";
    EXPECT_FALSE(Overlap(tip, menu)) << "the menu button's tooltip over the open menu";
    Click(w - 1.4f, h - 1.1f);   // closed again
    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    UiElement* hint = FindElement(Page()->root.firstChild, "hint");
    ASSERT_NE(hint, nullptr);
    for (const float y : {2.4f, 3.5f, 4.6f}) {   // low, in the middle and high on the second item
        tip = RestForTooltip(6.9f, y);
        ASSERT_NE(tip, nullptr) << "the tooltip of the item under y " << y;
        EXPECT_NE(Text(tip->text.Text()), "") << y;
        EXPECT_FALSE(Overlap(tip, hint)) << "the item's tooltip over the hint line from y " << y;
    }
}

// ---- A save that fails, told to the player, and the quit page's box ----

// The pages at the smallest window the game is made for, 800 x 450, in a game.
class GamePagesAtSmallestSize : public GamePagesInGame {
protected:
    int Width() const override { return 800; }
    int Height() const override { return 450; }
};

// How a multiline label's text lies in its box as the UI breaks it into lines (at the label's size
// and width): its lines, the widest word against the width and the lines' height against the height.
struct TextBlockFit {
    uint32_t lines = 0;
    float widestWord = 0, width = 0;   // pixels
    float tall = 0, height = 0;        // pixels
};

TextBlockFit FitOf(const UiLabel& label) {
    TextBlockFit fit;
    const UiFontmap* font = label.style.Font();
    if (!font)
        return fit;
    const String& text = label.text.Text();
    std::vector<char> scratch(text.CStr(), text.CStr() + text.Length());
    scratch.push_back(0);
    UiTextLayout layout;
    layout.Tokenize(scratch.data());
    const float size = label.style.size;
    layout.MeasureWords(size, font);
    fit.width = (label.placed[2] - label.placed[0]) * g_uiUnits.unit;
    fit.height = (label.placed[3] - label.placed[1]) * g_uiUnits.unit;
    layout.BreakLines(fit.width, 0.2f * size);
    fit.lines = layout.lineCount;
    for (uint32_t i = 0; i < layout.wordCount; ++i)
        fit.widestWord = std::max(fit.widestWord, layout.words[i].width);
    // As the label places its lines from the top: the first one's ascent, a line height for each
    // further one, the last one's descent.
    fit.tall = (font->GetAscent() - font->GetDescent() + float(fit.lines - 1) * font->GetLineHeight()) * size;
    return fit;
}

// Every cause a save can fail for, with the longest file name the save writes, is told on the
// message line in words that fit it at the smallest window, even with more messages waiting behind
// it: the cause and the file, and that the game log has the rest. The game log's panel holds the
// whole text, its folder too, each word inside the panel and its lines above the panel's bottom.
TEST_F(GamePagesAtSmallestSize, ASaveFailureIsToldInWordsThatFitTheMessageLineAndWholeInTheLog) {
    UiLabel* line = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "message"));
    UiLabel* lines = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "loglines"));
    ASSERT_TRUE(line && lines);
    struct Cause {
        GameSaveFault fault;
        HostFileFault cause;
        const char* file;
        bool counts;
    };
    const Cause causes[] = {
        {GameSaveFault::kRefused, HostFileFault::kDenied, "histories.json.tmp", false},
        {GameSaveFault::kRefused, HostFileFault::kFolderDenied, "histories.json.tmp", false},
        {GameSaveFault::kRefused, HostFileFault::kHeld, "histories.json.tmp", false},
        {GameSaveFault::kRefused, HostFileFault::kFolder, "histories.json.tmp", false},
        {GameSaveFault::kRefused, HostFileFault::kMissing, "histories.json.tmp", false},
        {GameSaveFault::kRefused, HostFileFault::kOther, "histories.json.tmp", false},
        {GameSaveFault::kDiskFull, HostFileFault::kNone, "histories.json.tmp", false},
        {GameSaveFault::kNotKept, HostFileFault::kNone, "histories.json.tmp", false},
        {GameSaveFault::kHeld, HostFileFault::kNone, "histories.json", false},
        {GameSaveFault::kHeld, HostFileFault::kNone, "histories.json", true},
        {GameSaveFault::kEarlierWaits, HostFileFault::kNone, "histories.json", false},
        {GameSaveFault::kUnreadable, HostFileFault::kHeld, "histories.json.tmp", false},
        {GameSaveFault::kUnreadable, HostFileFault::kDenied, "histories.json.tmp", false},
        {GameSaveFault::kUnreadable, HostFileFault::kFolderDenied, "histories.json.tmp", false},
        {GameSaveFault::kUnreadable, HostFileFault::kFolder, "histories.json.tmp", false},
        {GameSaveFault::kUnreadable, HostFileFault::kReadError, "histories.json.tmp", false},
        {GameSaveFault::kUnreadable, HostFileFault::kOther, "histories.json.tmp", false},
        {GameSaveFault::kNoFileSystem, HostFileFault::kNone, "histories.json", false},
    };
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    for (const Cause& c : causes) {
        GameSaveFailure failure;
        failure.fault = c.fault;
        failure.path = game.SlotFolder();
        failure.path.AppendCString(c.file);
        failure.cause.fault = c.cause;
        std::snprintf(failure.cause.text, sizeof failure.cause.text, "%s", "Read-only file system");
        const std::string whole = Text(game.SaveFailureText(failure, c.counts));
        const std::string told = Text(game.SaveFailureLine(failure, c.counts));
        SCOPED_TRACE(told);
        EXPECT_NE(told.find(c.fault == GameSaveFault::kNoFileSystem ? "no folder" : c.file), std::string::npos);
        EXPECT_NE(told.find("See the Game log."), std::string::npos);

        for (int i = 0; i < 3; ++i)   // whatever message stands goes
            DrawHudFrame(13.0f);
        ASSERT_TRUE(line->hidden.ToBool());
        game.saveFailure = failure;
        game.saveCounts = c.counts;
        game.toldSaveFailure = GameSaveFailure();
        game.TellSaveFailure();
        game.gameLog.AddEntry(String("Experience points gained: 10"));   // waiting behind it
        game.gameLog.AddEntry(String("You advanced to level 2"));
        DrawHudFrame(0.1f);
        ASSERT_FALSE(line->hidden.ToBool());
        EXPECT_EQ(Text(line->text.Text()), told + "  (+2)");
        EXPECT_LE(TextEnd(line), line->placed[2]) << "the line ends at " << line->placed[2] << " units";
        EXPECT_LE(line->placed[2], w);

        // The log: dated, the whole text under the two lines that followed it.
        const JsonValue* log = game.CurrentProfile()->Find("log");
        ASSERT_TRUE(log && log->ElementCount() >= 3);
        String entry;
        ASSERT_TRUE(JsonValue::ToString(log->GetElement(2), entry));
        EXPECT_EQ(Text(entry).find("Week 1, Day 1"), 0u) << Text(entry);
        EXPECT_EQ(Text(entry).substr(Text(entry).size() - whole.size()), whole);
    }

    // The panel, opened from the menu: the newest failure whole, and the older lines as many as the
    // panel holds.
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 9.0f);   // "Game log"
    ASSERT_FALSE(FindElement(Overlay()->root.firstChild, "logpanel")->hidden.ToBool());
    const std::string shown = Text(lines->text.Text());
    EXPECT_NE(shown.find(Text(game.SaveFailureText(game.saveFailure, false))), std::string::npos) << shown;
    const TextBlockFit fit = FitOf(*lines);
    EXPECT_GT(fit.lines, 6u) << "the lines wrap";
    EXPECT_LE(fit.widestWord, fit.width) << "each word inside the panel, the folder's path too";
    EXPECT_LE(fit.tall, fit.height) << fit.lines << " lines: above the panel's bottom\n" << shown;
}

// An autosave that fails while the start page is up is told on the message line once the player is
// back at the tank, however long they stayed on the start page, and its whole text stands in the
// game log; the autosaves that fail for the same cause after it tell nothing more.
TEST_F(GamePagesInGame, ASaveFailureToldOverTheStartPageIsShownBackAtTheTank) {
    UiLabel* line = dynamic_cast<UiLabel*>(FindElement(Overlay()->root.firstChild, "message"));
    ASSERT_NE(line, nullptr);
    for (int i = 0; i < 20; ++i)   // whatever the new game sent goes first
        DrawHudFrame(13.0f);
    ASSERT_TRUE(line->hidden.ToBool());
    // A folder where the save writes the new profiles file: every save fails.
    const std::string slot = root + "/saves/" + std::to_string(int(game.activeprofileslot.ToNumber())) + "/";
    ASSERT_TRUE(std::filesystem::is_directory(slot)) << slot;
    std::filesystem::create_directories(slot + "profiles.json.tmp");
    const uint32_t entries = game.CurrentProfile()->Find("log")->ElementCount();

    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    Click(w - 1.4f, h - 1.1f);   // menu
    Click(w - 6.2f, h - 4.2f);   // "Main menu": leaving play saves
    ASSERT_EQ(PageName(game), "/repo/ui/start.ui");
    const JsonValue* log = game.CurrentProfile()->Find("log");
    ASSERT_EQ(log->ElementCount(), entries + 1) << "the failure in the game log";
    String entry;
    ASSERT_TRUE(JsonValue::ToString(log->GetElement(0), entry));
    EXPECT_NE(Text(entry).find("The game could not be saved: "), std::string::npos) << Text(entry);
    EXPECT_NE(Text(entry).find("profiles.json"), std::string::npos) << Text(entry);
    for (int i = 0; i < 4; ++i) {   // a minute on the start page, its autosaves failing alike
        DrawHudFrame(13.0f);
        game.Autosave();
    }
    EXPECT_EQ(log->ElementCount(), entries + 1) << "told once";

    Click(32.0f, 15.3f);   // "Continue"
    ASSERT_EQ(PageName(game), "/repo/ui/tank.ui");
    DrawHudFrame(0.1f);
    ASSERT_FALSE(line->hidden.ToBool()) << "told at the tank";
    const std::string told = Text(line->text.Text());
    EXPECT_EQ(told.rfind("Not saved: ", 0), 0u) << told;
    EXPECT_NE(told.find("profiles.json"), std::string::npos) << told;
    EXPECT_NE(told.find("See the Game log."), std::string::npos) << told;
    EXPECT_LE(TextEnd(line), line->placed[2]) << told;
    // The click's frames at the tank took at most a second each of the wall's time.
    game.Autosave();
    DrawHudFrame(6.0f);
    EXPECT_FALSE(line->hidden.ToBool()) << "it stands its seconds at the tank, as any message";
    DrawHudFrame(13.0f);
    EXPECT_TRUE(line->hidden.ToBool()) << "and goes after them";
    game.Autosave();
    DrawHudFrame(0.1f);
    EXPECT_TRUE(line->hidden.ToBool()) << "not told again";
    EXPECT_EQ(log->ElementCount(), entries + 1);
    std::filesystem::remove(slot + "profiles.json.tmp");
}

// The quit page's "Quit" saves first; when that save fails the box asks. "Back to the game" returns
// to where the player was before the quit page (the tank, the editor or the start page), never to the
// quit page; "Quit without saving" ends the game, which then saves nothing.
TEST_F(GamePagesInGame, BothAnswersOfTheQuitBoxLandWhereTheyShould) {
    GameHeadlessPlatform platform;
    struct InUse {
        Game& game;
        ~InUse() { game.platform = nullptr; }
    } inUse{game};
    game.platform = &platform;
    const std::string slot = root + "/saves/" + std::to_string(int(game.activeprofileslot.ToNumber())) + "/";
    std::filesystem::create_directories(slot + "profiles.json.tmp");
    const float w = float(Width()) / g_uiUnits.unit, h = UiHeight();
    uint32_t asked = 0;
    auto quitFromTheMenu = [&]() {
        Click(w - 1.4f, h - 1.1f);   // menu
        Click(w - 6.2f, h - 6.6f);   // "Quit"
        ASSERT_EQ(PageName(game), "/repo/ui/quit.ui");
        Click(27.0f, 15.1f);         // the quit page's "Quit"
        ASSERT_EQ(platform.Questions().Count(), ++asked);
        EXPECT_EQ(Text(platform.Answers()[platform.Answers().Count() - 1]), "Back to the game");
    };
    quitFromTheMenu();
    EXPECT_FALSE(platform.QuitRequested());
    EXPECT_EQ(PageName(game), "/repo/ui/tank.ui") << "back to the game";
    EXPECT_FALSE(game.ispaused.ToBool()) << "the game runs again";

    Click(16.3f, 1.5f);   // "Edit"
    ASSERT_EQ(PageName(game), "/repo/ui/editor.ui");
    quitFromTheMenu();
    EXPECT_EQ(PageName(game), "/repo/ui/editor.ui") << "back to the editor";
    Click(4.5f, h - 4.0f);   // "Tank"

    Click(w - 1.4f, h - 1.1f);
    Click(w - 6.2f, h - 4.2f);   // "Main menu"
    Click(32.0f, 9.7f);          // the start page's "Quit"
    ASSERT_EQ(PageName(game), "/repo/ui/quit.ui");
    Click(27.0f, 15.1f);
    ASSERT_EQ(platform.Questions().Count(), ++asked);
    EXPECT_EQ(PageName(game), "/repo/ui/start.ui") << "back to the start page it came from";

    platform.answerYes = true;   // "Quit without saving"
    Click(32.0f, 9.7f);
    Click(27.0f, 15.1f);
    ASSERT_EQ(platform.Questions().Count(), ++asked);
    EXPECT_TRUE(platform.QuitRequested());
    EXPECT_TRUE(game.quitWithoutSaving);
}

// Golden pictures of the pages over a black window (the HUD alone, no tank drawn beneath), at the
// default window size and at the smallest one the pages are made for. The menu pages are drawn
// before the slot holds a game, the tank view, its panels and the editor after a new game; the
// editor's thumbnails are a fixture image, so that the pictures follow the pages only.
struct PictureSize {
    int width, height;
};

class GamePagePictures : public GamePages, public ::testing::WithParamInterface<PictureSize> {
protected:
    int Width() const override { return GetParam().width; }
    int Height() const override { return GetParam().height; }

    // The frame of the HUD alone, reduced four times (the mean of each 4 x 4 block) to keep the
    // golden images small, compared with code/tests/pages/golden/<name>-<width>x<height>.ppm.
    void ExpectPicture(const char* name) {
        GameSetNumber(game.dt, 0.0);
        for (int i = 0; i < 4; ++i) {
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            renderer.Device()->ClearColor(0, black);
            UiCanvas* canvas = GameHud::Canvas();
            canvas->SetViewport(game.windowWidth, game.windowHeight);
            DrawHud();
        }
        const int w = Width(), h = Height(), r = 4;
        const std::vector<uint8_t> rgb = golden::ReadBackRgb(w, h);
        std::vector<uint8_t> reduced(size_t(w / r) * size_t(h / r) * 3);
        for (int y = 0; y < h / r; ++y)
            for (int x = 0; x < w / r; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int dy = 0; dy < r; ++dy)
                        for (int dx = 0; dx < r; ++dx)
                            sum += rgb[(size_t(y * r + dy) * size_t(w) + size_t(x * r + dx)) * 3 + size_t(c)];
                    reduced[(size_t(y) * size_t(w / r) + size_t(x)) * 3 + size_t(c)] = uint8_t((sum + r * r / 2) / (r * r));
                }
        const std::string path = std::string(AQUASIM_SOURCE_DIR) + "/code/tests/pages/golden/" + name + "-" +
                                 std::to_string(w) + "x" + std::to_string(h) + ".ppm";
        if (const char* full = std::getenv("AQUASIM_PAGE_PICTURES"))   // full-size pictures to look at
            golden::WritePpm((std::string(full) + "/" + name + "-" + std::to_string(w) + "x" + std::to_string(h) + ".ppm").c_str(), rgb, w, h);
        golden::ExpectMatchesGolden(path.c_str(), reduced, w / r, h / r);
    }
    void ShowPage(const char* path) {
        game.uipage.SetPath(String(path), 3);
        game.uipage.Get()->Load();
    }
};

TEST_P(GamePagePictures, EveryPage) {
    ShowPage("/repo/ui/start.ui");
    ExpectPicture("start");
    ShowPage("/repo/ui/newgame.ui");
    ExpectPicture("newgame");
    ShowPage("/repo/ui/quit.ui");
    ExpectPicture("quit");

    // A game with its tank, the clock held at the start of the first day.
    game.CreateNewGame(StringView("Player"), StringView("easy"));
    GameSetNumber(game.fforward, 0.0);
    ShowPage("/repo/ui/tank.ui");
    ASSERT_TRUE(WaitForTank());
    GameSetNumber(game.fforward, 1.0);
    for (int i = 0; i < 3; ++i)   // the water's figures of a few steps
        game.Update(0.05);
    ShowPage("/repo/ui/settings.ui");
    ExpectPicture("settings");
    ShowPage("/repo/ui/newgame.ui");   // says in its panel that a new game replaces this one
    ExpectPicture("newgame-kept");
    ShowPage("/repo/ui/tank.ui");
    DomString message{String("Quest accepted: Settling in")};
    DomValue* arguments[] = {&message};
    renderer.CallOverlayFunction(StringView("OnIncomingMessage"), arguments, 1);
    ExpectPicture("tank");

    // The info panel of a fish, the quests and the menu open, then the weekly summary.
    GameActorView* fish = FirstFish();
    ASSERT_NE(fish, nullptr);
    game.SetSelectedActor(fish, true);
    ExpectPicture("tank-info");
    game.CloseInfoControl();
    // The figures the weekly process writes at the end of a week.
    JsonValue summary;
    const char* figures = "{\"week\": 1, \"kWh\": 2.016, \"energy_price\": 0.35, \"energy_cost\": 0.71, "
                          "\"balance\": 249.29, \"xp\": 50, \"level\": 1}";
    ASSERT_TRUE(summary.Parse(SharedRef(new MemoryStream(const_cast<char*>(figures), uint32_t(std::strlen(figures)), false))));
    *game.CurrentProfile()->GetOrAddObject("weeklysummary") = summary;
    GameSetBool(game.weeklypending, true);
    ExpectPicture("tank-weekly");
    GameSetBool(game.weeklypending, false);

    // The editor with fixture thumbnails for the container's items.
    SharedRef fs = GetCurrentFsSystem();
    fs.As<FsSystem>()->Mount(String("test"), SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/code/tests/ui/data/page"))), String());
    SharedRef texture = FindOrCreateResource("GrTextureResource", String("/test/checker.bmp"), 3);
    ASSERT_TRUE(texture);
    texture.As<Resource>()->Load();
    ASSERT_TRUE(g_resourceTexture);
    SharedRef image = g_resourceTexture(*texture.As<Resource>());
    for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
        String pid;
        JsonValue::ToString(game.inventoryDb.ItemAt(int32_t(i))->FindMember("pid"), pid);
        g_prototypeDb.StoreThumbnail(WorkerThumbnail{pid, image});
    }
    ShowPage("/repo/ui/editor.ui");
    ExpectPicture("editor");
}

INSTANTIATE_TEST_SUITE_P(Sizes, GamePagePictures, ::testing::Values(PictureSize{1280, 720}, PictureSize{1024, 600}),
                         [](const ::testing::TestParamInfo<PictureSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
