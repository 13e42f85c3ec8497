// FuzzSharedFixture: the set-up a fuzz target builds once and keeps across inputs, and the JSON
// documents its inputs carry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInputStream.h"
#include "core/JsonValue.h"

// The one Fixture of this target, made on first use (models written and loaded once, not per
// input) and deleted at exit so the leak checker sees its files and models released.
template <typename Fixture>
Fixture& FuzzSharedFixture() {
    static Fixture* fixture = new Fixture();
    static bool removal = [] {
        std::atexit([] { delete &FuzzSharedFixture<Fixture>(); });
        return true;
    }();
    (void)removal;
    return *fixture;
}

// One part of an input read as a JSON document; nil when it does not parse.
inline JsonValue FuzzParseJsonPart(const uint8_t* data, size_t size) {
    JsonValue value;
    if (!value.Parse(StreamOf(data, size)))
        value.Clear();
    return value;
}
