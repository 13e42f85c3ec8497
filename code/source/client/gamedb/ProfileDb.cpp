// ProfileDb: the username index, the setting defaults and the profile file.
#include "gamedb/ProfileDb.h"

#include "core/Log.h"

namespace {

// Keeps a map from username to list position beside the profile list, and writes missing settings
// into the document itself, so a later save carries them too. Reindex lets the base class index
// first, then rebuilds the map from nothing; Contains and Find answer from that map alone. Its
// positions hold only while the list keeps its order.
const char* const kOneSettings[] = {"sound_tank_volume", "sound_menu_volume", "sound_music_volume",
                                    "tumble_invert",     "voxel_shadows",     "ground_relief"};

void GiveDefaults(JsonValue& profile) {
    const JsonValue* settings = profile.FindMember("settings");
    if (!settings || !settings->IsObject())
        profile.AddMember("settings")->SetObject();   // a non-object would take no members
    // Taken again for writing: the pointer above is const, and null when the member was missing.
    JsonValue* target = profile.AddMember("settings");
    for (const char* name : kOneSettings)
        if (!target->FindMember(name))
            target->AddMember(name)->SetDouble(1.0);
    if (!target->FindMember("physdrag_left"))
        target->AddMember("physdrag_left")->SetDouble(0.0);
}

}  // namespace

ProfileDb::ProfileDb() : GameDb(nullptr, nullptr) {}

void ProfileDb::Reset() {
    usernameIndex.Clear();
    GameDb::Reset();
}

void ProfileDb::Unload() {
    // Must come before Reset, which drops the document that is to be unloaded.
    UnloadDocument();
    Reset();
}

bool ProfileDb::Contains(StringView username) const { return usernameIndex.FindValue(username) != nullptr; }

JsonValue* ProfileDb::Find(StringView username) {
    const uint32_t* position = usernameIndex.FindValue(username);
    return position ? ItemAt(int32_t(*position)) : &gJsonSharedNil;
}

void ProfileDb::Reindex() {
    GameDb::Reindex();
    usernameIndex.Clear();
    JsonValue* list = List();
    if (!list || !list->IsArray())
        return;
    const uint32_t count = list->ElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        String username;
        if (!JsonValue::ToString(list->GetElement(i)->Find("username"), username)) {
            LogMessage(kLogError, String("Error in profiles: item without username."));
            continue;
        }
        // The first holder of a name wins: for "a", "b", "a" the map holds a at 0 and b at 1, and
        // the third profile is skipped before it gets defaults.
        if (usernameIndex.FindValue(username)) {
            String message("Error in profiles: duplicate username ");
            message += username;
            LogMessage(kLogError, static_cast<String&&>(message));
            continue;
        }
        usernameIndex.InsertOrAssign(username, i);
        JsonValue* profile = list->GetMutableElement(i);
        if (profile->IsObject())
            GiveDefaults(*profile);
    }
}

void ProfileDb::Save(GameSaveSet* save) { SaveAs(LoadedPath(), save); }

void ProfileDb::SaveAs(String path, GameSaveSet* save) {
    if (const JsonValue* list = List())
        WriteList(path, *list, StringView(), true, save);
}
