// The bucket-count table shared by every hash-map instance.
#include "core/HashMap.h"

// The primes, listed once for both tables below.
#define AQUASIM_HASH_PRIMES(X) \
    X(5u) X(11u) X(23u) X(47u) X(97u) X(181u) X(367u) X(521u) \
    X(727u) X(1031u) X(1451u) X(2053u) X(2897u) X(4099u) X(5801u) X(8209u) \
    X(11587u) X(16411u) X(23173u) X(32771u) X(46349u) X(65537u) X(92683u) X(131101u) \
    X(185369u) X(262147u) X(370759u) X(524309u) X(741457u) X(1048583u) X(1482919u) X(2097169u) \
    X(2965847u) X(4194319u) X(5931649u) X(8388617u) X(11863289u) X(16777259u) X(23726569u) X(33554467u) \
    X(47453149u) X(67108879u) X(94906297u) X(134217757u) X(189812533u) X(268435459u) X(379625083u) X(536870923u) \
    X(759250133u) X(1073741827u) X(1518500279u) X(2147483659u)

#define AQUASIM_HASH_PRIME(p) p,
const uint32_t kHashPrimes[kHashPrimeCount] = {AQUASIM_HASH_PRIMES(AQUASIM_HASH_PRIME)};
#undef AQUASIM_HASH_PRIME

// Constant-initialised like the primes, so maps made by static constructors find it filled.
#define AQUASIM_HASH_MAGIC(p) HashModMagic(p),
const uint64_t kHashPrimeMagics[kHashPrimeCount] = {AQUASIM_HASH_PRIMES(AQUASIM_HASH_MAGIC)};
#undef AQUASIM_HASH_MAGIC
#undef AQUASIM_HASH_PRIMES

uint32_t HashBucketCountFor(uint32_t requested) {
    for (uint32_t prime : kHashPrimes)
        if (prime >= requested)
            return prime;
    return requested;
}

uint8_t HashPrimeSlot(uint32_t bucketCount) {
    for (uint32_t i = 0; i < kHashPrimeCount; ++i)
        if (kHashPrimes[i] == bucketCount)
            return uint8_t(i + 1);
    return 0;
}
