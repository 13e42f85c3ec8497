// The history record of a tank: snapshots of its "sim" block and the tree of sampled values.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"

// Series of the history tree: level i samples every kSimHistoryPeriods[i] seconds of game time and
// keeps at most kSimHistorySamples values, oldest first.
constexpr uint32_t kSimHistoryLevels = 9;
constexpr uint32_t kSimHistorySamples = 120;
extern const double kSimHistoryPeriods[kSimHistoryLevels];

// Kept by the tank record between steps; copied with it member by member.
struct SimHistory {
    JsonValue current;      // the tank's "sim" block after the last step
    JsonValue previous;     // the snapshot before that
    JsonValue history;      // the tree of sampled series, shaped like "sim"
    double time = 0.0;      // game time of the last sample, s

    // Samples every number of the snapshots at the boundaries that the span [time, time + dt]
    // crosses (none when the span ends exactly on one), then takes the current snapshot as the
    // previous one and advances time by dt. Nothing happens unless dt > 0.
    void Update(double dt);

    // Adds to node, the history of prev (at t) and cur (at t + dt), the samples of every boundary in
    // (t, t + dt]: for numbers one series per level, interpolated linearly between the two values;
    // arrays and objects recursively. Values of other kinds, and numbers whose current value is not a
    // number, get nothing. A node of the wrong kind is replaced by an empty array or object. Every
    // series keeps its newest kSimHistorySamples values.
    static void Sample(double t, double dt, JsonValue* node, const JsonValue* prev, const JsonValue* cur);

    // The tree := a copy of a stored history (nil when there is none), with every array longer than
    // kSimHistorySamples cut to its newest kSimHistorySamples elements.
    void Load(const JsonValue* stored);
    // Makes target (a tank's "history") hold the tree. The two share their blocks until either is
    // written (copy on write), so storing after every step costs nothing while no sample is taken;
    // a series trimmed when loaded stays trimmed in the tank. A nil tree leaves target as it is.
    void Store(JsonValue& target) const;
};
