// SimJsonPath: a fixed member path of the model ("key" or "key.member") hashed once.
#pragma once
#include <cstring>

#include "core/JsonValue.h"

// The model reads the same few members of every item and prototype several times per sub-step;
// hashing their keys once saves most of a lookup. Find answers exactly what JsonValue::Find answers
// for the same path: objects are stepped through with the hashed keys, and anything else on the
// way (an array, which the path syntax indexes, or a scalar) takes the general lookup.
class SimJsonPath {
public:
    // path: one key, or two joined by one "."; no "[" and no further ".". The text is borrowed and
    // must outlive the path (a literal).
    explicit SimJsonPath(const char* path) : text(path), first(""), second("") {
        const char* dot = std::strchr(path, '.');
        const uint32_t length = uint32_t(dot ? dot - path : std::strlen(path));
        first.key = JsonKey{path, length};
        first.hash = JsonKeyTraits::Hash(first.key, nullptr);
        twoSteps = dot != nullptr;
        if (twoSteps) {
            second.key = JsonKey{dot + 1, uint32_t(std::strlen(dot + 1))};
            second.hash = JsonKeyTraits::Hash(second.key, nullptr);
        }
    }

    // The value at the path in value, or null; as value.Find(path).
    const JsonValue* Find(const JsonValue& value) const {
        if (!value.IsObject() || first.key.length == 0)
            return value.Find(text);
        const JsonValue* member = value.FindMember(first);
        if (!twoSteps || !member)
            return member;
        if (!member->IsObject() || second.key.length == 0)
            return value.Find(text);
        return member->FindMember(second);
    }

    // The number at the path, or fallback (JsonValue::GetDoubleOr).
    double ReadOr(const JsonValue& value, double fallback) const {
        return JsonValue::GetDoubleOr(Find(value), fallback);
    }

private:
    const char* text;
    JsonHashedKey first, second;
    bool twoSteps = false;
};
