// GameInventory: small helpers the game's item operations share (item places, "items" lists,
// actor removal, box volume, the model's hook, script arguments as JSON).
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "core/MathTypes.h"

class DomValue;
class Game;
class GameTankView;

// The product of the box's three extents; 0 as soon as one maximum is not at least its minimum
// (NaN included).
float BoxVolume(const Box3& box);

// True when the item's "location", as text, is that text.
bool GameItemLocationIs(const JsonValue& item, const char* location);
// Removes the first element that reads as the id from an "items" array; nothing for another value.
void GameRemoveFirstId(JsonValue& items, int32_t id);
// True when an "items" array holds the id.
bool GameItemsHold(const JsonValue& items, int32_t id);
// "location" := "container", without "tank" and "position".
void GameSendToContainer(JsonValue& item);
// Removes the view's actor of the item, first dropping the HUD's and the camera's pointers to it.
void GameRemoveActor(Game& game, GameTankView& view, int32_t itemId);
// Points the model's slot hook at the game's MoveToContainer (null: unhooks).
void GameSetTankHooks(Game* game);

// The value read as a number (0 when it is none) and truncated to a signed 32-bit integer.
int32_t GameTruncateJsonInt(const JsonValue* value);
// The quaternion scaled to unit length (a zero one stays zero).
Quat GameNormalize(const Quat& q);
// The JSON of a script argument that is a database item or item reference, else null.
const JsonValue* GameArgumentJson(DomValue* argument);
