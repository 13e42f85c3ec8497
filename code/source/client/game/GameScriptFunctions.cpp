// Game: the smaller built-ins of `game`: game.ini constants, drawing into the UI frame, database
// lookups, pinning actors, species names and full screen.
#include <cmath>
#include <cstdio>

#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameActorView.h"
#include "game/GameBuiltinBodies.h"
#include "game/GameInventory.h"
#include "game/GamePlatform.h"
#include "game/GamePresentation.h"
#include "game/GameProcResource.h"
#include "game/GameTankView.h"
#include "game/GameUi.h"
#include "game/QuestDb.h"
#include "gamedb/PrototypeDb.h"
#include "script/DomContext.h"
#include "script/DomValues.h"

// Gives scripts access to settings, drawing, database items, actors and names through functions
// that take a GameCall and return a DomValue. Script arguments start at index 1, so each function
// compares argc with one more than the arguments it needs before reading them. Most answer nil
// when an argument, the UI or the item asked for is missing. The helpers below turn arguments into
// floats, colours, rectangles and actors, and leave most checks to their callers. Drawing goes
// through this shared pointer, which starts as null and is tested before use.
GameUi* g_gameUi = nullptr;

namespace {

// The game.ini value of the key argument: false (nil for the script) without the argument or a
// loaded game.ini; the text is null when the key is missing.
bool ConfigValue(GameCall& call, const char*& text) {
    if (call.argc < 2)
        return false;
    const TxInifileResource* ini = call.game.configuration.As<TxInifileResource>();
    if (!ini || ini->State() != kState_LoadSuccess)
        return false;
    const String key = call.Argument(1)->ToString();
    // A missing key still counts as success with null text, and each caller picks its own default:
    // an empty string, 0 or white.
    text = ini->Lookup(key.CStr());
    return true;
}

// Does not look at argc, so the caller must have made sure that argument i exists.
float ArgumentFloat(GameCall& call, uint32_t i) { return float(call.Argument(i)->ToNumber()); }

// A UI colour, or the number v as (v, v, v, v).
GameUiColor ArgumentColor(GameCall& call, uint32_t i) {
    // Uses g_gameUi without a test, so callers check it first. A plain 0.5 sets all four
    // components to 0.5, the last one included.
    GameUiColor color;
    if (g_gameUi->ReadColor(call.Argument(i), color))
        return color;
    const float v = ArgumentFloat(call, i);
    return {v, v, v, v};
}

// The layer offset argument truncated, or the fallback without it.
int32_t ArgumentLayer(GameCall& call, uint32_t i, int32_t fallback) {
    return call.argc > i ? GameTruncateInt(call.Argument(i)->ToNumber()) : fallback;
}

// The rectangle (x, y)-(x + w, y + h) of arguments first .. first + 3.
GameUiRect ArgumentRect(GameCall& call, uint32_t first) {
    // Arguments 10, 20, 30, 40 become the corners (10, 20) and (40, 60).
    const float x = ArgumentFloat(call, first), y = ArgumentFloat(call, first + 1);
    return {x, y, x + ArgumentFloat(call, first + 2), y + ArgumentFloat(call, first + 3)};
}

// The open tank's actor of the id argument (0 never finds one), or null.
GameActorView* ArgumentActor(GameCall& call) {
    if (call.argc < 2 || !call.game.presentation)
        return nullptr;
    // The id is truncated before the test for 0, so 0.9 finds no actor either.
    const int32_t id = GameTruncateInt(call.Argument(1)->ToNumber());
    GameTankView* view = call.game.presentation->TankOnScreen();
    return view && id != 0 ? view->FindActor(id) : nullptr;
}

// The text of a member, or empty when it is missing.
String MemberText(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return text;
}

}  // namespace

// The index counts from 1, so 1 picks the first entry of the mode list. An index outside the list
// changes nothing, not even the isfullscreen flag.
void Game::EnterOrUpdateFullscreen(int32_t index) {
    const JsonValue& modes = modelist.Json();
    if (index <= 0 || uint32_t(index) > modes.ElementCount())
        return;   // beyond the list there is no mode to ask for
    const JsonValue* entry = modes.GetElement(uint32_t(index - 1));
    GameDisplayMode mode = {};
    // Members missing from the entry become 0 in the mode instead of stopping the switch.
    mode.width = uint32_t(DomTruncate(JsonValue::GetDoubleOr(entry->FindMember("width"), 0.0)));
    mode.height = uint32_t(DomTruncate(JsonValue::GetDoubleOr(entry->FindMember("height"), 0.0)));
    mode.refresh = float(JsonValue::GetDoubleOr(entry->FindMember("refreshrate"), 0.0));
    // Keeps the two low bits of scaling, moved up by one: 0, 1, 2 and 3 give 0, 2, 4 and 6, while
    // 4 wraps round to 0.
    mode.flags = (uint32_t(GameTruncateJsonInt(entry->FindMember("scaling"))) * 2u) & 6u;
    if (platform)
        platform->EnterFullscreen(mode);
    GameSetBool(isfullscreen, true);
}

// Nil tells the script that no game.ini is loaded or no key was given; a key that is merely
// missing gives an empty string.
DomValue* GameBuiltinConfigString(GameCall& call) {
    const char* text = nullptr;
    if (!ConfigValue(call, text))
        return &gDomNil;
    return call.context.NewStringFromCStr(text ? text : "");
}

// The optional second script argument picks a component of a comma-separated value, counted from
// 0. For "1, 0.5, 0.25", component 2 gives 0.25 and component 3 gives 0, as there is no fourth
// number.
DomValue* GameBuiltinConfigNumber(GameCall& call) {
    const char* text = nullptr;
    if (!ConfigValue(call, text))
        return &gDomNil;
    const int32_t component = call.argc >= 3 ? GameTruncateInt(call.Argument(2)->ToNumber()) : 0;
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float number = 0.0f;
    if (!text)
        number = 0.0f;
    else if (component == 1)
        number = std::sscanf(text, "%f, %f", &v[0], &v[1]) >= 2 ? v[1] : 0.0f;
    else if (component == 2)
        number = std::sscanf(text, "%f, %f, %f", &v[0], &v[1], &v[2]) >= 3 ? v[2] : 0.0f;
    else if (component == 3)
        number = std::sscanf(text, "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]) >= 4 ? v[3] : 0.0f;
    else
        number = StringView(text).ToFloat();
    return call.context.NewNumber(number);
}

DomValue* GameBuiltinConfigColor(GameCall& call) {
    const char* text = nullptr;
    if (!ConfigValue(call, text) || !g_gameUi)
        return &gDomNil;
    // White stays when the key is missing or fewer than three numbers parse.
    GameUiColor color = {1.0f, 1.0f, 1.0f, 1.0f};
    if (text) {
        float v[4];
        if (std::sscanf(text, "%f, %f, %f", &v[0], &v[1], &v[2]) == 3)
            color = {v[0], v[1], v[2], 1.0f};
        // Text with four numbers passes the three-number scan as well, so this scan must come
        // second to replace the fourth component of 1. With "0.2, 0.4, 0.6" it returns 3 and the
        // colour above stands.
        if (std::sscanf(text, "%f, %f, %f, %f", &v[0], &v[1], &v[2], &v[3]) == 4)
            color = {v[0], v[1], v[2], v[3]};
    }
    return g_gameUi->NewColor(call.context, color);
}

// Takes x, y, width, height, a colour and an optional layer offset, 4 by default. The same colour
// at both ends of the gradient makes a flat fill.
DomValue* GameBuiltinDoBox(GameCall& call) {
    if (call.argc < 6 || !g_gameUi)
        return &gDomNil;
    const GameUiColor color = ArgumentColor(call, 5);
    const int32_t layer = g_gameUi->GetLayer();
    // The offset is relative to the current layer, which is put back after drawing so that later
    // calls do not climb higher with each box.
    g_gameUi->SetLayer(layer + ArgumentLayer(call, 6, 4));
    g_gameUi->FillRectGradient(ArgumentRect(call, 1), color, color);
    g_gameUi->SetLayer(layer);
    return &gDomNil;
}

DomValue* GameBuiltinDoLine(GameCall& call) {
    if (call.argc < 6 || !g_gameUi)
        return &gDomNil;
    const GameUiColor color = ArgumentColor(call, 5);
    const int32_t layer = g_gameUi->GetLayer();
    g_gameUi->SetLayer(layer + ArgumentLayer(call, 6, 4));
    // The four numbers go to DrawLine as they are, not as a corner with a width and height as in
    // the box and rectangle functions.
    g_gameUi->DrawLine(ArgumentFloat(call, 1), ArgumentFloat(call, 2), ArgumentFloat(call, 3),
                       ArgumentFloat(call, 4), color, false);
    g_gameUi->SetLayer(layer);
    return &gDomNil;
}

// Reads the same arguments as GameBuiltinDoBox but draws only the outline.
DomValue* GameBuiltinDoRect(GameCall& call) {
    if (call.argc < 6 || !g_gameUi)
        return &gDomNil;
    const GameUiColor color = ArgumentColor(call, 5);
    const int32_t layer = g_gameUi->GetLayer();
    g_gameUi->SetLayer(layer + ArgumentLayer(call, 6, 4));
    g_gameUi->DrawRectOutline(ArgumentRect(call, 1), color);
    g_gameUi->SetLayer(layer);
    return &gDomNil;
}

// Takes a label style, the rectangle in arguments 2 to 5, the text and an optional number. The
// layer offset is fixed here; the script cannot set it.
DomValue* GameBuiltinDoText(GameCall& call) {
    if (call.argc < 7 || !g_gameUi)
        return &gDomNil;
    const bool pushed = g_gameUi->PushLabelStyle(call.Argument(1));
    const int32_t layer = g_gameUi->GetLayer();
    g_gameUi->SetLayer(layer + 51);
    // ArgumentLayer serves only as an integer reader with a default of 27 here: the value goes to
    // DrawText and does not touch the layer.
    g_gameUi->DrawText(ArgumentRect(call, 2), call.Argument(6)->ToString(), ArgumentLayer(call, 7, 27));
    g_gameUi->SetLayer(layer);
    // Popping without a successful push would take away a style that belongs to someone else.
    if (pushed)
        g_gameUi->PopStyle();
    return &gDomNil;
}

DomValue* GameBuiltinEnterOrUpdateFullscreen(GameCall& call) {
    if (call.argc >= 2)
        call.game.EnterOrUpdateFullscreen(GameTruncateInt(call.Argument(1)->ToNumber()));
    return &gDomNil;
}

DomValue* GameBuiltinFindInventoryItem(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    // The number is truncated and then made unsigned, so 12.7 looks up 12 and -1 looks up
    // 4294967295.
    const uint32_t id = uint32_t(GameTruncateInt(call.Argument(1)->ToNumber()));
    if (!call.game.inventoryDb.Contains(id))
        return &gDomNil;
    return call.context.NewDbItemRef(call.game.inventoryDb.Find(id));
}

DomValue* GameBuiltinFindTank(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const uint32_t id = uint32_t(GameTruncateInt(call.Argument(1)->ToNumber()));
    if (!call.game.tankDb.Contains(id))
        return &gDomNil;
    return call.context.NewDbItemRef(call.game.tankDb.Find(id));
}

// Looks up by text id instead of a number. The Contains test must come first because the result of
// Find is dereferenced.
DomValue* GameBuiltinFindPrototypeItem(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const String pid = call.Argument(1)->ToString();
    if (!g_prototypeDb.Contains(pid))
        return &gDomNil;
    return call.context.NewDbItem(*g_prototypeDb.Find(pid));
}

DomValue* GameBuiltinFindPrototypeIndex(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const String pid = call.Argument(1)->ToString();
    if (!g_prototypeDb.Contains(pid))
        return &gDomNil;
    // An unknown id has already returned nil, so the script can tell it from any index.
    return call.context.NewNumber(float(g_prototypeDb.IndexOf(pid)));
}

DomValue* GameBuiltinFindQuestProc(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const uint32_t id = uint32_t(GameTruncateInt(call.Argument(1)->ToNumber()));
    SharedRef proc = g_questDb.FindProc(id);
    const Resource* resource = proc.As<Resource>();
    // A procedure that is absent, still loading or failed to load gives nil. The script otherwise
    // gets a handle made from the resource's name, not the resource itself.
    if (!resource || resource->State() != kState_LoadSuccess)
        return &gDomNil;
    return NewProcHandle(call.context, resource->Name());
}

// Pins the actor when the second script argument is true; leaving that argument out releases it,
// just as false does.
DomValue* GameBuiltinFixateActor(GameCall& call) {
    GameActorView* actor = ArgumentActor(call);
    if (!actor)
        return &gDomNil;
    if (call.argc >= 3 && call.Argument(2)->ToBool()) {
        actor->Fixated() = true;
        GameActorPhysics& physics = actor->Physics();
        // Both velocities are cleared, so no motion from before the pin is left in the actor's
        // physics.
        physics.velocity = {0.0f, 0.0f, 0.0f};
        physics.previousVelocity = {0.0f, 0.0f, 0.0f};
    } else {
        actor->Fixated() = false;
        actor->Activate();
    }
    return &gDomNil;
}

DomValue* GameBuiltinIsActorFixatable(GameCall& call) {
    GameActorView* actor = ArgumentActor(call);
    // An actor already pinned qualifies without contact, so a script that asks first can still
    // release it. A missing actor gives false, not nil.
    const bool fixatable = actor && !actor->IsStatic() && actor->Physics().dynamic &&
                           (actor->Fixated() || actor->Physics().contact);
    return DomBoolValue(fixatable);
}

// Chooses between the bioname and info.name by the profile's setting, which the invert argument
// turns round to ask for the other name. Without an item the result is an empty string.
DomValue* GameBuiltinSpeciesNameFromProto(GameCall& call) {
    const JsonValue* item = call.argc >= 2 ? GameArgumentJson(call.Argument(1)) : nullptr;
    if (!item)
        return call.context.NewEmptyString();
    const bool invert = call.argc >= 3 && call.Argument(2)->ToNumber() != 0.0;   // NaN counts as set
    const JsonValue* bioname = item->FindMember("bioname");
    const JsonValue* name = item->Find("info.name");
    String text;
    if (bioname) {
        int32_t display = 0;
        const JsonValue* profile = call.game.CurrentProfile();
        const bool show = profile && JsonValue::GetInt(profile->Find("settings.display_bioname"), display) &&
                          display != 0;
        // With the setting on, a plain call gives the bioname and an inverted one info.name; with
        // it off, the reverse. If info.name is missing, a plain call falls back to the bioname and
        // an inverted one stays empty, so the same name is not shown twice.
        if (show != invert)
            text = MemberText(bioname);
        else if (name)
            text = MemberText(name);
        else if (!invert)
            text = MemberText(bioname);
    } else if (!invert) {
        // Without a bioname there is no second name, so an inverted call leaves the text empty,
        // while a plain one uses info.name or, failing that, the pid.
        text = name ? MemberText(name) : MemberText(item->FindMember("pid"));
    }
    return call.context.NewString(call.game.Translate(text));
}
