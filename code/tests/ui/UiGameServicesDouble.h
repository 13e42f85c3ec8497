// A stand-in for the game behind the user interface: a namespace with the game members widgets
// read and write, a translation table, one prototype thumbnail, and prototypes and quests by key.
#pragma once
#include <map>
#include <string>

#include "core/JsonValue.h"
#include "script/DomContext.h"
#include "script/DomNamespace.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "ui/UiGameServices.h"

// Answers the widgets' questions from plain public fields that a test fills in beforehand. The
// constructor defines the game members and then installs the object as the current services, and
// the destructor uninstalls it. Widgets reach the data through the overrides, while a test changes
// the same data through Set or the fields, so a change shows at the next query. Lookups that find
// nothing give null, except translation, which gives back the key.
class UiGameDouble : public UiGameServices {
public:
    UiGameDouble() {
        for (const char* number : {"tutorialid", "tutorialelementid", "tutorialelementrectx", "tutorialelementrecty",
                                   "tutorialelementrectw", "tutorialelementrecth", "dt"}) {
            DomNumber zero(0);
            game.DefineCopy(&zero, number);
        }
        DomBool no(false);
        game.DefineCopy(&no, "tutorialelementclicked");
        DomString empty;
        game.DefineCopy(&empty, "tutorialelementarrow");
        UiSetGameServices(this);
    }
    // Clears the registration whoever holds it, so two doubles must not overlap: destroying one
    // would leave the other uninstalled.
    ~UiGameDouble() override { UiSetGameServices(nullptr); }

    DomValue* Member(const char* name) {
        DomContext context;
        return game.MemberAt(context, uint32_t(game.MemberIndex(name)));
    }
    void Set(const char* name, double value) {
        DomNumber n(value);
        Member(name)->Assign(&n);
    }

    DomValue* GameValue() override { return &game; }
    DomValue* ProcHandleDomain() override { return nullptr; }
    DomValue* Gettext() override { return nullptr; }
    // A key without an entry comes back unchanged, so "@guppy" stays "@guppy" until a test adds
    // its translation.
    String Translate(StringView key) override {
        auto found = translations.find(std::string(key.Chars(), key.Length()));
        return found != translations.end() ? String(found->second.c_str()) : key.ToString();
    }
    // The pointer leads into the map: adding other prototypes leaves it valid, erasing this one
    // does not.
    const JsonValue* FindPrototype(StringView pid) override {
        auto found = prototypes.find(std::string(pid.Chars(), pid.Length()));
        return found != prototypes.end() ? &found->second : nullptr;
    }
    const JsonValue* FindQuest(int64_t id) override {
        auto found = quests.find(id);
        return found != quests.end() ? &found->second : nullptr;
    }
    GrTexture* Thumbnail(StringView pid) override {
        // Counts each request, also those answered with null.
        ++thumbnailAsks;
        // "*" shows the thumbnail for every prototype.
        return thumbnailPid == "*" || std::string(pid.Chars(), pid.Length()) == thumbnailPid ? thumbnail : nullptr;
    }
    const JsonValue* Profile() override { return profile.IsNil() ? nullptr : &profile; }
    const char* ConfigValue(const char* key) override {
        auto found = config.find(key);
        return found != config.end() ? found->second.c_str() : nullptr;
    }
    // Any negative id means no actor and leaves itemId untouched; id 0 counts as selected.
    bool SelectedActor(int64_t& itemId) override {
        if (selectedItem < 0)
            return false;
        itemId = selectedItem;
        return true;
    }

    DomNamespace game;
    std::map<std::string, std::string> translations;
    std::map<std::string, JsonValue> prototypes;
    std::map<int64_t, JsonValue> quests;
    std::string thumbnailPid;
    GrTexture* thumbnail = nullptr;
    int thumbnailAsks = 0;
    JsonValue profile;                             // nil: no profile
    std::map<std::string, std::string> config;     // "section:key" values
    int64_t selectedItem = -1;                     // the selected actor's item id, -1 none
};
