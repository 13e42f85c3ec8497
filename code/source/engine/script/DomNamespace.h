// DomNamespace: an ordered list of named script values with a name index (domain DOM_NAMESPACE).
#pragma once
#include "core/Array.h"
#include "core/BlobPool.h"
#include "core/HashMap.h"
#include "script/DomValue.h"

// Member i, flag word i and name entry i belong together; indices are 0-based and never change
// while the namespace lives. A name is bound in the index at most once, to the first member defined
// under it; a later member of the same name is reachable by index only. Members defined with Define
// are borrowed (the caller keeps them alive); DefineCopy and DefineMove members live in heap blocks
// the namespace owns (flag bit 0). A member is never null: the shared nil stands for a missing value.
class DomNamespace : public DomValue {
public:
    typedef HashMap<PooledName, uint32_t> NameIndex;

    // Flag bit: the namespace owns the member's heap block.
    static constexpr uint32_t kOwned = 0x1;
    // Flag bits kept by the compiler front end: a parameter declared after "move".
    static constexpr uint32_t kMoveParameter = 0x20;
    // Flag bits kept by the compiler front end: an identifier was resolved to the member.
    static constexpr uint32_t kReferenced = 0x4000;

    // Init: no members, no names, an empty index over the own names pool.
    DomNamespace();
    // InitCopy: flag words, names and index copied; owned members copied, borrowed ones shared.
    DomNamespace(const DomNamespace& source);
    // InitMove: takes the source's arrays and index over; the source is left empty.
    DomNamespace(DomNamespace&& source) noexcept;
    // Destroy: the owned members die with the namespace.
    ~DomNamespace() override;
    // CopyAssign.
    DomNamespace& operator=(const DomNamespace& source) { CopyAssign(source); return *this; }
    // MoveFrom.
    DomNamespace& operator=(DomNamespace&& source) noexcept { MoveFrom(source); return *this; }

    // Destroys the owned members and frees the member, flag, name and index storage.
    void Clear() override;
    DomValue* CloneInto(void* memory) const override;   // a copy (InitCopy); null memory gives null
    DomValue* MoveInto(void* memory) override;          // takes the contents; null memory gives null
    DomValue* Domain() const override;                  // DOM_NAMESPACE
    // The member named by the key's text, else the member at the key's number taken 0-based.
    DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate) override;
    // 1-based: index i gives member i - 1; 0 and indices beyond the count give the shared nil.
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    DomValue* MemberByName(DomContext& context, StringView name, bool mutate) override;
    // 0-based: member i, or the shared nil beyond the count.
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    uint32_t Size() const override;                     // the member count
    String ToString() const override;                   // "<namespace>"
    uint32_t ByteSize() const override;
    // The member index bound to the name (read up to its NUL), -1 when none.
    int32_t MemberIndex(StringView name) const override;
    // Name entry i; empty for an unnamed member or beyond the count.
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override;

    // Appends a borrowed member (null means the shared nil) with flag word 0, then binds the name.
    uint32_t Define(DomValue* value, StringView name);
    // Appends an owned heap copy of the value (CloneInto); a value of ByteSize 0 becomes the shared
    // nil, not owned. Then binds the name.
    uint32_t DefineCopy(DomValue* value, StringView name);
    // As DefineCopy, but the copy takes the value's contents over (MoveInto).
    uint32_t DefineMove(DomValue* value, StringView name);
    // Adds the name as entry index of the names pool and binds it, unless it is empty or already
    // bound (then the earlier binding stays and "Warning: duplicate UI element '<name>'." is logged
    // at level 1026).
    void BindName(StringView name, uint32_t index);
    // The index node whose stored hash is hash and whose pooled text equals the name, or null.
    NameIndex::Node* FindName(uint32_t hash, StringView name) const;
    // A number that changes whenever a name is bound or the names are cleared, copied or moved:
    // a member index found by name stays right while it is unchanged.
    uint32_t NameEpoch() const { return nameEpoch; }
    // The hash FindName expects for a name (read up to its NUL): taken once, it serves many lookups.
    static uint32_t NameHashOf(StringView name);

    // Releases the owned members, then copies the source's flag words, names, index and members.
    void CopyAssign(const DomNamespace& source);
    // Releases the owned members and storage, then takes the source's over; the source is left empty.
    void MoveFrom(DomNamespace& source);

    // Fills a namespace with the standard library: "__global" (the namespace itself), the domains,
    // the short type names, the database domains, "list" and the built-in functions, in that order.
    static void DefineStandardNames(DomNamespace& target);

    // The member values in definition order.
    Array<DomValue*>& Members() { return members; }
    const Array<DomValue*>& Members() const { return members; }
    // One flag word per member.
    Array<uint32_t>& Flags() { return flags; }
    const Array<uint32_t>& Flags() const { return flags; }
    // Entry i is the NUL-terminated name of member i (no text for an unnamed member).
    const BlobPool& Names() const { return names; }
    // The name index: pooled name to member index.
    const NameIndex& NameTable() const { return nameIndex; }

private:
    // Appends a member with its flag word and binds its name; returns its index.
    uint32_t AddMember(DomValue* value, uint32_t flag, StringView name);
    // Fills members (already sized or empty) from the source's by the already copied flag words.
    void CopyMembers(const Array<DomValue*>& source);
    // Destroys and frees every owned member.
    void ReleaseOwned();

    uint32_t reserved32;      // zeroed and copied, nothing else
    uint32_t nameEpoch = 0;   // changes with every change of the name index (in reserved32's padding)
    uint64_t reserved64;
    Array<DomValue*> members;
    Array<uint32_t> flags;
    BlobPool names;
    NameIndex nameIndex;      // key context: &names
};

// A heap copy of a value (ByteSize bytes from DomHeapAllocate, CloneInto) that its new owner frees
// with Destroy(1); a value of ByteSize 0 gives a heap copy of the shared nil.
DomValue* DomNewHeapCopy(DomValue* value);
// Appends the shared nil to a value-pointer array and returns it (reserves operand-stack entries).
DomValue* AppendNil(Array<DomValue*>& values);
