// Chained hash map with pooled nodes, a 52-prime bucket table and a fixed, observable iteration order.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/Array.h"
#include "core/PoolAllocator.h"
#include "core/String.h"

// Operating-system thread id widened to 64 bits (upper half zero): the key of per-thread maps.
typedef uint64_t ThreadId;

// Starting value and multiplier of the engine's FNV-1a variant (not the standard FNV prime).
const uint32_t kHashBasis = 0x811C9DC5u;
const uint32_t kHashMultiplier = 0x0100011Bu;

// The FNV-1a variant over n bytes in memory order, each taken as 0 to 255.
inline uint32_t HashBytes(const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t h = kHashBasis;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * kHashMultiplier;
    return h;
}

// The FNV-1a variant over the 8 bytes of a 64-bit key, least significant byte first.
inline uint32_t HashUInt64(uint64_t key) {
    uint32_t h = kHashBasis;
    for (int i = 0; i < 8; ++i)
        h = (h ^ uint32_t((key >> (8 * i)) & 0xFF)) * kHashMultiplier;
    return h;
}

// Bucket counts, ascending; growth and shrinking choose the first one at least the request.
const uint32_t kHashPrimeCount = 52;
extern const uint32_t kHashPrimes[kHashPrimeCount];
// First prime of the table >= requested, or requested itself beyond the last one.
uint32_t HashBucketCountFor(uint32_t requested);

// The multiplier that turns x % d into two multiplications (Lemire's "fastmod"): 2^64 / d rounded
// up. With it HashMod answers exactly x % d for every 32-bit x and every d >= 1.
constexpr uint64_t HashModMagic(uint32_t d) { return UINT64_C(0xFFFFFFFFFFFFFFFF) / d + 1; }
// HashModMagic of each table prime, at the same index.
extern const uint64_t kHashPrimeMagics[kHashPrimeCount];
// 1 + the index of bucketCount in the prime table, or 0 for a count the table does not hold.
uint8_t HashPrimeSlot(uint32_t bucketCount);

// x % d, given magic = HashModMagic(d). A bucket is chosen for every lookup; a division there
// costs several times the two multiplications.
inline uint32_t HashMod(uint32_t x, uint64_t magic, uint32_t d) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 Wide;
    return uint32_t((Wide(magic * x) * d) >> 64);
#else
    (void)magic;
    return x % d;
#endif
}

// How a key type hashes and compares. Probes may be of other types where a specialisation says
// so (String keys accept String, text and StringView probes). The key context is the map's
// pointer for keys whose texts live elsewhere. The primary form serves plain keys: their bytes are
// hashed in memory order and compared whole.
template <typename K, typename Enable = void>
struct HashKeyTraits {
    static_assert(std::is_trivially_copyable<K>::value, "keys without traits must be plain values");
    static uint32_t Hash(const K& key, const void*) { return HashBytes(&key, sizeof key); }
    static bool Equals(const K& stored, const K& probe, const void*) {
        return std::memcmp(&stored, &probe, sizeof(K)) == 0;
    }
    static void Assign(K& stored, const K& key) { stored = key; }
};

// 32-bit integer keys (item ids): the key is its own hash.
template <typename K>
struct HashKeyTraits<K, typename std::enable_if<std::is_integral<K>::value && sizeof(K) <= 4>::type> {
    static uint32_t Hash(K key, const void*) { return uint32_t(key); }
    static bool Equals(K stored, K probe, const void*) { return stored == probe; }
    static void Assign(K& stored, K key) { stored = key; }
};

// 64-bit integer keys (thread ids, 64-bit values): FNV over the 8 bytes; all 64 bits compare.
template <typename K>
struct HashKeyTraits<K, typename std::enable_if<std::is_integral<K>::value && sizeof(K) == 8>::type> {
    static uint32_t Hash(K key, const void*) { return HashUInt64(uint64_t(key)); }
    static bool Equals(K stored, K probe, const void*) { return stored == probe; }
    static void Assign(K& stored, K key) { stored = key; }
};

// Pointer keys: the address widened to 64 bits, hashed as an 8-byte key; compared by identity.
template <typename P>
struct HashKeyTraits<P*, void> {
    static uint32_t Hash(const P* key, const void*) { return HashUInt64(uint64_t(uintptr_t(key))); }
    static bool Equals(const P* stored, const P* probe, const void*) { return stored == probe; }
    static void Assign(P*& stored, P* key) { stored = key; }
};

// String keys: the signed-byte string hash (StringView::Hash); compared by hash first, then text.
template <>
struct HashKeyTraits<String, void> {
    static uint32_t Hash(const String& key, const void*) { return HashSignedBytes(key.Data(), key.Length()); }
    static uint32_t Hash(const char* key, const void*) { return StringView(key).Hash(); }
    static uint32_t Hash(StringView key, const void*) { return key.Hash(); }
    // Inline, because a lookup compares a key whose hash already agreed: mostly the one equal key.
    static bool Equals(const String& stored, const String& probe, const void*) {
        return stored.Length() == probe.Length() && SameBytes(stored.Data(), probe.Data(), probe.Length());
    }
    static bool Equals(const String& stored, const char* probe, const void*) { return stored.EqualsCString(probe); }
    static bool Equals(const String& stored, StringView probe, const void*) {
        return probe.Str() ? stored.Equals(*probe.Str()) : stored.EqualsCString(probe.Text());
    }
    static void Assign(String& stored, const String& key) { stored = key; }
    static void Assign(String& stored, const char* key) { stored = key; }
    static void Assign(String& stored, StringView key) { stored = key.ToString(); }
};

// A node: key, value, link to the next node of the same bucket, and the key's full hash. The
// word after the hash sits in what would be padding: 0 for a node from the pools, else a mark its
// map's traits give it (see HashNodeReturn).
template <typename K, typename V>
struct HashNode {
    K key;
    V value;
    HashNode* next;
    uint32_t hash;
    uint32_t origin;
};

// Where a map's dropped nodes go: back to their pool, unless the map's traits take them
// (template <typename Node> static void ReturnNodes(void* const* nodes, uint32_t n): nodes of that
// shape some of which their owner made elsewhere, told apart by their origin word). The node type
// goes along because maps of other values may share the traits.
template <typename Traits, typename Node, typename = void>
struct HashNodeReturn {
    static void Many(void* const* nodes, uint32_t n) { PoolFreeManyFor<Node>(nodes, n); }
    static void One(Node* node) { PoolFreeFor<Node>(node); }
};
template <typename Traits, typename Node>
struct HashNodeReturn<Traits, Node,
                      decltype(Traits::template ReturnNodes<Node>(static_cast<void* const*>(nullptr), 0u))> {
    static void Many(void* const* nodes, uint32_t n) { Traits::template ReturnNodes<Node>(nodes, n); }
    static void One(Node* node) {
        void* slot = node;
        Traits::template ReturnNodes<Node>(&slot, 1);
    }
};

// Buckets are chains of pool nodes; a new node goes to the head of its bucket. The map grows when
// count x 100 > buckets x 250 to the first prime >= 2 x count and shrinks below 25 per cent on
// erasure (both products in 64 bits). Iteration visits buckets in ascending order and each chain
// from its head (newest first); other modules rely on that order. Not thread-safe: owners that
// share a map hold their own lock.
template <typename K, typename V, typename Traits = HashKeyTraits<K>>
class HashMap {
public:
    typedef HashNode<K, V> Node;
    static_assert(sizeof(Node) <= 256, "hash-map nodes come from the pools");

    // Walks the nodes in iteration order. The following node is fetched before the current one is
    // handed out, so a visitor may erase and free the node it was given (with rehashing suspended).
    class Iterator {
    public:
        Node& operator*() const { return *node; }
        Node* operator->() const { return node; }
        bool operator!=(const Iterator& other) const { return node != other.node; }
        bool operator==(const Iterator& other) const { return node == other.node; }
        Iterator& operator++() {
            node = following;
            Seek();
            return *this;
        }

    private:
        friend class HashMap;
        Iterator(const HashMap* owner, uint32_t startBucket, Node* first)
            : map(owner), bucket(startBucket), node(first), following(nullptr) {
            Seek();
        }
        // Moves to the next non-empty bucket when node is null and notes node's successor.
        void Seek() {
            while (!node && bucket < map->buckets.Count())
                node = map->buckets[bucket++];
            following = node ? node->next : nullptr;
        }
        const HashMap* map;
        uint32_t bucket;   // next bucket to look at
        Node* node;
        Node* following;
    };

    // An empty map (no buckets) with the given key context.
    constexpr explicit HashMap(void* keyContext = nullptr)
        : context(keyContext), count(0), rehashSuspended(0), primeSlot(0) {}
    // A copy with the source's key context (see the two-argument form).
    HashMap(const HashMap& source) : HashMap(source, source.context) {}
    // CopyConstruct: an empty map with the given key context into which every node of the source is
    // inserted in iteration order (keys and values copied); the suspended flag is copied last.
    HashMap(const HashMap& source, void* keyContext)
        : context(keyContext), count(0), rehashSuspended(0), primeSlot(0) {
        InsertCopies(source);
    }
    // Takes over the source's buckets, count and flag; the source becomes empty.
    HashMap(HashMap&& source) noexcept
        : context(source.context), buckets(std::move(source.buckets)), count(source.count),
          rehashSuspended(source.rehashSuspended), primeSlot(source.primeSlot) {
        source.count = 0;
        source.rehashSuspended = 0;
        source.primeSlot = 0;
    }
    // Destroy.
    ~HashMap() { Destroy(); }

    // Drops this map's nodes and copies the source's in again, keeping this map's key context.
    HashMap& operator=(const HashMap& source) {
        if (this != &source) {
            Destroy();
            InsertCopies(source);
        }
        return *this;
    }
    // Drops this map's nodes and takes over the source's; this map keeps its key context.
    HashMap& operator=(HashMap&& source) noexcept {
        if (this != &source) {
            Destroy();
            buckets = std::move(source.buckets);
            count = source.count;
            rehashSuspended = source.rehashSuspended;
            primeSlot = source.primeSlot;
            source.count = 0;
            source.rehashSuspended = 0;
            source.primeSlot = 0;
        }
        return *this;
    }

    // Number of nodes.
    uint32_t Count() const { return count; }
    // Number of buckets: 0 for a map without a bucket array.
    uint32_t BucketCount() const { return buckets.Count(); }
    // Capacity of the bucket array (at least 8 once it exists).
    uint32_t BucketCapacity() const { return buckets.Capacity(); }
    // The pointer that key comparison may use (the names pool of PooledName keys).
    void* KeyContext() const { return context; }
    // Replaces the key context.
    void SetKeyContext(void* keyContext) { context = keyContext; }
    // True while insertions and removals leave the bucket array alone.
    bool RehashSuspended() const { return rehashSuspended != 0; }
    // Sets or clears the suspended flag. After clearing it, the owner calls RehashIfNeeded.
    void SetRehashSuspended(bool suspended) { rehashSuspended = suspended ? 1 : 0; }

    // Hash of a key or probe as this map's instances compute it.
    template <typename P>
    uint32_t HashOf(const P& probe) const { return Traits::Hash(probe, context); }

    // The node whose stored hash is hash and whose key equals the probe, or null. An empty map
    // answers null without touching the buckets.
    template <typename P>
    Node* FindNode(uint32_t hash, const P& probe) const {
        if (count == 0 || buckets.Count() == 0)
            return nullptr;
        for (Node* node = buckets[BucketOf(hash)]; node; node = node->next)
            if (node->hash == hash && Traits::Equals(node->key, probe, context))
                return node;
        return nullptr;
    }
    // FindNode with the probe's own hash.
    template <typename P>
    Node* Find(const P& probe) const { return FindNode(HashOf(probe), probe); }
    // The value stored under the probe, or null.
    template <typename P>
    V* FindValue(const P& probe) const {
        Node* node = Find(probe);
        return node ? &node->value : nullptr;
    }

    // The existing node of the key, else a new one holding the key and a copy of defaultValue.
    template <typename P>
    Node* FindOrInsert(const P& key, const V& defaultValue = V()) {
        uint32_t hash = HashOf(key);
        if (Node* node = FindNode(hash, key))
            return node;
        Node* node = NewNode(hash);
        Traits::Assign(node->key, key);
        node->value = defaultValue;
        return node;
    }
    // As FindOrInsert, but value is stored whether the node existed or not.
    template <typename P>
    Node* InsertOrAssign(const P& key, const V& value) {
        uint32_t hash = HashOf(key);
        Node* node = FindNode(hash, key);
        if (!node) {
            node = NewNode(hash);
            Traits::Assign(node->key, key);
        }
        node->value = value;
        return node;
    }

    // Links a new node with the given hash at the head of its bucket, growing first when
    // count x 100 > buckets x 250. Key and value are default-constructed for the caller to fill.
    Node* NewNode(uint32_t hash) { return NewNodeInSlot(hash, PoolAllocateFor<Node>()); }
    // NewNode in a slot the caller took from the nodes' pool (PoolAllocateBatchFor<Node>).
    Node* NewNodeInSlot(uint32_t hash, void* slot) {
        ++count;
        if (uint64_t(count) * 100 > uint64_t(buckets.Count()) * 250) {
            uint64_t requested = uint64_t(count) * 2;
            Rehash(requested > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(requested));
        }
        if (buckets.Count() == 0)  // suspended before the first insertion: a map needs buckets
            Rebuild(HashBucketCountFor(uint32_t(count) * 2));
        Node* node = static_cast<Node*>(slot);
        new (&node->key) K();
        new (&node->value) V();
        node->hash = hash;
        node->origin = 0;
        Node*& head = buckets[BucketOf(hash)];
        node->next = head;
        head = node;
        return node;
    }

    // Unlinks the node of the probe and returns it (the caller frees it with FreeNode), or null.
    // Shrinks when count x 100 < buckets x 25; erasing the last node frees the bucket array.
    template <typename P>
    Node* Erase(uint32_t hash, const P& probe) {
        if (count == 0 || buckets.Count() == 0)
            return nullptr;
        Node** link = &buckets[BucketOf(hash)];
        for (Node* node = *link; node; link = &node->next, node = node->next) {
            if (node->hash == hash && Traits::Equals(node->key, probe, context)) {
                *link = node->next;
                --count;
                if (uint64_t(count) * 100 < uint64_t(buckets.Count()) * 25)
                    Rehash(count / 2);
                node->next = nullptr;
                return node;
            }
        }
        return nullptr;
    }
    // Erase with the probe's own hash.
    template <typename P>
    Node* Erase(const P& probe) { return Erase(HashOf(probe), probe); }
    // Erases the probe's node and frees it; true when there was one.
    template <typename P>
    bool Remove(const P& probe) {
        Node* node = Erase(probe);
        FreeNode(node);
        return node != nullptr;
    }
    // Destroys an unlinked node's key and value and returns it to its pool (or to where its
    // traits say it came from); null is ignored.
    static void FreeNode(Node* node) {
        if (!node)
            return;
        node->key.~K();
        node->value.~V();
        HashNodeReturn<Traits, Node>::One(node);
    }

    // Rebuilds the buckets for the first prime >= requested (the request itself beyond the table);
    // nodes keep their stored hashes. Does nothing while suspended; clears an empty map.
    void Rehash(uint32_t requested) {
        if (rehashSuspended)
            return;
        if (count == 0) {
            Clear();
            return;
        }
        Rebuild(HashBucketCountFor(requested));
    }
    // After a suspended walk: Rehash(count) when the load is above 250 or below 25 per cent.
    void RehashIfNeeded() {
        uint64_t load = uint64_t(count) * 100, size = buckets.Count();
        if (load > size * 250 || load < size * 25)
            Rehash(count);
    }

    // Drops every node (key and value destroyed), returns it to its pool and frees the bucket
    // array; the suspended flag stays.
    void Clear() {
        // The nodes go back to their pool as one chain, under one lock, in the order they were
        // dropped: the pool hands them out again in that order, so a map built again in the same
        // order as the one dropped (a document read again) meets its nodes in the same order.
        // The dropped nodes are gathered in an array rather than linked through their slots.
        Node* local[24];
        Array<Node*> many;
        Node** dropped = local;
        uint32_t room = 24;
        if (count > room) {
            many.Resize(count);
            dropped = many.Data();
            room = count;
        }
        uint32_t freed = 0;
        uint32_t bucketCount = buckets.Count();
        // Nodes lie scattered in their pool: the heads of the buckets ahead are fetched together
        // while the nodes before them are dropped, and so is each node's successor.
        const uint32_t kAhead = 16;
        for (uint32_t b = 0; b < bucketCount && b < kAhead; ++b)
            PrefetchNode(buckets[b]);
        for (uint32_t b = 0; b < bucketCount; ++b) {
            if (b + kAhead < bucketCount)
                PrefetchNode(buckets[b + kAhead]);
            Node*& head = buckets[b];
            Node* node = head;
            while (node) {
                Node* following = node->next;
                PrefetchNode(following);
                node->key.~K();
                node->value.~V();
                if (freed == room) {  // more nodes than counted: return what is gathered so far
                    HashNodeReturn<Traits, Node>::Many(reinterpret_cast<void* const*>(dropped), freed);
                    freed = 0;
                }
                dropped[freed++] = node;
                node = following;
            }
            head = nullptr;
        }
        if (freed)
            HashNodeReturn<Traits, Node>::Many(reinterpret_cast<void* const*>(dropped), freed);
        buckets.Clear();
        primeSlot = 0;
        count = 0;
    }
    // Clear, and the suspended flag is cleared too.
    void Destroy() {
        Clear();
        rehashSuspended = 0;
    }

    Iterator begin() const { return Iterator(this, 0, nullptr); }
    Iterator end() const { return Iterator(this, buckets.Count(), nullptr); }

private:
    // The bucket of a hash: hash % BucketCount(), without a division for the table's primes.
    uint32_t BucketOf(uint32_t hash) const {
        const uint32_t size = buckets.Count();
        return primeSlot ? HashMod(hash, kHashPrimeMagics[primeSlot - 1], size) : hash % size;
    }
    void InsertCopies(const HashMap& source) {
        for (const Node& from : source) {
            Node* node = NewNode(from.hash);
            node->key = from.key;
            node->value = from.value;
        }
        rehashSuspended = source.rehashSuspended;
    }
    // Asks for both cache lines a node may span; null is ignored.
    static void PrefetchNode(const Node* node) {
        if (node) {
            __builtin_prefetch(node);
            if (sizeof(Node) > 64)
                __builtin_prefetch(reinterpret_cast<const char*>(node) + 64);
        }
    }
    // Moves every node, bucket by bucket and chain by chain, to the head of its new bucket.
    void Rebuild(uint32_t size) {
        Array<Node*> fresh;
        fresh.Reallocate(size > 8 ? size : 8);
        fresh.Resize(size);
        std::memset(static_cast<void*>(fresh.Data()), 0, sizeof(Node*) * size_t(size));
        for (Node* head : buckets) {
            Node* node = head;
            while (node) {
                Node* following = node->next;
                Node*& target = fresh[node->hash % size];
                node->next = target;
                target = node;
                node = following;
            }
        }
        buckets.Swap(fresh);
        primeSlot = HashPrimeSlot(size);
    }

    void* context;
    Array<Node*> buckets;
    uint32_t count;
    uint8_t rehashSuspended;
    uint8_t primeSlot;   // HashPrimeSlot of the bucket count: which magic BucketOf uses, 0 for none
};
