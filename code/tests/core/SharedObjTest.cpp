// SharedObj and SharedRef: counting, assignment order, never-freed objects, description texts.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/SharedObj.h"
#include "core/String.h"

namespace {

class Probe : public SharedObj {
public:
    // The destructor writes through this pointer, so the counter must outlive the object.
    explicit Probe(int* deaths) : deaths(deaths) {}
    ~Probe() override { ++*deaths; }
    StringView TypeName() const override { return StringView("Probe"); }

private:
    int* deaths;
};

class Named : public SharedObj {
public:
    void Describe(String& out) const override { out = "named object"; }
};

}  // namespace

TEST(SharedObj, AssigningTheHeldObjectNeverFreesIt) {
    int deaths = 0;
    Probe* object = new Probe(&deaths);
    EXPECT_EQ(object->RefCount(), 0) << "a new object starts at 0";
    SharedRef a(object);
    SharedRef& alias = a;
    // Releasing the old object before counting the new one would take the count from 1 to 0 here
    // and delete the object still being assigned.
    a = alias;
    EXPECT_EQ(object->RefCount(), 1) << "self-assignment";
    SharedRef b(object);
    a = b;
    a.Assign(b);
    a.AssignPtr(object);
    EXPECT_EQ(object->RefCount(), 2) << "assigning another reference to the same object";
    EXPECT_EQ(deaths, 0);
    // The move takes over b's count instead of adding one, so the total stays 2: a and moved.
    SharedRef moved(std::move(b));
    EXPECT_FALSE(b) << "a moved-from reference is null";
    EXPECT_EQ(object->RefCount(), 2);
    a.Reset();
    EXPECT_EQ(deaths, 0);
    // Reset left moved as the sole holder, so assigning an empty reference takes the count from 1
    // to 0 and runs the destructor.
    moved = SharedRef();
    EXPECT_EQ(deaths, 1) << "the last release deletes the object exactly once";
}

TEST(SharedObj, ANegativeCountIsNeverFreed) {
    int deaths = 0;
    Probe* object = new Probe(&deaths);
    object->SetRefCount(int32_t(0x80000001u));
    for (int i = 0; i < 3; ++i) {
        SharedRef ref(object);
        SharedRef copy(ref);
    }
    // No reference was taken for this release. The unchanged count below shows that a negative
    // count is not even decremented.
    object->Release();
    EXPECT_EQ(object->RefCount(), int32_t(0x80000001u));
    EXPECT_EQ(deaths, 0);
    delete object;  // its owner deletes it explicitly
    EXPECT_EQ(deaths, 1);
}

TEST(SharedObj, DescriptionTexts) {
    SharedObj plain;
    String text;
    plain.Describe(text);
    char expected[40];
    std::snprintf(expected, sizeof expected, "0x%llx", static_cast<unsigned long long>(uintptr_t(&plain)));
    EXPECT_EQ(text, expected) << "0x and the address in lower-case hexadecimal";
    String same;
    plain.ToString(same);
    EXPECT_EQ(same, text) << "ToString defaults to Describe";
    EXPECT_EQ(plain.TypeName().ToString(), "SharedObj");

    Named named;
    // The string still holds the address text from above, so the result must replace the old
    // content, not extend it.
    named.ToString(text);
    EXPECT_EQ(text, "named object") << "ToString uses an overridden Describe";
    // Declared before the reference so that it is destroyed after it; the probe's destructor still
    // increments it at the end of the test.
    int deaths = 0;
    SharedRef probe(new Probe(&deaths));
    EXPECT_EQ(probe->TypeName().ToString(), "Probe");

    EXPECT_EQ(SharedObj::Summary(), "SharedObj Summary: n/a\n");
}
