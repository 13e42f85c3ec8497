// SimHistory: the interpolating sampler of a tank's "sim" numbers into nine series of 120 samples.
#include "sim/SimHistory.h"

#include <cmath>

const double kSimHistoryPeriods[kSimHistoryLevels] = {
    15.0, 60.0, 180.0, 720.0, 2160.0, 8640.0, 21600.0, 64800.0, 259200.0,
};

namespace {

// Keeps the newest limit items of an array, moving them to the front.
void KeepNewest(JsonValue& array, uint32_t limit) {
    const uint32_t length = array.ElementCount();
    if (length <= limit)
        return;
    const uint32_t drop = length - limit;
    for (uint32_t j = 0; j < limit; ++j) {
        JsonValue* slot = array.GetMutableElement(j);  // detaches before the source is read
        slot->Assign(*array.GetElement(j + drop));
    }
    for (uint32_t j = length; j > limit; --j)
        array.RemoveElement(j - 1);
}

// True when some array at or below value has more than limit items.
bool HasLongArray(const JsonValue& value, uint32_t limit) {
    if (value.IsArray()) {
        const uint32_t length = value.ElementCount();
        if (length > limit)
            return true;
        for (uint32_t j = 0; j < length; ++j)
            if (HasLongArray(*value.GetElement(j), limit))
                return true;
    } else if (const JsonMemberMap* members = value.Members()) {
        for (const JsonMemberMap::Node& member : *members)
            if (HasLongArray(member.value, limit))
                return true;
    }
    return false;
}

// Cuts every array at or below value to its newest limit items; only the branches that hold a long
// array are detached.
void TrimLongArrays(JsonValue& value, uint32_t limit) {
    if (!HasLongArray(value, limit))
        return;
    if (value.IsArray()) {
        KeepNewest(value, limit);
        for (uint32_t j = 0; j < value.ElementCount(); ++j)
            if (HasLongArray(*value.GetElement(j), limit))
                TrimLongArrays(*value.GetMutableElement(j), limit);
    } else if (value.IsObject()) {
        // Keys first: writing into the object may move its members.
        Array<String> keys;
        for (const JsonMemberMap::Node& member : *value.Members())
            if (HasLongArray(member.value, limit))
                keys.Append(member.key);
        for (uint32_t j = 0; j < keys.Count(); ++j)
            TrimLongArrays(*value.AddMember(keys[j]), limit);
    }
}

// The samples of one number at every level whose period divides a boundary in (t, t + dt].
void SampleNumber(double t, double dt, JsonValue& node, double prev, double cur) {
    for (uint32_t level = 0; level < kSimHistoryLevels; ++level) {
        const double period = kSimHistoryPeriods[level];
        const double first = std::floor(t / period);
        const double n = std::floor((t + dt) / period) - first;  // boundaries passed
        if (!(n > 0.0))
            continue;
        if (!node.IsArray())
            node.SetArray();
        while (node.ElementCount() < level + 1)
            node.Append(JsonValue());
        JsonValue& series = *node.GetMutableElement(level);
        if (!series.IsArray())
            series.SetArray();
        KeepNewest(series, kSimHistorySamples);  // a series read from a file may be longer

        // The series keeps its newest values: the samples of k boundaries (every boundary passed,
        // up to a full series) after the newest of the values it had. Old values are
        // dropped from the front and new ones appended, so the series is written only through its
        // own operations and stays shareable with the tank's copy of the tree.
        const uint32_t filled = series.ElementCount();
        const uint32_t k = n < double(kSimHistorySamples) ? uint32_t(n) : kSimHistorySamples;
        const uint32_t excess = filled + k > kSimHistorySamples ? filled + k - kSimHistorySamples : 0;
        if (excess >= filled) {
            if (filled > 0)
                series.SetArray();
        } else {
            for (uint32_t j = 0; j < excess; ++j)
                series.RemoveElement(0);
        }
        for (uint32_t j = 0; j < k; ++j) {
            const double boundary = (first + 1.0 + double(j)) * period;
            double tau = (boundary - t) / dt;
            tau = tau < 0.0 ? 0.0 : (tau > 1.0 ? 1.0 : tau);
            series.AppendDouble((1.0 - tau) * prev + tau * cur);
        }
    }
}

}  // namespace

void SimHistory::Sample(double t, double dt, JsonValue* node, const JsonValue* prev, const JsonValue* cur) {
    if (!node || node == &gJsonSharedNil || !prev)
        return;
    switch (prev->Type()) {
    case kJsonInteger:
    case kJsonDouble: {
        double before = 0.0, after = 0.0;
        if (!cur || !cur->IsNumber())
            return;
        JsonValue::GetDouble(prev, before);
        JsonValue::GetDouble(cur, after);
        SampleNumber(t, dt, *node, before, after);
        break;
    }
    case kJsonArray: {
        const uint32_t length = prev->ElementCount();
        if (!cur || !cur->IsArray() || cur->ElementCount() != length)
            return;
        if (!node->IsArray())
            node->SetArray();
        const uint32_t existing = node->ElementCount();
        while (node->ElementCount() < length)
            node->Append(JsonValue());
        // Elements the node did not have yet start at the next call.
        const uint32_t m = existing < length ? existing : length;
        for (uint32_t j = 0; j < m; ++j)
            Sample(t, dt, node->GetMutableElement(j), prev->GetElement(j), cur->GetElement(j));
        break;
    }
    case kJsonObject: {
        if (!cur || !cur->IsObject())
            return;
        if (!node->IsObject())
            node->SetObject();
        for (const JsonMemberMap::Node& member : *prev->Members())
            Sample(t, dt, node->AddMember(member.key), &member.value, cur->FindMember(member.key));
        break;
    }
    default:  // nil and strings are not sampled
        break;
    }
}

void SimHistory::Update(double dt) {
    if (!(dt > 0.0))
        return;
    // The step samples when (time, time + dt] holds a multiple of 15 s, counted as the sampler counts
    // boundaries, so a step that ends on one samples it: the next step starts on it and counts only
    // the boundaries after its start. Frames whose length divides 15 s (the game's longest frame at
    // speed 4 is 0.4 s) would otherwise lose every 60 s boundary and so every longer level.
    if (std::floor((time + dt) / 15.0) > std::floor(time / 15.0)) {
        Sample(time, dt, &history, &previous, &current);
        // The sampler wrote through element and member pointers, which marks the blocks it touched
        // as handed out, and marked blocks are copied rather than shared; a copy of the tree has no
        // marks, so Store can share it with the tank.
        JsonValue unmarked(history);
        history.AssignMove(unmarked);
    }
    previous.Merge(current);
    time += dt;
}

void SimHistory::Load(const JsonValue* stored) {
    if (stored)
        history = *stored;
    else
        history.Clear();
    TrimLongArrays(history, kSimHistorySamples);
    JsonValue unmarked(history);  // see Update
    history.AssignMove(unmarked);
}

void SimHistory::Store(JsonValue& target) const {
    if (!history.IsNil() && &target != &gJsonSharedNil)
        target.Assign(history);
}
