// HashMap: hashes, bucket growth and shrinking, suspended rehashing, iteration order, key kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/BlobPool.h"
#include "core/HashMap.h"
#include "core/JsonValue.h"
#include "core/PoolAllocator.h"
#include "core/SharedObj.h"
#include "core/String.h"

namespace {

// Pins down a chained hash map whose iteration order is visible to its callers, so hash values,
// bucket counts and chain order are compared with fixed results. Integer keys of 32 bits are their
// own hash, which lets the tests pick keys that meet in one bucket and predict where they land.
// KeysInOrder turns a map into its visiting order: buckets ascending, each chain from its head.
// The later tests cover how other key kinds are probed and how nodes, references and pool memory
// are given back.
template <typename Map>
std::vector<uint32_t> KeysInOrder(const Map& map) {
    std::vector<uint32_t> keys;
    for (const auto& node : map)
        keys.push_back(uint32_t(node.key));
    return keys;
}

// Adds one to an outside counter when destroyed, so a test can see that the last reference is
// gone. The counter has to outlive the object.
class Counted : public SharedObj {
public:
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }

private:
    int* deaths;
};

}  // namespace

TEST(HashMap, HashesUseTheFnvVariantWithMultiplier0x0100011B) {
    struct Case { const char* name; uint32_t got, expected; };
    // Each byte is XORed in before the multiplication, and the result is kept to 32 bits: 'a'
    // gives (0x811C9DC5 XOR 0x61) * 0x0100011B = 0x5EA2444C. Text without bytes leaves the start
    // value 0x811C9DC5. The two 0xE9 rows differ because text bytes are sign-extended and plain
    // key bytes are not.
    const Case cases[] = {
        {"absent text", StringView().Hash(), 0x811C9DC5u},
        {"empty text", HashKeyTraits<String>::Hash("", nullptr), 0x811C9DC5u},
        {"'a'", HashKeyTraits<String>::Hash("a", nullptr), 0x5EA2444Cu},
        {"'abc' as a String", HashKeyTraits<String>::Hash(String("abc"), nullptr), 0x8DA3B683u},
        {"byte 0xE9 XORed as 0xFFFFFFE9", HashKeyTraits<String>::Hash("\xE9", nullptr), 0x715D86A4u},
        {"byte 0xE9 of a plain key, unsigned", HashBytes("\xE9", 1), 0xE6A1BFA4u},
        {"64-bit key 1, low byte first", HashKeyTraits<uint64_t>::Hash(1, nullptr), 0xC6ABE944u},
        {"64-bit key 1 << 32", HashKeyTraits<uint64_t>::Hash(uint64_t(1) << 32, nullptr), 0x45089234u},
        {"64-bit key 0x0123456789ABCDEF", HashUInt64(0x0123456789ABCDEFull), 0x7A2F1535u},
        {"32-bit key is its own hash", HashKeyTraits<uint32_t>::Hash(123456u, nullptr), 123456u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(HashMap, BucketsGrowThroughThePrimeTableAndShrinkBelowAQuarter) {
    HashMap<uint32_t, uint32_t> map;
    EXPECT_EQ(map.BucketCount(), 0u);
    EXPECT_EQ(map.BucketCapacity(), 0u) << "an empty map has no bucket array";
    // Without buckets there is nothing to take a remainder by, so a lookup has to answer null
    // before it chooses a bucket.
    EXPECT_EQ(map.FindNode(0, 0u), nullptr) << "lookups in an empty map";
    struct Step { uint32_t nodes, buckets; };
    // The steps fit a limit of 2.5 nodes per bucket. Five buckets allow 12.5, so 12 nodes stay and
    // the 13th moves the map to 47. Those allow 117.5, so the 118th moves it to 367.
    const Step growth[] = {{1, 5}, {12, 5}, {13, 47}, {117, 47}, {118, 367}};
    uint32_t inserted = 0;
    for (const Step& step : growth) {
        while (inserted < step.nodes) {
            map.FindOrInsert(inserted, inserted * 2);
            ++inserted;
        }
        EXPECT_EQ(map.BucketCount(), step.buckets) << step.nodes << " nodes";
    }
    EXPECT_GE(map.BucketCapacity(), 8u);
    // Values are twice their key, so this shows that nodes kept their own values through both
    // rebuilds and were not merely found.
    for (uint32_t key = 0; key < inserted; ++key)
        ASSERT_EQ(map.Find(key)->value, key * 2) << "key " << key;

    // The requested 26 is rounded up to 47, the next prime in the table. An explicit call may also
    // shrink the map, here with 118 nodes inside.
    map.Rehash(26);
    ASSERT_EQ(map.BucketCount(), 47u);
    for (uint32_t key = 117; key >= 12; --key)
        EXPECT_TRUE(map.Remove(key)) << "key " << key;
    EXPECT_EQ(map.BucketCount(), 47u) << "12 nodes in 47 buckets stay";
    // Shrinking starts below a quarter of the bucket count: 12 * 4 = 48 is not below 47, but 11 *
    // 4 = 44 is.
    EXPECT_TRUE(map.Remove(11u));
    EXPECT_EQ(map.BucketCount(), 5u) << "11 nodes in 47 buckets shrink to 5";
    EXPECT_FALSE(map.Remove(11u)) << "erasing an absent key";
    for (uint32_t key = 0; key < 11; ++key)
        map.Remove(key);
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.BucketCount(), 0u) << "erasing the last node frees the bucket array";
    EXPECT_EQ(map.BucketCapacity(), 0u);
    map.Rehash(1000);
    EXPECT_EQ(map.BucketCount(), 0u) << "rehashing an empty map clears it";
}

// Buckets are chosen by multiplying with a magic instead of dividing: the index must be exactly
// hash % count for every hash, or lookups and the observable iteration order would change.
TEST(HashMap, BucketIndexWithoutDivisionIsTheRemainder) {
    std::vector<uint32_t> divisors(kHashPrimes, kHashPrimes + kHashPrimeCount);
    // Adds divisors the prime table lacks: 1, powers of two, and values next to the 32-bit limit,
    // where a rounding error in the magic would show first.
    for (uint32_t d : {1u, 2u, 3u, 7u, 8u, 1000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFBu, 0xFFFFFFFFu})
        divisors.push_back(d);
    // A fixed start value makes the sequence the same on each run, so a failing hash can be
    // reproduced.
    uint32_t random = 12345;
    for (uint32_t d : divisors) {
        const uint64_t magic = HashModMagic(d);
        // Remainders change at multiples of the divisor, so the hashes sit on both sides of them.
        // The last two are the largest multiple of d that fits in 32 bits and the value before it.
        // For large d, 2 * d wraps around, which still gives a valid hash to test.
        std::vector<uint32_t> hashes = {0u, 1u, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0x7FFFFFFFu, 0x80000000u,
                                        0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu - 0xFFFFFFFFu % d,
                                        0xFFFFFFFFu - 0xFFFFFFFFu % d - 1};
        for (uint32_t k = 1; k < 64; ++k)   // around multiples of d spread over the range
            for (uint32_t around : {0xFFFFFFFFu, 0u, 1u}) {
                // The division and multiplication round down to a multiple of d. With d = 1000 and
                // k = 1, 67108863 becomes 67108000. Adding 0xFFFFFFFF and cutting to 32 bits is
                // the same as subtracting 1, so 67107999, 67108000 and 67108001 are tested.
                const uint64_t multiple = (0xFFFFFFFFull / 64) * k / d * d;
                hashes.push_back(uint32_t(multiple + around));
            }
        for (uint32_t k = 0; k < 20000; ++k) {
            random = random * 1664525u + 1013904223u;
            hashes.push_back(random);
        }
        for (uint32_t h : hashes)
            ASSERT_EQ(HashMod(h, magic, d), h % d) << "hash " << h << ", divisor " << d;
    }
    for (uint32_t i = 0; i < kHashPrimeCount; ++i) {
        EXPECT_EQ(kHashPrimeMagics[i], HashModMagic(kHashPrimes[i])) << "prime " << kHashPrimes[i];
        // Slots count from 1 so that 0 is free to mean that a number is not in the table.
        EXPECT_EQ(HashPrimeSlot(kHashPrimes[i]), i + 1) << "prime " << kHashPrimes[i];
    }
    for (uint32_t d : {0u, 4u, 6u, 0xFFFFFFFFu})
        EXPECT_EQ(HashPrimeSlot(d), 0u) << d << " is not in the table";

    // Maps through growth, shrinking, moves and clearing keep each key's node in bucket key % count
    // (integer keys are their own hash), so iteration follows the remainder.
    auto expectedOrder = [](const std::vector<uint32_t>& inserted, uint32_t buckets) {
        // A plain model of the map: each key goes to the front of the chain for its remainder, and
        // the chains are then joined in bucket order. It holds only for distinct keys and for a
        // map that was not rebuilt in between, as a rebuild reverses chains.
        std::vector<std::vector<uint32_t>> chains(buckets);
        for (uint32_t key : inserted)
            chains[key % buckets].insert(chains[key % buckets].begin(), key);
        std::vector<uint32_t> order;
        for (const auto& chain : chains)
            order.insert(order.end(), chain.begin(), chain.end());
        return order;
    };
    HashMap<uint32_t, uint32_t> map;
    std::vector<uint32_t> keys;
    for (uint32_t k = 0; k < 3000; ++k) {
        random = random * 1664525u + 1013904223u;
        // Repeated random numbers are skipped, so keys.size() is also the number of nodes the map
        // must visit.
        if (!map.Find(random)) {
            map.FindOrInsert(random, k);
            keys.push_back(random);
        }
    }
    for (uint32_t rehash : {0u, 6000u, 30u}) {   // as grown, then rebuilt larger and smaller
        if (rehash)
            map.Rehash(rehash);
        const uint32_t buckets = map.BucketCount();
        uint32_t visited = 0, lastBucket = 0;
        for (const auto& node : map) {   // buckets ascending: each node sits in bucket key % count
            // Remainders may never go down during the walk. A node in a bucket that does not match
            // its key would break that order or be missed by the lookups below.
            ASSERT_GE(node.key % buckets, lastBucket) << "key " << node.key << ", " << buckets << " buckets";
            lastBucket = node.key % buckets;
            ++visited;
        }
        EXPECT_EQ(visited, uint32_t(keys.size()));
        for (uint32_t key : keys)
            ASSERT_NE(map.Find(key), nullptr) << "key " << key << ", " << buckets << " buckets";
    }
    // The way buckets are chosen has to move along with the nodes, or lookups in the new map would
    // search the wrong chains.
    HashMap<uint32_t, uint32_t> moved(std::move(map));
    for (uint32_t key : keys)
        ASSERT_NE(moved.Find(key), nullptr) << "moved map, key " << key;
    HashMap<uint32_t, uint32_t> assigned;
    // The target already owns a node and buckets, so the move assignment has to replace live
    // contents and not just fill an empty map.
    assigned.FindOrInsert(1u, 1u);
    assigned = std::move(moved);
    for (uint32_t key : keys)
        ASSERT_NE(assigned.Find(key), nullptr) << "move-assigned map, key " << key;
    assigned.Clear();
    // With 5 buckets, 3, 8 and 13 share bucket 3, 4 is alone in bucket 4, and 0xFFFFFFFF falls in
    // bucket 0. The walk therefore gives 0xFFFFFFFF, 13, 8, 3, 4.
    const std::vector<uint32_t> few = {3u, 8u, 13u, 4u, 0xFFFFFFFFu};
    for (uint32_t key : few)
        assigned.FindOrInsert(key, key);
    EXPECT_EQ(assigned.BucketCount(), 5u);
    EXPECT_EQ(KeysInOrder(assigned), expectedOrder(few, 5)) << "cleared and filled again";
    map.FindOrInsert(6u, 6u);   // the moved-from map starts afresh
    EXPECT_EQ(map.BucketCount(), 5u);
    EXPECT_EQ(map.Find(6u)->value, 6u);
}

TEST(HashMap, SuspendedRehashingKeepsTheBucketCount) {
    HashMap<uint32_t, uint32_t> map;
    map.FindOrInsert(1u, 1u);
    // With growth held back, 100 nodes end up in 5 buckets, about 20 to a chain. Lookups get
    // slower but must stay correct.
    map.SetRehashSuspended(true);
    for (uint32_t key = 2; key <= 100; ++key)
        map.FindOrInsert(key, key);
    EXPECT_EQ(map.BucketCount(), 5u);
    for (uint32_t key = 2; key <= 100; ++key)
        EXPECT_EQ(map.Find(key)->value, key) << "key " << key;
    map.SetRehashSuspended(false);
    // Makes up for the growth that was held back, in one step from 5 to 181 buckets. The flag has
    // to be cleared before this call.
    map.RehashIfNeeded();
    EXPECT_EQ(map.BucketCount(), 181u) << "after the walk: the first prime >= count";

    // A suspended map without buckets still needs somewhere to put its first node.
    HashMap<uint32_t, uint32_t> empty;
    empty.SetRehashSuspended(true);
    empty.FindOrInsert(7u, 70u);
    EXPECT_EQ(empty.BucketCount(), 5u);
    EXPECT_EQ(empty.Find(7u)->value, 70u);
    empty.Destroy();
    EXPECT_FALSE(empty.RehashSuspended()) << "Destroy clears the flag";
}

TEST(HashMap, IterationVisitsBucketsInOrderAndEachChainNewestFirst) {
    HashMap<uint32_t, uint32_t> map;
    // In 5 buckets the keys 0, 5 and 10 share bucket 0, while 1 and 3 are alone in theirs. New
    // nodes go to the head of a chain, so 10 comes first.
    for (uint32_t key : {0u, 5u, 3u, 10u, 1u})
        map.FindOrInsert(key, 0u);
    EXPECT_EQ(KeysInOrder(map), (std::vector<uint32_t>{10, 5, 0, 1, 3}));

    // Rehashing pushes each old chain node at the head of its new bucket, reversing the chain.
    HashMap<uint32_t, uint32_t> chain;
    // All three are multiples of both 5 and 47, so they share bucket 0 before and after the
    // rebuild and only the order of the chain can change.
    for (uint32_t key : {0u, 235u, 470u})
        chain.FindOrInsert(key, 0u);
    EXPECT_EQ(KeysInOrder(chain), (std::vector<uint32_t>{470, 235, 0}));
    chain.Rehash(26);
    EXPECT_EQ(KeysInOrder(chain), (std::vector<uint32_t>{0, 235, 470})) << "47 buckets, all in bucket 0";

    // A copy inserts the source's nodes in iteration order.
    HashMap<uint32_t, uint32_t> copy(map);
    // The source is read as 10, 5, 0 and each node is put at the head of the copy's chain, so the
    // shared bucket comes out reversed.
    EXPECT_EQ(KeysInOrder(copy), (std::vector<uint32_t>{0, 5, 10, 1, 3}));
}

TEST(HashMap, AVisitorMayEraseAndFreeTheNodeItIsGiven) {
    HashMap<uint32_t, uint32_t> map;
    for (uint32_t key = 0; key < 40; ++key)
        map.FindOrInsert(key, key);
    // A shrink during the walk would relink nodes under the iterator, so code that erases while
    // visiting suspends rehashing first. Here 20 nodes in 47 buckets would not cause one, but the
    // order of calls is the one to follow.
    map.SetRehashSuspended(true);
    std::vector<uint32_t> visited;
    for (auto& node : map) {
        visited.push_back(node.key);
        // Erase only unlinks the node, so its hash and key can still be read for the call, and
        // FreeNode then ends it. The loop must already know the next node by then, because this
        // one is gone when it steps on.
        if (node.key % 2 == 0)
            map.FreeNode(map.Erase(node.hash, node.key));
    }
    map.SetRehashSuspended(false);
    map.RehashIfNeeded();
    EXPECT_EQ(visited.size(), 40u);
    EXPECT_EQ(map.Count(), 20u);
    EXPECT_EQ(map.BucketCount(), 47u);
    for (uint32_t key = 0; key < 40; ++key)
        EXPECT_EQ(map.Find(key) != nullptr, key % 2 == 1) << "key " << key;
}

TEST(HashMap, SixtyFourBitAndPointerKeysCompareAllBits) {
    HashMap<uint64_t, uint64_t> map;
    map.InsertOrAssign(uint64_t(1), uint64_t(10));
    // The lower 32 bits equal those of the key 1, so a comparison cut to 32 bits would merge the
    // two entries.
    map.InsertOrAssign(uint64_t(1) | (uint64_t(1) << 32), uint64_t(20));
    EXPECT_EQ(map.Count(), 2u) << "keys that differ only in their upper half";
    EXPECT_EQ(map.Find(uint64_t(1))->value, 10u);
    map.InsertOrAssign(uint64_t(1), uint64_t(11));
    // Assigning to a key that is present changes its value in place, so the count stays at two.
    EXPECT_EQ(map.Count(), 1u + 1u);
    EXPECT_EQ(map.Find(uint64_t(1))->value, 11u) << "InsertOrAssign replaces the value";
    EXPECT_EQ(map.FindOrInsert(uint64_t(1), uint64_t(99))->value, 11u) << "FindOrInsert keeps it";

    int a = 0, b = 0;
    HashMap<int*, int> pointers;
    pointers.FindOrInsert(&a, 1);
    pointers.FindOrInsert(&b, 2);
    EXPECT_EQ(pointers.Find(&b)->value, 2);
    // A pointer key is hashed as its address widened to 64 bits.
    EXPECT_EQ(pointers.Find(&a)->hash, HashUInt64(uint64_t(uintptr_t(&a))));
}

TEST(HashMap, StringKeysAcceptStringTextAndViewProbes) {
    HashMap<String, uint32_t> map;
    // The three inserts pass a String, plain text and a view. Lookups then use other forms than
    // the inserts did, which works only if all forms hash and compare alike.
    map.FindOrInsert(String("alpha"), 1u);
    map.FindOrInsert("a key that is longer than fifteen characters", 2u);
    map.InsertOrAssign(StringView("gamma"), 3u);
    EXPECT_EQ(map.Find("alpha")->value, 1u) << "text probe";
    EXPECT_EQ(map.Find(String("a key that is longer than fifteen characters"))->value, 2u) << "String probe";
    String gamma("gamma");
    EXPECT_EQ(map.Find(StringView(gamma))->value, 3u) << "String view probe";
    EXPECT_EQ(map.Find("gamm"), nullptr);
    EXPECT_EQ(map.Find("alpha")->hash, StringView("alpha").Hash());
    EXPECT_TRUE(map.Remove("alpha"));
    // The node is out of the map but still allocated, so the caller must hand it to FreeNode after
    // its last use.
    HashMap<String, uint32_t>::Node* node = map.Erase(StringView("gamma"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->key, "gamma") << "Erase hands the node over unfreed";
    map.FreeNode(node);
    EXPECT_EQ(map.Count(), 1u);

    HashMap<ThreadId, String> texts;
    texts.FindOrInsert(ThreadId(5), String("a value long enough to live in a block"));
    HashMap<ThreadId, String> copy(texts);
    // Appending to the copy would show up in the source if both maps still shared one text block.
    copy.Find(ThreadId(5))->value.AppendChar('!');
    EXPECT_EQ(texts.Find(ThreadId(5))->value, "a value long enough to live in a block") << "copies are independent";
}

TEST(HashMap, ReferenceKeysAndValuesAreReleasedByClear) {
    int deaths = 0;
    // A new object starts without references. The SharedRef passed to the map takes the first, and
    // once that temporary is gone the node's reference is the only one left.
    Counted* key = new Counted(&deaths);
    Counted* value = new Counted(&deaths);
    HashMap<SharedRef, uint32_t> byObject;
    byObject.InsertOrAssign(SharedRef(key), 7u);
    EXPECT_EQ(key->RefCount(), 1) << "the key node holds a reference";
    // The probe is a plain pointer, so looking a key up needs no reference of its own. The cast
    // gives it the base type that the map's keys refer to.
    EXPECT_EQ(byObject.Find(static_cast<SharedObj*>(key))->value, 7u) << "found by identity";
    HashMap<uint64_t, SharedRef> cache;
    cache.FindOrInsert(uint64_t(3), SharedRef(value));
    EXPECT_EQ(value->RefCount(), 1);
    // Clearing destroys the nodes and with them the last references, so `key` and `value` must not
    // be used from here on.
    byObject.Clear();
    cache.Clear();
    EXPECT_EQ(deaths, 2);
}

TEST(HashMap, PooledNamesCompareTheirTextsInTheKeyContextPool) {
    BlobPool names;
    // Keys are only entry numbers, and the map reads their texts from this pool, so the pool has
    // to outlive the map.
    HashMap<PooledName, uint32_t> index(&names);
    for (const char* name : {"width", "height", "depth"}) {
        uint32_t entry = names.AddString(name);
        // The node is made from the hash alone. Key and value must both be set before the next
        // lookup, which compares the key's text.
        HashMap<PooledName, uint32_t>::Node* node = index.NewNode(StringView(name).Hash());
        node->key = PooledName{entry};
        node->value = entry * 10;
    }
    EXPECT_EQ(index.Find("height")->value, 10u) << "probe by text";
    String depth("depth");
    // The names were added as entries 0, 1 and 2, and each value is ten times its entry, so
    // "depth" gives 20.
    EXPECT_EQ(index.Find(StringView(depth))->value, 20u) << "probe by String view";
    EXPECT_EQ(index.Find(PooledName{0})->value, 0u) << "probe by another entry";
    EXPECT_EQ(index.Find("dept"), nullptr);

    // Entry numbers keep their meaning in a copied pool, so the copied map can be pointed at that
    // pool and still find its names.
    BlobPool copiedNames(names);
    HashMap<PooledName, uint32_t> copy(index, &copiedNames);
    EXPECT_EQ(copy.KeyContext(), &copiedNames) << "a copy keeps the given key context";
    EXPECT_EQ(copy.Find("width")->value, 0u);
}

// Maps of other values may share the JSON key traits (the translation-key collector does); their
// nodes are of another size and must go back to their own pool, by Clear, Remove and FreeNode.
TEST(HashMap, NodesOfOtherValuesUnderTheJsonKeyTraitsReturnToTheirOwnPool) {
    typedef HashMap<String, uint32_t, JsonKeyTraits> SmallMap;
    PoolAllocator* own = PoolClassFor(sizeof(SmallMap::Node)).pool;
    PoolAllocator* members = PoolClassFor(sizeof(JsonMemberMap::Node)).pool;
    // If both node types came from one pool, the live counts could not tell a node returned to the
    // right place from one returned to the wrong place.
    ASSERT_NE(own, members) << "the test needs nodes of two pool sizes";
    JsonValue keep;  // holds a member node, so the members' pool is not emptied by accident
    keep.SetObject();
    keep.SetDoubleAt("a", 1);
    // Other code may have nodes alive in these pools, so the checks compare with the counts taken
    // here and not with zero.
    uint32_t ownBefore = own->LiveCount();
    uint32_t membersBefore = members->LiveCount();
    {
        SmallMap map;
        for (uint32_t i = 0; i < 40; ++i)
            map.InsertOrAssign(String(("key" + std::to_string(i)).c_str()), i);
        EXPECT_EQ(own->LiveCount(), ownBefore + 40);
        map.Remove(String("key3"));
        // Remove frees its node itself, while Erase leaves that to this call. Together they take
        // the 40 nodes down to 38, and Clear returns the rest.
        SmallMap::FreeNode(map.Erase(String("key4")));
        EXPECT_EQ(own->LiveCount(), ownBefore + 38);
        map.Clear();
    }
    EXPECT_EQ(own->LiveCount(), ownBefore);
    // An unchanged count shows that no small node was given back to the JSON members' pool.
    EXPECT_EQ(members->LiveCount(), membersBefore);
}
