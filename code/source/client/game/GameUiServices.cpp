// GameUiServices: the game as the user interface reaches it, registered by start-up.
#include "game/GameUiServices.h"

#include <cstdint>

#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameActorView.h"
#include "game/GamePresentation.h"
#include "game/GameProcResource.h"
#include "game/QuestDb.h"
#include "gamedb/PrototypeDb.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"

// Passes requests from the user interface on to the game object, the prototype and quest databases
// and the script built-ins, holding only a reference to the game. Lookups that can fail answer
// null or false, so callers test the result first.
DomValue* GameUiServices::GameValue() { return &game; }
DomValue* GameUiServices::ProcHandleDomain() { return DOM_GAME_PROC_RESOURCE_HANDLE; }
DomValue* GameUiServices::Gettext() { return GameGettextBuiltin(); }
String GameUiServices::Translate(StringView key) { return game.Translate(key); }
const JsonValue* GameUiServices::FindPrototype(StringView pid) { return g_prototypeDb.Find(pid); }
const JsonValue* GameUiServices::FindQuest(int64_t id) {
    // Checked before the narrowing cast, where 4294967296 would wrap to 0 and -1 to 4294967295,
    // asking for a different quest.
    if (id < 0 || id > int64_t(UINT32_MAX))
        return nullptr;
    return g_questDb.FindItem(uint32_t(id));
}

GrTexture* GameUiServices::Thumbnail(StringView pid) {
    SharedObj* shown = g_prototypeDb.Thumbnail(pid);
    if (GrTexture* texture = dynamic_cast<GrTexture*>(shown))
        return texture;
    // The database may hand out a resource holding the texture; it must be loaded before its
    // texture is read.
    if (GrTextureResource* resource = dynamic_cast<GrTextureResource*>(shown)) {
        resource->Load();
        if (resource->State() == kState_LoadSuccess)
            return resource->texture.As<GrTexture>();
    }
    return nullptr;
}

const JsonValue* GameUiServices::Profile() { return game.CurrentProfile(); }

const char* GameUiServices::ConfigValue(const char* sectionAndKey) {
    const TxInifileResource* ini = game.configuration.As<TxInifileResource>();
    // An ini that is not successfully loaded answers null, like a missing one.
    return ini && ini->State() == kState_LoadSuccess ? ini->Lookup(sectionAndKey) : nullptr;
}

bool GameUiServices::SelectedActor(int64_t& itemId) {
    // Without a presentation the selection is ignored; on false, itemId stays untouched.
    GameActorView* actor = game.presentation ? g_selectedactor.Get() : nullptr;
    if (!actor)
        return false;
    itemId = actor->ItemId();
    return true;
}
