// The history record of a tank: snapshots of its "sim" block and the tree of sampled values.
#pragma once
#include "core/JsonValue.h"

// Kept by the tank record between steps; copied with it member by member.
struct SimHistory {
    JsonValue current;      // the tank's "sim" block after the last step
    JsonValue previous;     // the snapshot before that
    JsonValue history;      // the tree of sampled series, shaped like "sim"
    double time = 0.0;      // game time of the last sample, s
};
