// GameUiServices: the game as the user interface reaches it, registered by start-up.
#include "game/GameUiServices.h"

#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameProcResource.h"
#include "gamedb/PrototypeDb.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"

DomValue* GameUiServices::GameValue() { return &game; }
DomValue* GameUiServices::ProcHandleDomain() { return DOM_GAME_PROC_RESOURCE_HANDLE; }
DomValue* GameUiServices::Gettext() { return GameGettextBuiltin(); }
String GameUiServices::Translate(StringView key) { return game.Translate(key); }
const JsonValue* GameUiServices::FindPrototype(StringView pid) { return g_prototypeDb.Find(pid); }
// Quests are reached by their proc scripts; no widget of this build reads a quest's JSON.
const JsonValue* GameUiServices::FindQuest(int64_t) { return nullptr; }

GrTexture* GameUiServices::Thumbnail(StringView pid) {
    SharedObj* shown = g_prototypeDb.Thumbnail(pid);
    if (GrTexture* texture = dynamic_cast<GrTexture*>(shown))
        return texture;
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
    return ini && ini->State() == kState_LoadSuccess ? ini->Lookup(sectionAndKey) : nullptr;
}

// The selected actor lives in the presentation, which is not built yet.
SharedObj* GameUiServices::SelectedActor() { return nullptr; }
