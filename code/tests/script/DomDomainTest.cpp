// Domains: names, what calling each builds, CAT_ARRAY and the array-domain cache.
#include "ScriptTestUtil.h"
#include "script/DomArray.h"
#include "script/DomArrayDomain.h"
#include "script/DomDomain.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Checks domains as values: their names, what calling each one builds, and which object stands for
// a domain when it has been copied. Domains are compared by address, but a var holds a copy, so
// AsDomain leads from the copy back to the shared object. CAT_ARRAY and GetArrayDomain both end in
// one cache with a single array domain per element domain, which keeps that comparison valid for
// arrays too. The cache is shared between tests and threads, so an element domain given to it has
// to live as long as the cache does.
TEST(DomDomain, NamesDomainsAndReferenceDomains) {
    struct Row { DomValue* domain; const char* name; };
    const Row rows[] = {
        {CAT_ARRAY, "CAT_ARRAY"}, {DOM_BOOL, "DOM_BOOL"}, {DOM_BUILTIN, "DOM_BUILTIN"},
        {DOM_DOMAIN, "DOM_DOMAIN"}, {DOM_FUNCTION, "DOM_FUNCTION"}, {DOM_NAMESPACE, "DOM_NAMESPACE"},
        {DOM_NIL, "DOM_NIL"}, {DOM_NUMBER, "DOM_NUMBER"}, {DOM_RESOURCE_HANDLE, "DOM_RESOURCE_HANDLE"},
        {DOM_STRING, "DOM_STRING"}, {DOM_VAR, "DOM_VAR"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Text(row.domain), row.name) << row.name;
        EXPECT_EQ(row.domain->Domain(), DOM_DOMAIN) << row.name;
        EXPECT_EQ(row.domain->AsDomain(), row.domain) << row.name;
        // A byte size of 0 marks a value that cannot be copied, and domains must be copyable
        // because vars store copies of them.
        EXPECT_NE(row.domain->ByteSize(), 0u) << row.name;
        // Of the domains listed, DOM_VAR alone is a reference domain.
        EXPECT_EQ(row.domain->IsReferenceDomain(), row.domain == DOM_VAR) << row.name;
    }
    EXPECT_EQ(gDomNil.Domain(), DOM_NIL);
    EXPECT_EQ(gDomTrue.Domain(), DOM_BOOL);
    // Nil is not a domain, and AsDomain then hands back the value itself.
    EXPECT_EQ(gDomNil.AsDomain(), static_cast<DomValue*>(&gDomNil));
}

TEST(DomDomain, CopiesOfADomainLeadBackToTheSharedOne) {
    DomVar var;
    var.Assign(DOM_BOOL);
    EXPECT_NE(var.ValueOf(), DOM_BOOL) << "the var holds a copy";
    EXPECT_EQ(Text(&var), "DOM_BOOL");
    // Code that has to recognise a domain goes through AsDomain first, since comparing the held
    // copy's address with DOM_BOOL fails.
    EXPECT_EQ(var.ValueOf()->AsDomain(), DOM_BOOL);
    EXPECT_EQ(var.ValueOf()->Domain(), DOM_DOMAIN);
}

TEST(DomDomain, CallingTheBuiltInDomains) {
    DomContext context;
    DomString twoAndAHalf{String("2.5")}, trueText{String("true")};
    DomNumber three(3.0);

    DomValue* zero = CallWith(context, DOM_NUMBER, {});
    EXPECT_EQ(zero->Domain(), DOM_NUMBER);
    EXPECT_EQ(zero->ToNumber(), 0.0) << "DOM_NUMBER()";
    EXPECT_EQ(CallWith(context, DOM_NUMBER, {&twoAndAHalf})->ToNumber(), 2.5) << "DOM_NUMBER('2.5')";
    DomValue* b = CallWith(context, DOM_BOOL, {&trueText});
    EXPECT_EQ(b->Domain(), DOM_BOOL);
    EXPECT_TRUE(b->ToBool()) << "DOM_BOOL('true')";
    EXPECT_FALSE(CallWith(context, DOM_BOOL, {})->ToBool()) << "DOM_BOOL()";
    // Checked ahead of the string calls below, because strings do get recorded in the context.
    EXPECT_EQ(context.ValueCount(), 0u) << "bools and numbers are not recorded";

    DomValue* s = CallWith(context, DOM_STRING, {&three});
    EXPECT_EQ(s->Domain(), DOM_STRING);
    EXPECT_EQ(Text(s), "3") << "DOM_STRING(3)";
    EXPECT_EQ(Text(CallWith(context, DOM_STRING, {})), "") << "DOM_STRING()";

    DomValue* v = CallWith(context, DOM_VAR, {});
    EXPECT_EQ(v->Domain(), DOM_VAR);
    EXPECT_EQ(v->ValueOf(), &gDomNil) << "DOM_VAR()";
    // DOM_VAR moves the text out of its argument instead of copying it, so the caller's string is
    // empty afterwards and cannot be used again for its old text.
    DomString taken{String("moved into the new var, long")};
    DomValue* w = CallWith(context, DOM_VAR, {&taken});
    EXPECT_EQ(Text(w), "moved into the new var, long") << "DOM_VAR(s) takes s over";
    EXPECT_EQ(Text(&taken), "");

    // These domains have nothing to construct: the argument is ignored and the result is the
    // shared nil itself, not a new one.
    for (DomValue* nothing : {DOM_NIL, DOM_BUILTIN, DOM_DOMAIN, DOM_RESOURCE_HANDLE})
        EXPECT_EQ(CallWith(context, nothing, {&three}), &gDomNil) << Text(nothing);
}

TEST(DomDomain, ArrayDomainsByCatArray) {
    DomContext context;
    DomArrayDomain* numbers = GetArrayDomain(DOM_NUMBER);
    EXPECT_EQ(GetArrayDomain(DOM_NUMBER), numbers) << "one array domain per element domain";
    EXPECT_EQ(Text(numbers), "DOM_ARRAY(DOM_NUMBER)");
    EXPECT_EQ(numbers->Domain(), CAT_ARRAY);
    EXPECT_EQ(numbers->AsDomain(), static_cast<DomValue*>(numbers));
    // The script's way to an array domain and the C++ function give the same object, not merely
    // one with the same name.
    EXPECT_EQ(CallWith(context, CAT_ARRAY, {DOM_NUMBER}), static_cast<DomValue*>(numbers));

    DomValue* strings = CallWith(context, CAT_ARRAY, {DOM_STRING});
    // An array domain is itself a valid element domain, so the names nest. Asking again with the
    // same inner domain finds the same nested one.
    DomValue* nested = CallWith(context, CAT_ARRAY, {strings});
    EXPECT_EQ(Text(nested), "DOM_ARRAY(DOM_ARRAY(DOM_STRING))");
    EXPECT_EQ(Text(strings), "DOM_ARRAY(DOM_STRING)") << "the inner domain is left as it was";
    EXPECT_EQ(CallWith(context, CAT_ARRAY, {strings}), nested);

    DomNumber five(5.0);
    // A number is not a domain, so there is no element type to build from and the result is nil,
    // as with no argument at all.
    EXPECT_EQ(CallWith(context, CAT_ARRAY, {&five}), &gDomNil) << "CAT_ARRAY(5)";
    EXPECT_EQ(CallWith(context, CAT_ARRAY, {}), &gDomNil) << "CAT_ARRAY()";
    DomVar boolDomain;
    // The var is looked through to the copy it holds, and that copy leads to the shared DOM_BOOL,
    // so no second array domain appears for it.
    boolDomain.Assign(DOM_BOOL);
    EXPECT_EQ(CallWith(context, CAT_ARRAY, {&boolDomain}), static_cast<DomValue*>(GetArrayDomain(DOM_BOOL)))
        << "CAT_ARRAY of a var holding DOM_BOOL";

    // A copy of an array domain (in a var) leads to the cached one.
    DomVar copy;
    copy.Assign(strings);
    EXPECT_NE(copy.ValueOf(), strings);
    EXPECT_EQ(copy.ValueOf()->AsDomain(), strings);
    EXPECT_EQ(CallWith(context, CAT_ARRAY, {&copy}), nested);
    // The array names the cached domain as its own, not the copy in the var, so arrays built
    // either way have equal domains by address.
    DomValue* built = CallWith(context, copy.ValueOf(), {});
    EXPECT_EQ(built->Domain(), strings) << "arrays built by a copy belong to the cached domain";
}

TEST(DomDomain, ArrayDomainCacheIsSharedAcrossThreads) {
    static DomVar marker;  // an element domain nobody asked for yet; it must outlive the cache entry
    // Each thread writes only its own element and the vector is not resized meanwhile, so the
    // results need no lock.
    std::vector<DomArrayDomain*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GetArrayDomain(&marker); });
    // All threads must be joined before the results are read; the join also makes their writes
    // visible here.
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
}

TEST(DomDomain, BuildingArrays) {
    DomContext context;
    DomNumber one(1.0), two(2.0), three(3.0);
    DomValue* array = CallWith(context, GetArrayDomain(DOM_NUMBER), {&one, &two, &three});
    EXPECT_EQ(Text(array), "[1,2,3]");
    EXPECT_EQ(array->Size(), 3u);
    // Index 0 gives the prototype, a default element that Size does not count; the three arguments
    // are at 1 to 3.
    EXPECT_EQ(array->Index(context, 0, false)->ToNumber(), 0.0) << "the prototype element";
    DomString seven{String("7")};
    // Arguments are converted to the element domain, so the text "7" becomes the number 7.
    EXPECT_EQ(Text(CallWith(context, GetArrayDomain(DOM_NUMBER), {&seven})), "[7]");

    DomString a{String("a")};
    // Elements of a DOM_VAR array are vars, which lets one list mix texts and numbers. The
    // element's domain is therefore DOM_VAR, and ValueOf is needed to reach the string in it.
    DomValue* list = CallWith(context, GetArrayDomain(DOM_VAR), {&a, &two});
    EXPECT_EQ(Text(list), "[a,2]");
    EXPECT_EQ(list->Index(context, 1, false)->Domain(), DOM_VAR);
    EXPECT_EQ(list->Index(context, 1, false)->ValueOf()->Domain(), DOM_STRING);

    // The inner call makes the domain for arrays of lists. The list passed to it becomes one
    // element and is not spread out, hence the double brackets.
    DomValue* lists = CallWith(context, CallWith(context, CAT_ARRAY, {GetArrayDomain(DOM_VAR)}), {list});
    EXPECT_EQ(Text(lists), "[[a,2]]") << "an array of lists";
    EXPECT_EQ(Text(lists->Index(context, 0, false)), "[]") << "whose prototype is an empty list";
}
