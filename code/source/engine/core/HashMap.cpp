// The bucket-count table shared by every hash-map instance.
#include "core/HashMap.h"

const uint32_t kHashPrimes[kHashPrimeCount] = {
    5u,         11u,        23u,        47u,        97u,         181u,        367u,        521u,
    727u,       1031u,      1451u,      2053u,      2897u,       4099u,       5801u,       8209u,
    11587u,     16411u,     23173u,     32771u,     46349u,      65537u,      92683u,      131101u,
    185369u,    262147u,    370759u,    524309u,    741457u,     1048583u,    1482919u,    2097169u,
    2965847u,   4194319u,   5931649u,   8388617u,   11863289u,   16777259u,   23726569u,   33554467u,
    47453149u,  67108879u,  94906297u,  134217757u, 189812533u,  268435459u,  379625083u,  536870923u,
    759250133u, 1073741827u, 1518500279u, 2147483659u,
};

uint32_t HashBucketCountFor(uint32_t requested) {
    for (uint32_t prime : kHashPrimes)
        if (prime >= requested)
            return prime;
    return requested;
}
