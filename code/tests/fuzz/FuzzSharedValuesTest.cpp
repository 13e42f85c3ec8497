// The fuzz entries' check of the shared values: deliberate writes into each one are caught and
// reported with the target's name; lookups that only read are not.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "FuzzSharedValues.h"
#include "core/JsonValue.h"
#include "script/DomValues.h"

namespace {

// A script value of the shared nil's size, to overwrite it with.
class Impostor final : public DomValue {};

struct WriteCase {
    const char* name;
    std::function<void()> write;
    const char* report;  // the line the check prints
};

}  // namespace

TEST(FuzzSharedValues, ReadingLookupsChangeNothing) {
    FuzzSharedValues pristine;
    JsonValue list;
    list.SetArray();
    EXPECT_TRUE(list.Get("[4].a")->IsNil());
    EXPECT_TRUE(list.GetMutable("[4]")->IsNil());
    JsonValue number(int32_t(3));
    EXPECT_TRUE(number.AddMember("k")->IsNil());
    EXPECT_EQ(gDomNil.ToString(), "<nil>");
    EXPECT_TRUE(gDomTrue.ToBool());
    EXPECT_EQ(pristine.Changes(), "");
    FuzzCheckSharedValues(pristine, "Reader");  // returns
}

TEST(FuzzSharedValues, ComparesWithTheRecordNotWithAFixedState) {
    FuzzSharedValues pristine;
    gDomTrue.Not(1);
    EXPECT_EQ(pristine.Changes(), "the script's shared true is now false\n");
    gDomTrue.Not(1);
    EXPECT_EQ(pristine.Changes(), "");
}

TEST(FuzzSharedValuesDeathTest, EveryDeliberateWriteAbortsNamingTheTarget) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const WriteCase cases[] = {
        {"merge through a missing path",
         [] {
             JsonValue list;
             list.SetArray();
             JsonValue object;
             object.SetObject();
             object.SetIntAt("key", 1);
             list.GetMutable("[0][1]")->Merge(object);
         },
         "the shared nil JSON value is no longer nil \\(type 5\\)"},
        {"member of a non-object set",
         [] {
             JsonValue number(int32_t(3));
             number.AddMember("k")->SetInt(7);
         },
         "the shared nil JSON value is no longer nil \\(type 1\\)"},
        {"written and cleared again",
         [] {
             gJsonSharedNil.SetDouble(0.5);
             gJsonSharedNil.Clear();
         },
         "the shared nil JSON value was written"},
        {"script nil replaced", [] { new (&gDomNil) Impostor(); }, "the script's shared nil was overwritten"},
        {"script false raised", [] { gDomFalse.Increment(1); }, "the script's shared false is now true"},
        {"script true inverted", [] { gDomTrue.Not(1); }, "the script's shared true is now false"},
    };
    FuzzSharedValues pristine;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                c.write();
                FuzzCheckSharedValues(pristine, "Deliberate");
            },
            std::string("fuzz target Deliberate: an input wrote into a shared value:\n") + c.report);
    }
    EXPECT_EQ(pristine.Changes(), "");  // the writes happened in the dying children only
}
