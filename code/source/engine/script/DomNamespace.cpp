// DomNamespace: members, flag words, the names pool and the name index.
#include "script/DomNamespace.h"

#include "core/Log.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomValues.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Length of a name read up to its NUL (a String may hold one); 0 for an absent text.
uint32_t NameLength(StringView name) {
    const char* chars = name.Chars();
    if (!chars)
        return 0;
    // A String bounds the scan by its own length; other text must be NUL-terminated for strlen.
    if (const String* s = name.Str())
        return uint32_t(LengthBeforeNul(chars, s->Length()));
    return uint32_t(std::strlen(chars));
}

// The string hash over the name's text up to its NUL, each byte taken as a signed value.
uint32_t NameHash(StringView name) {
    const char* chars = name.Chars();
    uint32_t n = NameLength(name);
    uint32_t h = kHashBasis;
    // Sign extension is part of the hash: byte 0xE9 enters as 0xFFFFFFE9, so treating bytes as
    // unsigned would change the hash of non-ASCII names.
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ uint32_t(int32_t(int8_t(chars[i])))) * kHashMultiplier;
    return h;
}

}  // namespace

DomValue* DomNewHeapCopy(DomValue* value) {
    uint32_t size = value->ByteSize();
    if (size != 0) {
        void* block = DomHeapAllocate(size);
        if (DomValue* copy = value->CloneInto(block))
            return copy;
        // No copy took the block over, so it is freed here before falling back to nil.
        DomHeapFree(block);
    }
    // The new owner will call Destroy(1), so it gets a nil of its own on the heap and not the
    // shared gDomNil.
    return gDomNil.CloneInto(DomHeapAllocate(gDomNil.ByteSize()));
}

DomValue* AppendNil(Array<DomValue*>& values) {
    values.Append(&gDomNil);
    return &gDomNil;
}

DomNamespace::DomNamespace() : reserved32(0), reserved64(0), nameIndex(&names) {}

DomNamespace::DomNamespace(const DomNamespace& source)
    : DomValue(), reserved32(source.reserved32), reserved64(source.reserved64), flags(source.flags),
      names(source.names), nameIndex(source.nameIndex, &names) {
    // Must follow the copy of the flag words: CopyMembers reads this object's flags and may clear
    // owned bits in them.
    CopyMembers(source.members);
}

DomNamespace::DomNamespace(DomNamespace&& source) noexcept
    : DomValue(), reserved32(source.reserved32), reserved64(source.reserved64),
      members(std::move(source.members)), flags(std::move(source.flags)), names(std::move(source.names)),
      nameIndex(std::move(source.nameIndex)) {
    // Pooled keys are entry numbers, so the taken-over index has to resolve them through this
    // object's pool, not the source's.
    nameIndex.SetKeyContext(&names);
    // Member indices cached against the emptied source must stop counting as current.
    ++source.nameEpoch;
}

DomNamespace::~DomNamespace() { DomNamespace::Clear(); }

void DomNamespace::ReleaseOwned() {
    for (uint32_t i = 0; i < members.Count(); ++i) {
        if (flags[i] & kOwned) {
            DomValue* member = members[i];
            members[i] = &gDomNil;  // a member's destructor may look at its namespace
            member->Destroy(1);
        }
    }
}

void DomNamespace::Clear() {
    // ReleaseOwned needs both the members and their flag words, so it runs before either array is
    // cleared.
    ReleaseOwned();
    members.Clear();
    flags.Clear();
    names.Clear();
    nameIndex.Clear();
    ++nameEpoch;
}

void DomNamespace::CopyMembers(const Array<DomValue*>& source) {
    members.Resize(source.Count());
    for (uint32_t i = 0; i < source.Count(); ++i) {
        DomValue* member = source[i];
        // Borrowed members are shared by pointer, so the original and the copy both rely on the
        // lender keeping them alive.
        if (!(flags[i] & kOwned)) {
            members[i] = member;
            continue;
        }
        uint32_t size = member->ByteSize();
        DomValue* copy = nullptr;
        if (size != 0) {
            void* block = DomHeapAllocate(size);
            copy = member->CloneInto(block);
            if (!copy)
                DomHeapFree(block);
        }
        if (!copy) {
            copy = &gDomNil;
            // Without the owned bit, ReleaseOwned will not try to destroy the shared nil put in
            // this slot.
            flags[i] &= ~kOwned;
        }
        members[i] = copy;
    }
}

void DomNamespace::CopyAssign(const DomNamespace& source) {
    if (this == &source)
        return;
    // Has to run while the old flag words are in place; after the assignment below they describe
    // the source's members.
    ReleaseOwned();
    reserved32 = source.reserved32;
    reserved64 = source.reserved64;
    flags = source.flags;
    names = source.names;
    nameIndex.Clear();
    nameIndex = source.nameIndex;  // rebuilt node by node; keeps the own pool as key context
    ++nameEpoch;
    members.Clear();
    // Comes last because it decides from the copied flag words which members to clone and which to
    // share.
    CopyMembers(source.members);
}

void DomNamespace::MoveFrom(DomNamespace& source) {
    if (this == &source)
        return;
    // The qualified call clears the namespace part only; a derived class's Clear override does not
    // run.
    DomNamespace::Clear();
    reserved32 = source.reserved32;
    reserved64 = source.reserved64;
    members = std::move(source.members);
    flags = std::move(source.flags);
    names = std::move(source.names);
    nameIndex = std::move(source.nameIndex);  // keeps the own pool as key context
    ++nameEpoch;
    ++source.nameEpoch;
}

DomValue* DomNamespace::CloneInto(void* memory) const {
    return memory ? new (memory) DomNamespace(*this) : nullptr;
}

DomValue* DomNamespace::MoveInto(void* memory) {
    return memory ? new (memory) DomNamespace(std::move(*this)) : nullptr;
}

DomValue* DomNamespace::Domain() const { return DOM_NAMESPACE; }

DomValue* DomNamespace::IndexByValue(DomContext&, DomValue* key, bool) {
    // Text goes first even for a numeric key, so a member whose name equals the key's text wins
    // over the member at that position.
    int32_t found = MemberIndex(key->ToString());
    if (found >= 0)
        return members[uint32_t(found)];
    // The number is cut to its low 32 bits before the range test, and the position is 0-based,
    // unlike in Index.
    uint32_t index = uint32_t(uint64_t(DomTruncate(key->ToNumber())));
    return index < members.Count() ? members[index] : &gDomNil;
}

DomValue* DomNamespace::Index(DomContext&, uint32_t index, bool) {
    // Zero is rejected before the subtraction, which would wrap. With three members, index 3 gives
    // members[2] and index 4 gives nil.
    if (index == 0 || index > members.Count())
        return &gDomNil;
    return members[index - 1];
}

DomValue* DomNamespace::MemberByName(DomContext&, StringView name, bool) {
    int32_t index = MemberIndex(name);
    return index < 0 ? &gDomNil : members[uint32_t(index)];
}

DomValue* DomNamespace::MemberAt(DomContext&, uint32_t index) {
    return index < members.Count() ? members[index] : &gDomNil;
}

uint32_t DomNamespace::Size() const { return members.Count(); }

String DomNamespace::ToString() const { return String("<namespace>"); }

uint32_t DomNamespace::ByteSize() const { return sizeof(DomNamespace); }

int32_t DomNamespace::MemberIndex(StringView name) const {
    NameIndex::Node* node = FindName(NameHash(name), name);
    return node ? int32_t(node->value) : -1;
}

String DomNamespace::MemberName(uint32_t index) const {
    const char* text = names.Text(index);
    return text ? String(text) : String();
}

uint32_t DomNamespace::MemberCount() const { return members.Count(); }

DomNamespace::NameIndex::Node* DomNamespace::FindName(uint32_t hash, StringView name) const {
    return nameIndex.FindNode(hash, name);
}

uint32_t DomNamespace::NameHashOf(StringView name) { return NameHash(name); }

// The index must equal the number of name entries so far, since each path through here adds
// exactly one entry. Members "a", "b", "a" get entries 0, 1 and 2, while the index binds "a" to 0
// and "b" to 1.
void DomNamespace::BindName(StringView name, uint32_t index) {
    ++nameEpoch;
    if (NameLength(name) == 0) {
        names.CloseEntry();  // an empty entry keeps entry i the name of member i
        return;
    }
    uint32_t hash = NameHash(name);
    if (FindName(hash, name)) {
        // The repeated name is still pooled, so MemberName works for this member and later entries
        // stay in step with their members.
        names.AddString(name);
        String message("Warning: duplicate UI element '");
        message.AppendBytes(name.Chars(), NameLength(name));
        message += "'.";
        LogMessage(kLogWarning, std::move(message));
        return;
    }
    uint32_t entry = names.AddString(name);
    NameIndex::Node* node = nameIndex.NewNode(hash);
    // The node stores the entry number, not the text; lookups read the name back from the pool.
    node->key = PooledName{entry};
    node->value = index;
}

uint32_t DomNamespace::AddMember(DomValue* value, uint32_t flag, StringView name) {
    // Member, flag word and name entry are appended together, one each, which keeps the three
    // lists aligned under one index.
    uint32_t index = members.Append(value);
    flags.Append(flag);
    BindName(name, index);
    return index;
}

uint32_t DomNamespace::Define(DomValue* value, StringView name) {
    return AddMember(value ? value : &gDomNil, 0, name);
}

uint32_t DomNamespace::DefineCopy(DomValue* value, StringView name) {
    uint32_t size = value ? value->ByteSize() : 0;
    if (size != 0) {
        void* block = DomHeapAllocate(size);
        if (DomValue* copy = value->CloneInto(block))
            return AddMember(copy, kOwned, name);
        // A failed clone still adds a member below, as nil, so the name is bound and later members
        // keep their expected indices.
        DomHeapFree(block);
    }
    return AddMember(&gDomNil, 0, name);
}

uint32_t DomNamespace::DefineMove(DomValue* value, StringView name) {
    uint32_t size = value ? value->ByteSize() : 0;
    if (size != 0) {
        void* block = DomHeapAllocate(size);
        // Only the contents move into the new block; the value object itself is not freed here and
        // stays with its holder.
        if (DomValue* moved = value->MoveInto(block))
            return AddMember(moved, kOwned, name);
        DomHeapFree(block);
    }
    // Flag 0 marks the shared nil as borrowed, so releasing the namespace leaves it alone.
    return AddMember(&gDomNil, 0, name);
}
