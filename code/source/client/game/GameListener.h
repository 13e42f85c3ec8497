// GameListener: the receiver of the game's nine progress notifications.
#pragma once
#include <cstdint>

// Told of experience, level, money, acquisitions, the weekly status and quest changes. The game
// keeps listeners by address with a registration count; it never owns or destroys one.
class GameListener {
public:
    virtual void OnExperience(int32_t total, int32_t gained) = 0;
    virtual void OnLevelUp(int32_t level) = 0;
    virtual void OnIncomeAcquired(double balance, double amount) = 0;
    virtual void OnItemAcquired(int32_t itemId, uint32_t count) = 0;
    virtual void OnTankAcquired(int32_t tankId) = 0;
    virtual void OnWeeklyStatus() = 0;
    virtual void OnQuestAvailable(int32_t questId) = 0;
    virtual void OnQuestAccepted(int32_t questId, bool accepted) = 0;
    virtual void OnQuestFinished(int32_t questId, bool success) = 0;

protected:
    ~GameListener() = default;   // listeners are never destroyed through this interface
};
