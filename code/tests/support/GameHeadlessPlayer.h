// GameHeadlessPlayer: the player at the UI while there is none: starts a new game on an empty
// slot, feeds the fish once a game day, changes a quarter of the water every other game day,
// accepts every available quest and reads and dismisses each weekly summary.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "gamedb/InventoryDb.h"

class GameHeadlessPlayer {
public:
    // Prints the summaries to out (none when null).
    explicit GameHeadlessPlayer(std::FILE* out = stdout) : out(out) {}

    // After each frame: a new game ("Player", "easy") once while the slot has no profile; every
    // quest of "quests.available" accepted; a pending week's "weeklysummary" printed as one line
    // of JSON after "Weekly summary: ", and `weeklypending` cleared.
    void AfterFrame(Game& game) {
        if (game.profileDb.Count() == 0) {
            if (!newGameAsked) {
                newGameAsked = true;
                if (out) {
                    std::fprintf(out, "New game: player \"Player\", kind \"easy\"\n");
                    std::fflush(out);
                }
                game.CreateNewGame(StringView("Player"), StringView("easy"));
            }
            return;
        }
        const JsonValue* profile = game.CurrentProfile();
        std::vector<int32_t> available;
        if (const JsonValue* list = profile ? profile->Find("quests.available") : nullptr) {
            for (uint32_t i = 0; i < list->ElementCount(); ++i) {
                int32_t id = 0;
                if (JsonValue::GetInt(list->GetElement(i), id))
                    available.push_back(id);
            }
        }
        FeedOncePerDay(game);
        for (int32_t id : available) {
            game.NotifyQuestAccepted(id);
            ++questsAccepted;
        }
        if (game.weeklypending.ToBool()) {
            profile = game.CurrentProfile();
            const JsonValue* summary = profile ? profile->Find("weeklysummary") : nullptr;
            GrowableMemoryStream text;
            if (summary)
                summary->Write(text, 0, StringView(), false);
            lastSummary.assign(reinterpret_cast<const char*>(text.Bytes().Data()), text.Size());
            if (lastSummary.empty())
                lastSummary = "null";
            if (out) {
                std::fprintf(out, "Weekly summary: %s\n", lastSummary.c_str());
                std::fflush(out);
            }
            ++weeks;
            GameSetBool(game.weeklypending, false);
        }
    }

    // Once a game day, the day's ration from the first food item of the container, and on every
    // odd day a quarter of the water changed with the first fresh water of the container (nothing
    // without the item or an open tank).
    void FeedOncePerDay(Game& game) {
        const JsonValue* profile = game.CurrentProfile();
        int32_t seconds = 0;
        if (!profile || !JsonValue::GetInt(profile->Find("time.seconds"), seconds) || seconds / 86400 == fedDay)
            return;
        const int32_t day = seconds / 86400;
        if (day % 2 == 1 && day != changedDay && UseFirst(game, "waterchange", kWaterShare)) {
            changedDay = day;
            ++waterChanges;
        }
        if (UseFirst(game, "food", kDailyRation)) {
            fedDay = day;
            ++feedings;
        }
    }

    // Applies amount of the first container item whose medication is of that type; true when the
    // tank took it.
    static bool UseFirst(Game& game, const char* medication, double amount) {
        for (uint32_t i = 0; i < game.inventoryDb.Count(); ++i) {
            const JsonValue* item = game.inventoryDb.ItemAt(int32_t(i));
            String type, location;
            JsonValue::ToString(InventoryDb::PrototypeOfItem(*item)->Find("medication.type"), type);
            JsonValue::ToString(item->FindMember("location"), location);
            int32_t id = 0;
            if (!type.EqualsCString(medication) || !location.EqualsCString("container") ||
                !JsonValue::GetInt(item->FindMember("id"), id) || JsonValue::GetDoubleOr(item->FindMember("fill"), 0.0) <= 0.0)
                continue;
            JsonValue result;
            game.UseMedication(result, id, amount, true);
            return result.IsObject();
        }
        return false;
    }

    // The hook form for GameHeadlessRun.
    static void Hook(Game& game, void* player) { static_cast<GameHeadlessPlayer*>(player)->AfterFrame(game); }

    bool newGameAsked = false;
    uint32_t questsAccepted = 0;
    uint32_t weeks = 0;            // summaries read
    uint32_t feedings = 0;         // days the fish were fed
    int32_t fedDay = -1;           // game day of the last feeding
    uint32_t waterChanges = 0;
    int32_t changedDay = -1;       // game day of the last water change
    static constexpr double kDailyRation = 0.05;   // units of the food's dose (g of flakes)
    static constexpr double kWaterShare = 0.25;    // the share of the water one change replaces
    std::string lastSummary;

private:
    std::FILE* out;
};
