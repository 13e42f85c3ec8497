// The finder table: registering, replacing and removing registry entries by type name.
#include <string>

#include <gtest/gtest.h>

#include "core/ResourceFinder.h"
#include "core/TxInifileResource.h"

namespace {

// Registers finder functions under test names in the shared table, looks them up, replaces them
// and removes them again. Registering a null finder takes an entry out, and both tests remove what
// they added because the table outlives them. CountingFinder finds nothing and only raises sCalls,
// while IniFinder passes the call on to the ini-file registry.
int sCalls = 0;

SharedRef CountingFinder(String, uint32_t) {
    ++sCalls;
    return SharedRef();
}

SharedRef IniFinder(String path, uint32_t flags) { return TxInifileResource::FindOrCreate(std::move(path), flags); }

}  // namespace

TEST(ResourceFinder, RegisterReplaceAndRemove) {
    EXPECT_EQ(GetResourceFinder("TestFinderType"), nullptr);
    EXPECT_FALSE(FindOrCreateResource("TestFinderType", "/repo/x", 3)) << "nothing registered finds nothing";

    EXPECT_TRUE(RegisterResourceFinder("TestFinderType", CountingFinder));
    EXPECT_EQ(GetResourceFinder("TestFinderType"), &CountingFinder);
    EXPECT_EQ(GetResourceFinder("TestFinderTyp"), nullptr) << "names compare whole";
    // The empty result does not matter; the count below shows that the registered function was
    // called.
    FindOrCreateResource("TestFinderType", "/repo/x", 3);
    EXPECT_EQ(sCalls, 1);

    EXPECT_TRUE(RegisterResourceFinder("TestFinderType", IniFinder));
    // With flags 3 the ini registry creates a missing object, and creating does not load it, so no
    // such file has to exist.
    SharedRef ini = FindOrCreateResource("TestFinderType", "/repo/config/test.ini", 3);
    ASSERT_TRUE(ini);
    EXPECT_EQ(std::string(ini->TypeName().Chars()), "TxInifileResource") << "the later entry replaces the earlier";

    EXPECT_TRUE(RegisterResourceFinder("TestFinderType", nullptr));
    EXPECT_EQ(GetResourceFinder("TestFinderType"), nullptr);
    EXPECT_FALSE(RegisterResourceFinder("", CountingFinder)) << "an empty name";
    EXPECT_FALSE(RegisterResourceFinder(std::string(60, 'x').c_str(), CountingFinder)) << "a name too long";
}

TEST(ResourceFinder, AFullTableRefusesAndFreedSlotsAreReused) {
    std::string names[kResourceFinderCapacity + 1];
    uint32_t registered = 0;
    // One attempt more than there are slots. Entries from elsewhere may already take some, so
    // registered can stay below the capacity and only its upper bound is checked.
    for (uint32_t i = 0; i <= kResourceFinderCapacity; ++i) {
        names[i] = "FullTableType" + std::to_string(i);
        if (RegisterResourceFinder(names[i].c_str(), CountingFinder))
            ++registered;
    }
    EXPECT_LE(registered, kResourceFinderCapacity);
    EXPECT_FALSE(RegisterResourceFinder(names[kResourceFinderCapacity].c_str(), CountingFinder)) << "the table is full";
    EXPECT_TRUE(RegisterResourceFinder(names[0].c_str(), nullptr));
    EXPECT_TRUE(RegisterResourceFinder(names[kResourceFinderCapacity].c_str(), CountingFinder)) << "a freed slot";
    // Some of these names were refused and have no entry, so the result is not checked.
    for (const std::string& name : names)
        RegisterResourceFinder(name.c_str(), nullptr);
    EXPECT_EQ(GetResourceFinder(names[1].c_str()), nullptr);
}
