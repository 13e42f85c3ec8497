// GameHeadlessPlayer: the player at the UI while there is none: starts a new game on an empty
// slot, accepts every available quest and reads and dismisses each weekly summary.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/Game.h"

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

    // The hook form for GameHeadlessRun.
    static void Hook(Game& game, void* player) { static_cast<GameHeadlessPlayer*>(player)->AfterFrame(game); }

    bool newGameAsked = false;
    uint32_t questsAccepted = 0;
    uint32_t weeks = 0;            // summaries read
    std::string lastSummary;

private:
    std::FILE* out;
};
