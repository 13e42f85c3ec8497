// GameBuiltinBodies: the bodies of the `game` built-ins that live beside their operations.
#pragma once
#include "game/GameBuiltins.h"

// Inventory and tank items (GameInventory.cpp).
DomValue* GameBuiltinAddTank(GameCall& call);
// Runs only with an argument after the game; call.integer already holds it cut to 32 bits, so a
// truncated 4294967298 arrives as 2.
DomValue* GameBuiltinMoveToContainer(GameCall& call);
// Gets no converted argument: integer, number and text keep their defaults, so values have to be
// read through call.Argument.
DomValue* GameBuiltinMoveToTank(GameCall& call);
DomValue* GameBuiltinNewItemId(GameCall& call);
DomValue* GameBuiltinNotifyAddToInventory(GameCall& call);
DomValue* GameBuiltinNotifyRemoveFromInventory(GameCall& call);
DomValue* GameBuiltinRemoveFromInventory(GameCall& call);
DomValue* GameBuiltinSelectActor(GameCall& call);
// Its argument arrives in call.integer with 64 bits, unlike the 32 that the container and removal
// calls get.
DomValue* GameBuiltinSwitchToTank(GameCall& call);
// Medication (GameMedication.cpp).
DomValue* GameBuiltinApplyMedication(GameCall& call);
// Layout undo (GameUndo.cpp).
DomValue* GameBuiltinUndoBackward(GameCall& call);
DomValue* GameBuiltinUndoCollectState(GameCall& call);
DomValue* GameBuiltinUndoForward(GameCall& call);
DomValue* GameBuiltinUndoRestoreState(GameCall& call);
// Constants, drawing, lookups, actors and full screen (GameScriptFunctions.cpp).
DomValue* GameBuiltinConfigColor(GameCall& call);
// Entered with any argument count as long as the first value is the game, so missing arguments are
// for the body to handle; call.Argument reads them as nil.
DomValue* GameBuiltinConfigNumber(GameCall& call);
DomValue* GameBuiltinConfigString(GameCall& call);
DomValue* GameBuiltinDoBox(GameCall& call);
DomValue* GameBuiltinDoLine(GameCall& call);
DomValue* GameBuiltinDoRect(GameCall& call);
DomValue* GameBuiltinDoText(GameCall& call);
DomValue* GameBuiltinEnterOrUpdateFullscreen(GameCall& call);
DomValue* GameBuiltinFindInventoryItem(GameCall& call);
DomValue* GameBuiltinFindPrototypeIndex(GameCall& call);
DomValue* GameBuiltinFindPrototypeItem(GameCall& call);
DomValue* GameBuiltinFindQuestProc(GameCall& call);
DomValue* GameBuiltinFindTank(GameCall& call);
DomValue* GameBuiltinFixateActor(GameCall& call);
DomValue* GameBuiltinIsActorFixatable(GameCall& call);
DomValue* GameBuiltinSpeciesNameFromProto(GameCall& call);
