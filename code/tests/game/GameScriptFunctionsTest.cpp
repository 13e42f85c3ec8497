// The smaller built-ins: game.ini constants, drawing through the user interface, lookups, pinned
// actors, species names and full screen.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "GameItemSupport.h"
#include "core/TxInifileResource.h"
#include "game/GameHeadlessPlatform.h"
#include "game/GameUi.h"

using namespace gametest;

namespace {

// Numbers joined by commas (each formatted on its own: the formatter reuses its buffer).
std::string Joined(std::initializer_list<float> values, const char* separator = ",") {
    std::string text;
    // No separator goes in front of the first number, so {1, 0.5} becomes "1,0.5" and an empty
    // list gives an empty string.
    for (float v : values)
        text += (text.empty() ? "" : separator) + std::string(FormatFloat(v));
    return text;
}

std::string ColorText(const GameUiColor& c) { return Joined({c.r, c.g, c.b, c.a}); }

// A user interface that records each call; its colours are database items {r, g, b, a} and its
// labels the text "label".
class RecordingUi final : public GameUi {
public:
    // Builds a value that scripts can take apart, as the Config test does with ".r" to ".a", and
    // that ReadColor turns back into the same four channels when it is passed to a drawing call.
    DomValue* NewColor(DomContext& context, const GameUiColor& c) override {
        JsonValue json;
        json.SetObject();
        json.SetDoubleAt("r", c.r);
        json.SetDoubleAt("g", c.g);
        json.SetDoubleAt("b", c.b);
        json.SetDoubleAt("a", c.a);
        return context.NewDbItem(json);
    }
    // Needs a readable JSON value with an "r" member. The other channels fall back to 0 when
    // absent, so {r: 1} reads as 1,0,0,0. On false, c is left as the caller had it.
    bool ReadColor(DomValue* value, GameUiColor& c) override {
        const JsonValue* json = GameArgumentJson(value);
        if (!json || !json->FindMember("r"))
            return false;
        c = {float(JsonValue::GetDoubleOr(json->FindMember("r"), 0)), float(JsonValue::GetDoubleOr(json->FindMember("g"), 0)),
             float(JsonValue::GetDoubleOr(json->FindMember("b"), 0)), float(JsonValue::GetDoubleOr(json->FindMember("a"), 0))};
        return true;
    }
    // Reading the layer is not logged, so the expected logs show layer changes but not the queries
    // that come before them.
    int32_t GetLayer() override { return layer; }
    void SetLayer(int32_t l) override {
        layer = l;
        log.push_back("SetLayer " + std::to_string(l));
    }
    void FillRectGradient(const GameUiRect& r, const GameUiColor& top, const GameUiColor& bottom) override {
        log.push_back("Fill " + Rect(r) + " " + ColorText(top) + " " + ColorText(bottom));
    }
    void DrawLine(float x0, float y0, float x1, float y1, const GameUiColor& c, bool arrow) override {
        // The two end points are borrowed into a rectangle purely to reuse its formatting:
        // "1,2-3,4" here means from and to, not a box.
        log.push_back("Line " + Rect({x0, y0, x1, y1}) + " " + ColorText(c) + (arrow ? " arrow" : ""));
    }
    void DrawRectOutline(const GameUiRect& r, const GameUiColor& c) override {
        log.push_back("Outline " + Rect(r) + " " + ColorText(c));
    }
    void DrawText(const GameUiRect& r, const String& text, int32_t align) override {
        log.push_back("Text " + Rect(r) + " " + std::string(text.Data(), text.Length()) + " " + std::to_string(align));
    }
    // Accepts a value by its text. A refusal leaves no trace in the log, so a script passing 7 as
    // the style must produce neither "PushStyle" nor "PopStyle".
    bool PushLabelStyle(DomValue* value) override {
        const bool label = value->ToString().EqualsCString("label");
        if (label)
            log.push_back("PushStyle");
        return label;
    }
    void PopStyle() override { log.push_back("PopStyle"); }

    // Writes two corners, not a corner and a size: a box at 1,2 that is 10 wide and 20 high shows
    // up as "1,2-11,22".
    static std::string Rect(const GameUiRect& r) {
        return Joined({r.x0, r.y0}) + "-" + Joined({r.x1, r.y1});
    }

    // The starting layer, to which the built-ins' offsets are added: "SetLayer 14" in a log means
    // an offset of 4, and a later "SetLayer 10" means the layer was put back.
    int32_t layer = 10;
    CallLog log;
};

// Points the global user interface at its own recorder for the length of a test, and on the way
// out undoes what the tests here change in the game: the configuration, the mode list and the
// full-screen flag. A test that changes other game state must restore it itself.
struct FunctionsFixture : ItemFixture {
    fstest::BoundRepo repo;
    RecordingUi ui;
    FunctionsFixture() { g_gameUi = &ui; }
    ~FunctionsFixture() {
        // Runs before the member ui is destroyed, so the global is not left pointing at a dead
        // object.
        g_gameUi = nullptr;
        game.configuration.Reset();
        game.modelist.Clear();
        GameSetBool(game.isfullscreen, false);
    }
    // The text goes to the host folder first, because the resource is then loaded through the
    // mounted "/repo" path that leads to the same file. Tests that need the unloaded state must
    // check it before calling this.
    void Config(const std::string& ini) {
        fstest::WriteHostText(repo.Host("config/game.ini"), ini);
        game.configuration = TxInifileResource::FindOrCreate("/repo/config/game.ini", 3);
        game.configuration.As<Resource>()->Load();
    }
};

// The entries differ in how many numbers they hold, which is what the colour and index cases
// depend on: three numbers lack an alpha, one is too few for a colour, and "word" holds no number.
const char* const kIni =
    "[ui]\nthree = 1, 0.5, 0\nfour = 1, 0.5, 0, 0.25\none = 0.3\npair = 3, 4\ntenth = 1.1\nword = deep blue\n";

}  // namespace

TEST(GameScriptFunctions, Config) {
    FunctionsFixture f;
    // Has to precede Config: without a loaded file the answer is nil, while a missing key in a
    // loaded file gives an empty text, as a case below expects.
    EXPECT_EQ(f.Run("return game.ConfigString(\"ui:word\")"), "<nil>") << "game.ini not loaded";
    f.Config(kIni);
    struct Case {
        const char* script;
        const char* result;
    };
    // A call without a key answers nil, a missing key 0 or an empty text. The index counts from 0
    // and drops its fraction: 2.9 on "1, 0.5, 0, 0.25" picks element 2, which is 0, and not the
    // 0.25 at 3. An index past the end, such as 2 on "3, 4", gives 0.
    const std::vector<Case> cases = {
        {"return game.ConfigColor()", "<nil>"},
        {"return game.ConfigNumber(\"ui:pair\")", "3"},
        {"return game.ConfigNumber(\"ui:pair\", 1)", "4"},
        {"return game.ConfigNumber(\"ui:pair\", 2)", "0"},
        {"return game.ConfigNumber(\"ui:four\", 3)", "0.25"},
        {"return game.ConfigNumber(\"ui:four\", 2.9)", "0"},
        {"return game.ConfigNumber(\"ui:none\")", "0"},
        {"return game.ConfigNumber(\"ui:word\")", "0"},
        {"return game.ConfigNumber(\"ui:tenth\") = 1.1", "false"},   // single precision on the way
        {"return game.ConfigString(\"ui:word\")", "deep blue"},
        {"return game.ConfigString(\"ui:none\")", ""},
        {"return game.ConfigString()", "<nil>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.Run(c.script), c.result) << c.script;
    struct ColorCase {
        const char* key;
        const char* rgba[4];
    };
    // Three numbers get an alpha of 1. A single number is not spread over the channels: "ui:one"
    // gives the same opaque white as a missing key.
    const std::vector<ColorCase> colors = {
        {"ui:three", {"1", "0.5", "0", "1"}}, {"ui:four", {"1", "0.5", "0", "0.25"}},
        {"ui:one", {"1", "1", "1", "1"}},     {"ui:none", {"1", "1", "1", "1"}},
    };
    // Reads one channel per script, since Run answers a single text. For i = 0 and "ui:three" the
    // script is: return game.ConfigColor("ui:three").r
    for (const ColorCase& c : colors)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.Run(std::string("return game.ConfigColor(\"") + c.key + "\")." + "rgba"[i]), c.rgba[i])
                << c.key << " " << "rgba"[i];
    // The configuration stays loaded, so the nil below can come from the missing user interface
    // alone.
    g_gameUi = nullptr;
    EXPECT_EQ(f.Run("return game.ConfigColor(\"ui:three\")"), "<nil>") << "no colour before the UI registers";
}

TEST(GameScriptFunctions, Drawing) {
    FunctionsFixture f;
    // The arguments are x, y, width, height and colour. The plain number 0.5 is no colour item,
    // and it is expected to fill all four channels. With no layer argument the box is drawn 4
    // layers up, at 10 + 4 = 14.
    f.Run("game.DoBox(1, 2, 10, 20, 0.5)");
    f.Run("game.DoRect(1, 2, 10, 20, 1, 2)");
    // Here 3, 4 is the end point and not a size. The last argument is a layer offset, and a
    // negative one draws below the current layer: 10 - 1 = 9.
    f.Run("game.DoLine(1, 2, 3, 4, 0.25, -1)");
    f.Run("game.DoText(\"label\", 1, 2, 10, 20, \"hi\")");
    f.Run("game.DoText(7, 1, 2, 10, 20, \"ho\", 5)");
    f.Run("game.DoBox(1, 2, 10, 20)");          // too few: nothing
    f.Run("game.DoText(7, 1, 2, 10, 20)");
    // The order matters as much as the entries: the layer is restored after each drawing, and a
    // label style encloses the whole layer change. Text goes to 10 + 51 = 61 and takes alignment
    // 27 unless the script passes its own, like the 5 here. The two short calls at the end add
    // nothing.
    EXPECT_EQ(f.ui.log, (std::vector<std::string>{
                            "SetLayer 14", "Fill 1,2-11,22 0.5,0.5,0.5,0.5 0.5,0.5,0.5,0.5", "SetLayer 10",
                            "SetLayer 12", "Outline 1,2-11,22 1,1,1,1", "SetLayer 10",
                            "SetLayer 9", "Line 1,2-3,4 0.25,0.25,0.25,0.25", "SetLayer 10",
                            "PushStyle", "SetLayer 61", "Text 1,2-11,22 hi 27", "SetLayer 10", "PopStyle",
                            "SetLayer 61", "Text 1,2-11,22 ho 5", "SetLayer 10",
                        }));
    f.Config(kIni);
    // Emptied so that index 1 below is the fill, coming right after its "SetLayer". The colour
    // makes a round trip through NewColor and ReadColor.
    f.ui.log.clear();
    f.Run("game.DoBox(0, 0, 1, 1, game.ConfigColor(\"ui:four\"))");
    EXPECT_EQ(f.ui.log[1], "Fill 0,0-1,1 1,0.5,0,0.25 1,0.5,0,0.25");
    g_gameUi = nullptr;
    EXPECT_EQ(f.Run("return game.DoBox(1, 2, 10, 20, 0.5)"), "<nil>") << "nothing is drawn before the UI";
}

TEST(GameScriptFunctions, Lookups) {
    FunctionsFixture f;
    // The id loses its fraction, so 13.7 finds item 13. This must run before the next script,
    // which overwrites the "rock" read here.
    EXPECT_EQ(f.Run("var i := game.FindInventoryItem(13.7)\nreturn i.pid"), "rock");
    EXPECT_EQ(f.Run("var i := game.FindInventoryItem(13)\ni.pid := \"fern\"\nreturn 1"), "1");
    EXPECT_EQ(f.Json(f.Item(13).Find("pid")), "fern") << "a reference into the live inventory";
    EXPECT_EQ(f.Run("return game.FindInventoryItem(99)"), "<nil>");
    EXPECT_EQ(f.Run("return game.FindTank(2).items"), "[ 20 ]");
    EXPECT_EQ(f.Run("return game.FindTank(3)"), "<nil>");
    EXPECT_EQ(f.Run("return game.FindPrototypeItem(\"lamp\").category"), "hardware");
    EXPECT_EQ(f.Run("return domainof game.FindPrototypeItem(\"lamp\")"), "DOM_DB_ITEM");
    EXPECT_EQ(f.Run("return game.FindPrototypeItem(\"none\")"), "<nil>");
    EXPECT_EQ(f.Run("return game.FindPrototypeIndex(\"fern\")"), "2");
    EXPECT_EQ(f.Run("return game.FindPrototypeIndex(\"none\")"), "<nil>");
    EXPECT_EQ(f.Run("return game.FindInventoryItem()"), "<nil>");

    // Both files must exist before LoadProcs runs. The second one breaks off inside its parameter
    // list, so it cannot compile, and quest 5 names no file; the three quests thus cover loaded,
    // failed and absent.
    fstest::WriteHostText(f.repo.Host("quests/q3.proc"), "def OnAccept()\nend\n");
    fstest::WriteHostText(f.repo.Host("quests/q4.proc"), "def broken(\n");
    g_questDb.SetDocument(JsonOf("[{id: 3, proc: \"/repo/quests/q3.proc\"}, {id: 4, proc: \"/repo/quests/q4.proc\"}, {id: 5}]"));
    g_questDb.LoadProcs();
    EXPECT_EQ(f.Run("return game.FindQuestProc(3)"), "/repo/quests/q3.proc");
    EXPECT_EQ(f.Run("return game.FindQuestProc(4)"), "<nil>") << "not loaded successfully";
    EXPECT_EQ(f.Run("return game.FindQuestProc(5)"), "<nil>") << "no proc";
}

TEST(GameScriptFunctions, FixatedActors) {
    FunctionsFixture f;
    ItemActor* rock = static_cast<ItemActor*>(f.View()->FindActor(12));
    // The state is set by hand and no simulation step runs, so each check below depends on just
    // the flags changed before it.
    rock->physics.dynamic = true;
    rock->physics.velocity = {1, 2, 3};
    rock->physics.previousVelocity = {1, 2, 3};
    EXPECT_EQ(f.Run("return game.IsActorFixatable(12)"), "false") << "no contact, not fixated";
    rock->physics.contact = true;
    EXPECT_EQ(f.Run("return game.IsActorFixatable(12)"), "true");
    f.Run("game.FixateActor(12, true)");
    EXPECT_TRUE(rock->fixated);
    EXPECT_EQ(rock->physics.velocity.x, 0.0f);
    EXPECT_EQ(rock->physics.previousVelocity.z, 0.0f);
    // With the contact gone, being fixated already is what keeps the answer true; otherwise a
    // pinned actor could not be offered for release.
    rock->physics.contact = false;
    EXPECT_EQ(f.Run("return game.IsActorFixatable(12)"), "true") << "fixated already";
    rock->active = false;
    // Leaving out the second argument releases the actor. It was made inactive above so that its
    // return to activity shows.
    f.Run("game.FixateActor(12)");
    EXPECT_FALSE(rock->fixated);
    EXPECT_TRUE(rock->active) << "back in its world";
    // Being static outweighs being fixated, which was enough for a true answer a few lines up.
    rock->isStatic = true;
    rock->fixated = true;
    EXPECT_EQ(f.Run("return game.IsActorFixatable(12)"), "false") << "static";
    EXPECT_EQ(f.Run("return game.IsActorFixatable(10)"), "false") << "not dynamic";
    EXPECT_EQ(f.Run("return game.IsActorFixatable(0)"), "false");
    EXPECT_EQ(f.Run("return game.IsActorFixatable()"), "false");
    EXPECT_EQ(f.Run("return game.FixateActor(77, true)"), "<nil>");
}

TEST(GameScriptFunctions, SpeciesNames) {
    FunctionsFixture f;
    f.game.loca.Json() = JsonOf("{\"Poecilia reticulata\": \"Guppy (lat.)\", \"@guppy\": \"Guppy\", Tetra: 5}");
    struct Case {
        const char* script;
        int display;   // "settings.display_bioname"; -1: missing
        const char* result;
    };
    // The setting chooses between the scientific name (1) and the common one (0), a missing
    // setting acts like 0, and a true second argument swaps the choice. So a missing setting with
    // 1 passed gives "Guppy (lat.)".
    const std::vector<Case> cases = {
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"guppy\"))", 1, "Guppy (lat.)"},
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"guppy\"), true)", 1, "Guppy"},
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"guppy\"))", 0, "Guppy"},
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"guppy\"), 1)", -1, "Guppy (lat.)"},
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"tetra\"))", 1, "Tetra"},   // not a string entry
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"tetra\"), true)", 1, ""},
        {"return game.SpeciesNameFromProto(game.FindPrototypeItem(\"lamp\"))", 1, "lamp"},     // the pid
        {"return game.SpeciesNameFromProto(game.FindInventoryItem(10))", 1, "guppy"},           // an item: its pid
        {"return game.SpeciesNameFromProto(7)", 1, ""},
    };
    for (const Case& c : cases) {
        JsonValue* profile = f.game.CurrentProfile();
        // Dropping the settings left by the previous case makes -1 a truly missing setting.
        profile->RemoveMember("settings");
        if (c.display >= 0)
            profile->GetOrAddObject("settings")->SetIntAt("display_bioname", c.display);
        EXPECT_EQ(f.Run(c.script), c.result) << c.script << " " << c.display;
    }
    // A bioname without a name: the bioname unless inverted.
    g_prototypeDb.SetDocument(JsonOf("[{pid: \"x\", bioname: \"Xus\"}]"));
    // With 0 the common name is asked for, and as there is none the bioname steps in. Inverting
    // asks for the bioname directly. With 1 and inversion, further down, the common name is wanted
    // again, but then its absence gives an empty text.
    f.game.CurrentProfile()->GetOrAddObject("settings")->SetIntAt("display_bioname", 0);
    EXPECT_EQ(f.Run("return game.SpeciesNameFromProto(game.FindPrototypeItem(\"x\"))"), "Xus");
    EXPECT_EQ(f.Run("return game.SpeciesNameFromProto(game.FindPrototypeItem(\"x\"), true)"), "Xus");
    f.game.CurrentProfile()->GetOrAddObject("settings")->SetIntAt("display_bioname", 1);
    EXPECT_EQ(f.Run("return game.SpeciesNameFromProto(game.FindPrototypeItem(\"x\"), true)"), "");
}

TEST(GameScriptFunctions, Fullscreen) {
    FunctionsFixture f;
    GameHeadlessPlatform platform;
    f.game.platform = &platform;
    // Modes are numbered from 1, so with two entries 0, 3 and -1 all miss. The width 1920.7 is
    // there to show that fractions are cut off.
    f.game.modelist.Json() = JsonOf("[{width: 1280, height: 720, refreshrate: 60, scaling: 1}, {width: 1920.7, height: 1080, scaling: 7}]");
    f.Run("game.EnterOrUpdateFullscreen(0)");
    f.Run("game.EnterOrUpdateFullscreen(3)");
    f.Run("game.EnterOrUpdateFullscreen(-1)");
    EXPECT_FALSE(f.game.isfullscreen.ToBool());
    EXPECT_FALSE(platform.IsFullscreen()) << "no mode beyond the list";
    f.Run("game.EnterOrUpdateFullscreen(2)");
    EXPECT_TRUE(f.game.isfullscreen.ToBool());
    EXPECT_EQ(platform.FullscreenMode().width, 1920u);
    EXPECT_EQ(platform.FullscreenMode().height, 1080u);
    // The results fit a shift by one bit under a mask of 6: scaling 7 gives 14, of which 6
    // remains, and scaling 1 below gives 2.
    EXPECT_EQ(platform.FullscreenMode().flags, 6u) << "the scaling bits, masked";
    // Already in full screen, so this call switches the mode; 1.9 is cut to mode 1.
    f.Run("game.EnterOrUpdateFullscreen(1.9)");
    EXPECT_EQ(platform.FullscreenMode().width, 1280u);
    EXPECT_EQ(platform.FullscreenMode().refresh, 60.0f);
    EXPECT_EQ(platform.FullscreenMode().flags, 2u);
    // The local platform is destroyed before the fixture, so the game must get the fixture's own
    // platform back first.
    f.game.platform = &f.platform;
}
