// GameLog: the player's diary of dated, translated lines kept in the profile's "log".
#pragma once
#include <cstdint>

#include "core/String.h"
#include "game/GameListener.h"

class Game;

// The listener start-up registers: each notification becomes one line. Holds nothing itself; it
// reads the game's profile, translations and presentation. Main thread only.
class GameLog final : public GameListener {
public:
    explicit GameLog(Game& owner) : game(owner) {}

    // Stamps the message with the game time ("@log_timestamp_week" N, "@log_timestamp_day" D,
    // hh:mm:ss, " &mdash; "), inserts the line at the head of the profile's "log" when that is an
    // array, and hands the bare message to the overlay's "OnIncomingMessage".
    void AddEntry(String message);
    // As AddEntry, but the overlay is handed `shown` in place of the message: words short enough
    // for its message line, where the dated line in the log holds the whole message.
    void AddEntry(String message, String shown);

    void OnExperience(int32_t total, int32_t gained) override;
    void OnLevelUp(int32_t level) override;
    void OnIncomeAcquired(double balance, double amount) override;
    // No line when the item's prototype has no "info".
    void OnItemAcquired(int32_t itemId, uint32_t count) override;
    void OnTankAcquired(int32_t tankId) override;
    void OnWeeklyStatus() override;
    // No line when the quest's record has no "info" (the same for the two below).
    void OnQuestAvailable(int32_t questId) override;
    void OnQuestAccepted(int32_t questId, bool accepted) override;
    void OnQuestFinished(int32_t questId, bool success) override;

private:
    // tr(key) + " " + tr(the quest's "info.name"); false when the quest has no "info".
    bool QuestLine(const char* key, int32_t questId, String& line);

    Game& game;
};
