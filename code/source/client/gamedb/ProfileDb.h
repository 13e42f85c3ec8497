// ProfileDb: the player profiles of a save slot, indexed by "username", with their setting defaults.
#pragma once
#include <cstdint>

#include "core/HashMap.h"
#include "core/String.h"
#include "gamedb/GameDb.h"

// The profiles of "profiles.json"; the first one is the current profile. Each indexed profile gets
// its missing settings in the document: "settings" an object, the six volumes and switches 1.0,
// "physdrag_left" 0.0; present values stay.
class ProfileDb : public GameDb {
public:
    ProfileDb();

    // Drops the document and the username index.
    void Reset() override;
    // Unloads the held resource, then resets.
    void Unload();

    // True when the username is indexed.
    bool Contains(StringView username) const;
    // The profile of that username for writing, or the shared nil.
    JsonValue* Find(StringView username);
    // The first profile of the list (the current one), or the shared nil.
    JsonValue* Current() { return ItemAt(0); }

    // Writes the list in its order, pretty, no first key, to the resource's own file, as a file of
    // the save when one is given, else on its own. Nothing unless the resource is loaded.
    void Save(GameSaveSet* save = nullptr);
    // The same to another path (consumed).
    void SaveAs(String path, GameSaveSet* save = nullptr);

protected:
    // Indexes the text of each profile's "username" (duplicates and profiles without one logged
    // and left without defaults), then gives each indexed profile its defaults.
    void Reindex() override;

private:
    HashMap<String, uint32_t> usernameIndex;   // username -> list position
};
