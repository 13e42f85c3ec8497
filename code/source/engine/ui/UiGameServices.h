// UiGameServices: the user interface's registration point for the game it shows.
#pragma once
#include <cstdint>

#include "core/String.h"

class DomValue;
class GrTexture;
class JsonValue;

// What UI documents and widgets reach of the game: the script values published to documents, the
// translation, the databases, the profile and configuration, the selected actor. The game fills
// it at start-up and empties it at shutdown; with nothing registered the globals are nil and
// every lookup finds nothing.
class UiGameServices {
public:
    virtual ~UiGameServices() = default;

    // The game object published as "game"; null when there is none.
    virtual DomValue* GameValue() = 0;
    // The domain of proc script handles, published as "ProcResourceHandle"; null when none.
    virtual DomValue* ProcHandleDomain() = 0;
    // The translation built-in, published as "gettext"; null when none.
    virtual DomValue* Gettext() = 0;
    // The translation of the key, or the key itself.
    virtual String Translate(StringView key) = 0;
    // A prototype's JSON value, or null when absent.
    virtual const JsonValue* FindPrototype(StringView pid) = 0;
    // A quest's JSON value, or null when absent.
    virtual const JsonValue* FindQuest(int64_t id) = 0;
    // The prototype's thumbnail texture (or the loading image); null when none can be shown.
    virtual GrTexture* Thumbnail(StringView pid) = 0;
    // The current profile, or null.
    virtual const JsonValue* Profile() = 0;
    // The value "section:key" of the game configuration, or null.
    virtual const char* ConfigValue(const char* sectionAndKey) = 0;
    // Whether an actor is selected in the tank view, with the inventory item id it represents.
    virtual bool SelectedActor(int64_t& itemId) = 0;
};

// The registered services, or null.
UiGameServices* UiGetGameServices();
// Registers the game's services (null empties the registration).
void UiSetGameServices(UiGameServices* services);

// Script members of the game object the widgets read and write; nothing without a game.
// The game's number member of that name, or 0.
double UiGameNumber(const char* member);
// Sets a number, bool or string member of the game from a value.
void UiGameAssign(const char* member, DomValue* value);
