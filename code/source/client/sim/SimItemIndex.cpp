// The inventory snapshot by tank used by item walks while many tanks are stepped.
#include "sim/SimItemIndex.h"

#include <algorithm>
#include <cmath>

#include "gamedb/GameDatabases.h"

namespace {
SimItemIndex* g_current = nullptr;
}

SimItemIndex::SimItemIndex() : outer(g_current) {
    Refresh();
    g_current = this;
}

SimItemIndex::~SimItemIndex() { g_current = outer; }

void SimItemIndex::Refresh() {
    InventoryDb& inventory = g_gameDatabases.Inventory();
    count = inventory.Count();
    std::vector<std::pair<double, Item>> found;
    found.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const JsonValue* item = inventory.ItemAt(int32_t(i));
        if (!item->IsObject())
            continue;
        const double tank = SimItemWalk::TankOf(*item);
        if (std::isnan(tank))  // equals no tank id
            continue;
        found.push_back({tank, Item{i, SimItemWalk::Classify(*item)}});
    }
    // Positions already ascend, so a stable sort by value keeps inventory order within a tank;
    // -0 and +0 compare equal and stay together.
    std::stable_sort(found.begin(), found.end(),
                     [](const std::pair<double, Item>& a, const std::pair<double, Item>& b) { return a.first < b.first; });
    tanks.resize(found.size());
    items.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        tanks[i] = found[i].first;
        items[i] = found[i].second;
    }
}

const SimItemIndex* SimItemIndex::Usable() {
    if (!g_current || g_current->count != g_gameDatabases.Inventory().Count())
        return nullptr;
    return g_current;
}

std::pair<const SimItemIndex::Item*, const SimItemIndex::Item*> SimItemIndex::ItemsOf(double tankId) const {
    const auto range = std::equal_range(tanks.begin(), tanks.end(), tankId);
    const Item* base = items.data();
    return {base + (range.first - tanks.begin()), base + (range.second - tanks.begin())};
}
