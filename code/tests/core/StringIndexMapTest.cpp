// StringIndexMap: lookups by text with the engine's string hash over signed bytes, the growth
// rule, the stream form in iteration order, copies over another pool, and pools whose strings
// lie outside their bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemoryStream.h"
#include "core/StringIndexMap.h"

namespace {

uint32_t ExpectedHash(const char* text) {
    uint32_t h = 0x811C9DC5u;
    for (const char* p = text; *p; ++p)
        h = (h ^ uint32_t(int32_t(int8_t(*p)))) * 0x0100011Bu;
    return h;
}

TEST(StringIndexMapTest, FindOrInsertByTextKeepsTheFirstKey) {
    BlobPool pool;
    uint32_t a = pool.AddString("fin");
    uint32_t b = pool.AddString("gill\xC3\xA9");
    uint32_t c = pool.AddString("fin");  // same text, another entry
    StringIndexMap map(&pool);
    StringIndexMap::Node* first = map.FindOrInsert(a, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hash, ExpectedHash("fin"));
    StringIndexMap::Node* second = map.FindOrInsert(b, 8);
    EXPECT_EQ(second->hash, ExpectedHash("gill\xC3\xA9"));  // bytes above 0x7F widen with their sign
    StringIndexMap::Node* again = map.FindOrInsert(c, 9);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->key.index, a);
    EXPECT_EQ(again->value, 9u);
    EXPECT_EQ(map.Count(), 2u);
    EXPECT_EQ(map.Find(ExpectedHash("fin"), c), first);
    EXPECT_EQ(map.Find(ExpectedHash("fin") + 1, c), nullptr);
    EXPECT_EQ(map.FindText("gill\xC3\xA9"), second);
    EXPECT_EQ(map.FindText("gil"), nullptr);
    EXPECT_EQ(map.FindOrInsert(99, 1), nullptr);  // no such string
    map.Clear();
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.BucketCount(), 0u);
}

TEST(StringIndexMapTest, GrowsBeforeTheEntryThatPassesTheLoad) {
    BlobPool pool;
    StringIndexMap map(&pool);
    for (int i = 0; i < 13; ++i) {
        uint32_t key = pool.AddString(("n" + std::to_string(i)).c_str());
        map.FindOrInsert(key, uint32_t(i));
        // buckets x 250 < n x 100 + 100 before inserting with n entries: 5 buckets hold 12.
        EXPECT_EQ(map.BucketCount(), i < 12 ? 5u : HashBucketCountFor(26)) << i;
    }
}

TEST(StringIndexMapTest, StreamFormCopiesAndStringsOutsideThePool) {
    BlobPool pool;
    StringIndexMap map(&pool);
    for (int i = 0; i < 20; ++i)
        map.FindOrInsert(pool.AddString(("joint" + std::to_string(i)).c_str()), uint32_t(100 + i));
    GrowableMemoryStream out;
    ASSERT_TRUE(out.WriteStringIndexMap(map));
    const Array<uint8_t>& bytes = out.Bytes();
    ASSERT_EQ(bytes.Count(), 4u + 20 * 8);
    // Entries follow the iteration order: bucket by bucket, each chain from its head.
    uint32_t k = 0;
    for (const StringIndexMap::Node& node : map) {
        uint32_t stored[2];
        std::memcpy(stored, bytes.Data() + 4 + 8 * k++, 8);
        EXPECT_EQ(stored[0], node.key.index);
        EXPECT_EQ(stored[1], node.value);
    }

    StringIndexMap back(&pool);
    back.FindOrInsert(0, 5);
    SharedRef in(new MemoryStream(const_cast<uint8_t*>(bytes.Data()), bytes.Count(), false));
    ASSERT_TRUE(in.As<Stream>()->ReadStringIndexMap(back));
    EXPECT_EQ(back.Count(), 20u);
    EXPECT_EQ(back.FindText("joint7")->value, 107u);

    BlobPool other(pool);
    StringIndexMap copy(map, &other);
    EXPECT_EQ(copy.Pool(), &other);
    EXPECT_EQ(copy.FindText("joint19")->value, 119u);

    // An entry naming a string that is missing, or whose bytes lie outside the pool, is skipped;
    // a cut stream fails.
    BlobPool broken;
    broken.AddString("ok");
    broken.Spans().Append(1000);
    broken.Spans().Append(4);
    uint32_t words[7] = {3, 0, 1, 1, 2, 9, 3};
    StringIndexMap partial(&broken);
    SharedRef three(new MemoryStream(words, sizeof words, false));
    EXPECT_TRUE(three.As<Stream>()->ReadStringIndexMap(partial));
    EXPECT_EQ(partial.Count(), 1u);
    SharedRef cut(new MemoryStream(words, 10, false));
    EXPECT_FALSE(cut.As<Stream>()->ReadStringIndexMap(partial));
}

}  // namespace
