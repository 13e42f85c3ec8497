// Growable array; grows to max(request, capacity x 8/5, 64 bytes' worth of elements).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Plain element kinds that other modules name by size.
typedef void* Pointer;
typedef uint32_t Pod4;
typedef uint64_t Pod8;
struct Pod12 { uint32_t words[3]; };
struct Pod16 { uint32_t words[4]; };
struct Pod64 { uint32_t words[16]; };

// Heap block of n bytes for array buffers; a refused allocation stops the program.
void* ArrayHeapAllocate(size_t bytes);
// Returns a block from ArrayHeapAllocate; null is ignored.
void ArrayHeapFree(void* block);
// Resizes a block from ArrayHeapAllocate (or null) to n bytes, keeping its leading bytes; the heap
// may extend it in place. A refused allocation stops the program.
void* ArrayHeapResize(void* block, size_t bytes);

// Elements live contiguously in one heap buffer (null while the capacity is 0). Trivially copyable
// elements are copied bytewise and left uninitialised where the operations say so; other elements
// (String, SharedRef, records holding references) are move-constructed into a new buffer and
// destroyed or released when dropped.
template <typename T>
class Array {
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned array elements");
    static constexpr bool kPlain = std::is_trivially_copyable<T>::value;

public:
    // Smallest capacity the growth rule ever chooses: the first buffer holds at least 64 bytes.
    static constexpr uint32_t kMinimumCapacity =
        sizeof(T) >= 64 ? 1u : uint32_t((64 + sizeof(T) - 1) / sizeof(T));

    // An empty array without a buffer.
    constexpr Array() : data(nullptr), count(0), capacity(0) {}
    // An exact copy with capacity for exactly the source's count.
    Array(const Array& source) : data(nullptr), count(0), capacity(0) { CopyFrom(source); }
    // Takes over the source's buffer; the source becomes empty.
    Array(Array&& source) noexcept : data(source.data), count(source.count), capacity(source.capacity) {
        source.data = nullptr;
        source.count = source.capacity = 0;
    }
    // Drops every element and frees the buffer.
    ~Array() { Release(); }

    // CopyFrom.
    Array& operator=(const Array& source) { CopyFrom(source); return *this; }
    // Drops this array's elements and takes over the source's buffer; the source becomes empty.
    Array& operator=(Array&& source) noexcept {
        if (this != &source) {
            Release();
            data = source.data; count = source.count; capacity = source.capacity;
            source.data = nullptr;
            source.count = source.capacity = 0;
        }
        return *this;
    }

    // Number of elements.
    uint32_t Count() const { return count; }
    // Number of elements the buffer holds.
    uint32_t Capacity() const { return capacity; }
    // True when there are no elements.
    bool IsEmpty() const { return count == 0; }
    // The first element, or null without a buffer.
    T* Data() { return data; }
    const T* Data() const { return data; }
    // Element i (i < Count()).
    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }
    // The last element (Count() > 0).
    T& Last() { return data[count - 1]; }
    const T& Last() const { return data[count - 1]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

    // Capacity the growth rule chooses for n elements from the given capacity:
    // max(n, floor(capacity x 8 / 5), minimum), the product taken in 64 bits.
    static uint32_t GrowthCapacity(uint32_t current, uint32_t n) {
        uint64_t grown = uint64_t(current) * 8 / 5;
        if (grown > 0xFFFFFFFFu)
            grown = 0xFFFFFFFFu;
        uint64_t result = n > grown ? n : grown;
        return uint32_t(result > kMinimumCapacity ? result : kMinimumCapacity);
    }

    // New buffer of exactly n elements; the first min(count, n) elements move into it, the rest
    // are dropped; capacity becomes n and the count at most n.
    void Reallocate(uint32_t n) {
        if constexpr (kPlain) {
            // The heap's own resize: a large block grows in place instead of being copied and touched anew.
            if (n == 0) {
                ArrayHeapFree(data);
                data = nullptr;
            } else {
                data = static_cast<T*>(ArrayHeapResize(data, ByteSize(n)));
            }
            capacity = n;
            if (count > n)
                count = n;
            return;
        }
        T* fresh = n ? static_cast<T*>(ArrayHeapAllocate(ByteSize(n))) : nullptr;
        uint32_t kept = count < n ? count : n;
        Relocate(fresh, data, kept);
        DestroyRange(data + kept, count - kept);
        ArrayHeapFree(data);
        data = fresh;
        capacity = n;
        count = kept;
    }
    // Makes room for at least n elements by the growth rule; elements keep their order.
    void Reserve(uint32_t n) {
        if (n > capacity)
            Reallocate(GrowthCapacity(capacity, n));
    }
    // Sets the count to n, growing by the growth rule. New plain elements are uninitialised;
    // other elements are default-constructed (empty strings, null references), dropped ones destroyed.
    void Resize(uint32_t n) {
        Reserve(n);
        SetCountInPlace(n);
    }
    // Sets the count to n. With keepSpare the buffer grows by the growth rule and never shrinks;
    // without it a count above the capacity, or at or below the current count, reallocates to
    // exactly n (shrink to fit). New elements as in Resize.
    void SetCount(uint32_t n, bool keepSpare) {
        if (n > capacity) {
            Reallocate(keepSpare ? GrowthCapacity(capacity, n) : n);
            SetCountInPlace(n);
        } else if (!keepSpare && n <= count) {
            SetCountInPlace(n);
            if (capacity != n)
                Reallocate(n);
        } else {
            SetCountInPlace(n);
        }
    }
    // SetCount(n, false) for plain elements that survives a refused allocation: false, and the
    // array unchanged, when the heap cannot give the new buffer.
    bool TrySetCount(uint32_t n) {
        static_assert(kPlain, "TrySetCount moves elements bytewise");
        if (n > capacity || (n <= count && capacity != n)) {
            if (n == 0) {
                ArrayHeapFree(data);
                data = nullptr;
            } else {
                void* resized = std::realloc(data, ByteSize(n));
                if (!resized)
                    return false;
                data = static_cast<T*>(resized);
            }
            capacity = n;
        }
        count = n;
        return true;
    }
    // Appends a copy of value (which may be an element of this array); returns its index.
    uint32_t Append(const T& value) {
        if (count == capacity) {
            GrowAround(count, 1, [&](T* slot) { new (slot) T(value); });
        } else {
            new (data + count) T(value);
        }
        return count++;
    }
    // Appends value by moving it; returns its index.
    uint32_t Append(T&& value) {
        if (count == capacity) {
            GrowAround(count, 1, [&](T* slot) { new (slot) T(std::move(value)); });
        } else {
            new (data + count) T(std::move(value));
        }
        return count++;
    }
    // Appends n copies of value; n = 0 does nothing.
    void AppendRepeated(uint32_t n, const T& value) {
        if (n == 0)
            return;
        if (n > capacity - count) {
            GrowAround(count, n, [&](T* slot) {
                for (uint32_t i = 0; i < n; ++i)
                    new (slot + i) T(value);
            });
        } else {
            for (uint32_t i = 0; i < n; ++i)
                new (data + count + i) T(value);
        }
        count += n;
    }
    // Inserts a copy of value before element position (clamped to the count); later elements move up.
    void Insert(uint32_t position, const T& value) {
        if (position > count)
            position = count;
        if (count == capacity) {
            GrowAround(position, 1, [&](T* slot) { new (slot) T(value); });
            ++count;
            return;
        }
        if constexpr (kPlain) {
            T copy(value);  // value may be an element that the move below shifts
            std::memmove(static_cast<void*>(data + position + 1), data + position, ByteSize(count - position));
            std::memcpy(static_cast<void*>(data + position), &copy, sizeof(T));
        } else {
            T copy(value);
            if (position == count) {
                new (data + count) T(std::move(copy));
            } else {
                new (data + count) T(std::move(data[count - 1]));
                for (uint32_t i = count - 1; i > position; --i)
                    data[i] = std::move(data[i - 1]);
                data[position] = std::move(copy);
            }
        }
        ++count;
    }
    // Drops the last min(n, count) elements; the buffer is kept.
    void RemoveLast(uint32_t n = 1) {
        if (n > count)
            n = count;
        DestroyRange(data + count - n, n);
        count -= n;
    }
    // Removes n elements from position on (both clamped to the count); the elements behind the
    // range move down in order and the removed ones are dropped.
    void Erase(uint32_t position, uint32_t n) {
        if (position >= count)
            return;
        if (n > count - position)
            n = count - position;
        if (n == 0)
            return;
        if constexpr (kPlain) {
            std::memmove(static_cast<void*>(data + position), data + position + n,
                         ByteSize(count - position - n));
        } else {
            for (uint32_t i = position; i + n < count; ++i)
                data[i] = std::move(data[i + n]);
            DestroyRange(data + count - n, n);
        }
        count -= n;
    }
    // Makes this array an exact copy of the source (references gain one count per element);
    // the buffer is replaced by one of exactly the source's count when it is too small.
    void CopyFrom(const Array& source) {
        if (this == &source)
            return;
        DestroyRange(data, count);
        count = 0;
        if (capacity < source.count)
            Reallocate(source.count);
        if constexpr (kPlain) {
            if (source.count)
                std::memcpy(static_cast<void*>(data), source.data, ByteSize(source.count));
        } else {
            for (uint32_t i = 0; i < source.count; ++i)
                new (data + i) T(source.data[i]);
        }
        count = source.count;
    }
    // Drops every element and frees the buffer; count and capacity become 0.
    void Clear() {
        Release();
        data = nullptr;
        count = capacity = 0;
    }
    // Exchanges the two arrays' buffers.
    void Swap(Array& other) {
        std::swap(data, other.data);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }

private:
    static size_t ByteSize(uint32_t n) {
        if (sizeof(size_t) < 8 && n > SIZE_MAX / sizeof(T))
            return SIZE_MAX;  // refused by the heap: a fatal out-of-memory stop
        return size_t(n) * sizeof(T);
    }
    static void DestroyRange(T* first, uint32_t n) {
        if constexpr (!kPlain)
            for (uint32_t i = 0; i < n; ++i)
                first[i].~T();
    }
    // Moves n elements into uninitialised memory and ends the sources.
    static void Relocate(T* to, T* from, uint32_t n) {
        if (n == 0)
            return;
        if constexpr (kPlain) {
            std::memcpy(static_cast<void*>(to), from, ByteSize(n));
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                new (to + i) T(std::move(from[i]));
                from[i].~T();
            }
        }
    }
    // Grows by the growth rule for count + n elements, leaving a gap of n elements at position
    // that fill() constructs before the old buffer (which may hold fill's source) is freed.
    template <typename Fill>
    void GrowAround(uint32_t position, uint32_t n, Fill fill) {
        uint64_t needed = uint64_t(count) + n;
        uint32_t fresh_capacity = GrowthCapacity(capacity, needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(needed));
        T* fresh = static_cast<T*>(ArrayHeapAllocate(ByteSize(fresh_capacity)));
        fill(fresh + position);
        Relocate(fresh, data, position);
        Relocate(fresh + position + n, data + position, count - position);
        ArrayHeapFree(data);
        data = fresh;
        capacity = fresh_capacity;
    }
    // Sets the count within the capacity, constructing or dropping non-plain elements.
    void SetCountInPlace(uint32_t n) {
        if constexpr (!kPlain) {
            if (n > count)
                for (uint32_t i = count; i < n; ++i)
                    new (data + i) T();
            else
                DestroyRange(data + n, count - n);
        }
        count = n;
    }
    void Release() {
        DestroyRange(data, count);
        ArrayHeapFree(data);
    }

    T* data;
    uint32_t count;
    uint32_t capacity;
};
