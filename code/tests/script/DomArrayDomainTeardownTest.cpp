// The array-domain cache and the engine teardown: the cache hands itself to the teardown when it
// is made, and after the teardown its nodes are gone and a later lookup fills it again. The case
// runs in a child process: the teardown also destroys the global log.
#include "ScriptTestUtil.h"
#include "core/EngineTeardown.h"
#include "core/PoolAllocator.h"
#include "script/DomArrayDomain.h"
#include "script/DomDomain.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

uint32_t LivePoolSlots() {
    return gPool32.LiveCount() + gPool64.LiveCount() + gPool128.LiveCount() + gPool256.LiveCount();
}

void ArrayDomainCacheFreedByTeardown() {
    DomArrayDomain* numbers = GetArrayDomain(DOM_NUMBER);
    GetArrayDomain(DOM_STRING);
    GetArrayDomain(numbers);
    if (LivePoolSlots() == 0)
        std::exit(2);  // the cache's nodes come from the pools
    ReleaseEngineGlobals();
    ReleaseEngineGlobals();
    ReleaseEngineGlobals();
    if (LivePoolSlots() != 0)
        std::exit(3);
    DomArrayDomain* again = GetArrayDomain(DOM_NUMBER);
    if (again == numbers || Text(again) != "DOM_ARRAY(DOM_NUMBER)")
        std::exit(4);
    ReleaseEngineGlobals();
    std::exit(LivePoolSlots() == 0 ? 0 : 5);
}

}  // namespace

TEST(ArrayDomainCacheDeathTest, FreedByTheEngineTeardown) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(ArrayDomainCacheFreedByTeardown(), ::testing::ExitedWithCode(0), "");
}
