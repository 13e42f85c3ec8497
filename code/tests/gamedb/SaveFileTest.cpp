// Save files across platforms: a save slot written on Linux reads to the same values on every
// platform, and writing it back gives the same bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "core/DbResource.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/ProfileDb.h"

using fstest::ReadHostText;
using fstest::Std;
using fstest::WriteHostText;

namespace {

const std::string kFixture = std::string(AQUASIM_TEST_DATA) + "/crossplatform/";

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// "/repo" over a temporary folder holding the fixture's files in its folder "1".
struct FixtureSlot : fstest::BoundRepo {
    FixtureSlot() {
        for (const char* name : {"inventory.json", "profiles.json"})
            WriteHostText(Host(std::string("1/") + name), ReadHostText(kFixture + name));
    }
    static SharedRef Ref(const char* path) { return DbResource::FindOrCreate(String(path), 3); }
};

}  // namespace

// The fixture is a slot as the Linux build saves it: numbers of up to 17 digits, exponents both
// ways, 2^53, a float widened to double, text outside the BMP. Reading rounds each number text to
// the same double and writing gives each double the same text on every platform.
TEST(SaveFile, ASlotWrittenOnLinuxReadsToTheSameValuesAndWritesTheSameBytes) {
    FixtureSlot slot;
    InventoryDb inventory;
    ProfileDb profiles;
    inventory.Load(FixtureSlot::Ref("/repo/1/inventory.json"));
    profiles.Load(FixtureSlot::Ref("/repo/1/profiles.json"));
    ASSERT_EQ(inventory.Count(), 2u);
    ASSERT_EQ(profiles.Count(), 1u);

    const JsonValue* fish = inventory.FindItem(41);
    ASSERT_NE(fish, nullptr);
    struct Case {
        const char* path;
        double expected;
    } cases[] = {
        {"position.x", 0.3},
        {"position.y", 0.0},
        {"position.z", 1e21},
        {"sim.E", 2.718281828459},
        {"sim.L", 3.14159265359},
        {"sim.T", 298.15},
        {"sim.W", 0.10000000149},
        {"sim.avogadro", 6.02214076e23},
        {"sim.big", 9007199254740992.0},
        {"sim.count", 2147483647.0},
        {"sim.frac", 1.234e-6},
        {"sim.near", 7.0},
        {"sim.neg", -123456.789000000004},
        {"sim.pH", 7.05},
        {"sim.rate", 1e-7},
        {"sim.third", 0.333333333333},
    };
    for (const Case& c : cases) {
        double value = 12345.0;
        EXPECT_TRUE(JsonValue::GetDouble(fish->Find(c.path), value)) << c.path;
        EXPECT_EQ(Bits(value), Bits(c.expected)) << c.path << " read as " << value;
    }
    String name;
    ASSERT_TRUE(JsonValue::ToString(fish->Find("name"), name));
    EXPECT_EQ(Std(name), "Zo\xC3\xAB \xF0\x9F\x90\x9F") << "UTF-8 text outside the BMP included";
    double stress = 0.0;
    EXPECT_TRUE(JsonValue::GetDouble(inventory.FindItem(7)->Find("sim.stress"), stress));
    EXPECT_EQ(Bits(stress), Bits(1e-300));
    double volume = 0.0;
    EXPECT_TRUE(JsonValue::GetDouble(profiles.Current()->Find("settings.sound_music_volume"), volume));
    EXPECT_EQ(Bits(volume), Bits(0.7));

    slot.root.As<FsSystem>()->MakeDirectory("/repo/2");
    inventory.SaveAs(String("/repo/2/inventory.json"));
    profiles.SaveAs(String("/repo/2/profiles.json"));
    for (const char* name : {"inventory.json", "profiles.json"})
        EXPECT_EQ(ReadHostText(slot.Host(std::string("2/") + name)), ReadHostText(kFixture + name)) << name;
}
