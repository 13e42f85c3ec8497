// Game databases: lookups by id and position, the id and pid indexes with their messages, the
// prototypes of items, the links of the model and the profile clock.
#include <gtest/gtest.h>

#include "gamedb/GameDatabases.h"
#include "gamedb/GameDb.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/PrototypeDb.h"
#include "GameStateSupport.h"

namespace {

// The result of GetInt is dropped, so a caller that must tell a found item from a miss compares
// the pointer with gJsonSharedNil first, as the loop over the lookup cases does.
int32_t IdOf(const JsonValue* item) {
    int32_t id = -1;
    JsonValue::GetInt(item->Find("id"), id);
    return id;
}

TEST(GameDb, LookupsByIdAndPosition) {
    InventoryDb db;
    // Ids and positions disagree on purpose: id 3 stands at position 1 and id 4 at position 3, so
    // a lookup that mixed up the two would return the wrong item.
    db.SetDocument(JsonOf("[{id: 7, pid: \"a\"}, {id: 3}, {id: \"12\", name: \"string id\"}, {id: 4.9}]"));
    EXPECT_EQ(db.Count(), 4u);
    struct Case {
        const char* what;
        uint32_t id;
        int32_t expectedId;  // -1: the shared nil
    } cases[] = {
        {"first item", 7, 7},
        {"middle item", 3, 3},
        {"id written as a string is parsed", 12, 12},
        {"double id is truncated", 4, 4},
        {"unknown id", 5, -1},
        {"id 0 is not present", 0, -1},
    };
    for (const Case& c : cases) {
        const JsonValue* item = db.Find(c.id);
        EXPECT_EQ(db.Contains(c.id), c.expectedId >= 0) << c.what;
        if (c.expectedId < 0) {
            // A miss is checked by address: it yields the one shared nil rather than a null
            // pointer, so callers can go on reading from the result without a null check.
            EXPECT_EQ(item, &gJsonSharedNil) << c.what;
        } else {
            EXPECT_EQ(IdOf(item), c.expectedId) << c.what;
        }
    }
    EXPECT_EQ(IdOf(db.ItemAt(0)), 7);
    EXPECT_EQ(IdOf(db.ItemAt(3)), 4);
    EXPECT_EQ(db.ItemAt(4), &gJsonSharedNil) << "past the end";
    EXPECT_EQ(db.ItemAt(-1), &gJsonSharedNil) << "negative position";
}

TEST(GameDb, FoundItemsAreWrittenInPlace) {
    InventoryDb db;
    JsonValue list = JsonOf("[{id: 1}, {id: 2}]");
    JsonValue kept = list;  // the caller\"s copy shares the block until the database writes
    db.SetDocument(list);
    // Find gives a writable pointer into the database's own document. Id 2 stands at position 1,
    // so the ItemAt(1) read below sees the 5 only if both lookups reach the same item.
    db.Find(2)->SetIntAt("health", 5);
    int32_t health = 0;
    EXPECT_TRUE(JsonValue::GetInt(db.ItemAt(1)->Find("health"), health));
    EXPECT_EQ(health, 5);
    // Unlike the database lookups, Find on a JsonValue answers a missing path with a null pointer,
    // not with the shared nil.
    EXPECT_EQ(kept.Find("[1].health"), nullptr) << "the caller\"s copy is detached, not written";
}

TEST(GameDb, WithoutDocumentEverythingIsEmpty) {
    InventoryDb db;
    EXPECT_FALSE(db.IsLoaded());
    EXPECT_EQ(db.Count(), 0u);
    EXPECT_EQ(db.Find(1), &gJsonSharedNil);
    EXPECT_EQ(db.ItemAt(0), &gJsonSharedNil);
    EXPECT_EQ(db.Document(), &gJsonSharedNil);
    EXPECT_EQ(db.PrototypeAt(0), &gJsonSharedNil);

    db.SetDocument(JsonOf("[{id: 1}]"));
    // Reset has to drop the list and the id lookup together; Count checks the first and Contains
    // the second.
    db.Reset();
    EXPECT_EQ(db.Count(), 0u) << "after a reset";
    EXPECT_FALSE(db.Contains(1)) << "after a reset";
}

TEST(GameDb, ObjectDocumentCountsMembersButHasNoPositions) {
    InventoryDb db;
    // The members carry ids 1 and 2, yet Contains(1) is false below: only the items of a list are
    // indexed.
    db.SetDocument(JsonOf("{a: {id: 1}, b: {id: 2}}"));
    EXPECT_EQ(db.Count(), 2u);
    EXPECT_EQ(db.ItemAt(0), &gJsonSharedNil);
    EXPECT_FALSE(db.Contains(1));

    // Setting a document again replaces the earlier one, so the count falls from 2 to 0 instead of
    // keeping the object's members.
    db.SetDocument(JsonOf("17"));
    EXPECT_EQ(db.Count(), 0u) << "a number is no list";
}

TEST(GameDb, RepeatedAndMissingIdsAreLoggedAndLeftUnindexed) {
    InventoryDb db;
    // The line count is taken before SetDocument because the messages are logged while the
    // document is being indexed.
    const uint32_t first = LogLineCount();
    db.SetDocument(JsonOf("[{id: 5, n: \"first\"}, {id: 5, n: \"second\"}, {pid: \"x\"}, {id: -3}]"));
    const std::vector<std::string> lines = LogLinesSince(first);
    // This has to be an ASSERT: with fewer lines the test must stop before it indexes past the end
    // of the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error in inventory: duplicate item id 5");
    EXPECT_EQ(lines[1], "Error in inventory: item without id.");
    EXPECT_EQ(db.Count(), 4u) << "every item stays in the list";
    EXPECT_EQ(db.Find(5)->Find("n")->StringValue().EqualsCString("first"), true);
    // The id -3 becomes the key 4294967293. It counts as a present id, which is why the four items
    // give only two messages.
    EXPECT_TRUE(db.Contains(uint32_t(-3))) << "negative ids index by their 32 bits";
}

TEST(PrototypeDb, FindsByPidTextAndLogsRepeatsAndGaps) {
    PrototypeDb db;
    const uint32_t first = LogLineCount();
    db.SetDocument(JsonOf("[{pid: \"neon\", n: 1}, {pid: 42, n: 2}, {pid: \"neon\", n: 3}, {category: \"x\"}]"));
    const std::vector<std::string> lines = LogLinesSince(first);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error in prototype db: duplicate pid neon");
    EXPECT_EQ(lines[1], "Error in prototype db: prototype without pid.");

    struct Case {
        const char* what;
        const char* pid;
        int32_t expectedN;  // 0: the shared nil
    } cases[] = {
        {"string pid", "neon", 1},
        {"numeric pid by its text", "42", 2},
        {"unknown pid", "guppy", 0},
        {"empty pid", "", 0},
        {"absent text", nullptr, 0},
    };
    for (const Case& c : cases) {
        // The last two cases pass an empty and a null text. Both must miss although one prototype
        // has no pid, so such a prototype may not be indexed under the empty text.
        const JsonValue* prototype = db.Find(StringView(c.pid));
        int32_t n = 0;
        // For a miss this reads a member of the shared nil, and n must still be 0 afterwards.
        JsonValue::GetInt(prototype->Find("n"), n);
        EXPECT_EQ(n, c.expectedN) << c.what;
        EXPECT_EQ(db.Contains(StringView(c.pid)), c.expectedN != 0) << c.what;
        if (c.expectedN == 0) {
            EXPECT_EQ(prototype, &gJsonSharedNil) << c.what;
        }
    }
    EXPECT_EQ(db.IndexOf("42"), 1);
    EXPECT_EQ(db.IndexOf("guppy"), -1);
    // Comparing pointers shows that Find returns the stored item itself and not a copy of it.
    EXPECT_EQ(db.Find("neon"), db.ItemAt(0)) << "the first of a repeated pid";
}

TEST(InventoryDb, PrototypesOfItems) {
    LinkedGameState game;
    // Here the pid "7" is text while the item with id 2 holds the number 7, so the two match only
    // when the number is turned into text.
    game.SetPrototypes("[{pid: \"neon\", category: \"population\"}, {pid: \"7\", category: \"decoration\"}]");
    // Each id is its position plus one. The check by position below relies on this: id 2 is looked
    // up at position 1.
    game.SetInventory("[{id: 1, pid: \"neon\"}, {id: 2, pid: 7}, {id: 3}, {id: 4, pid: \"gone\"}]");
    struct Case {
        const char* what;
        uint32_t id;
        const char* category;  // null: the shared nil
    } cases[] = {
        {"string pid", 1, "population"},
        {"numeric pid read as text", 2, "decoration"},
        {"item without pid", 3, nullptr},
        {"unknown pid", 4, nullptr},
        {"unknown item", 9, nullptr},
    };
    for (const Case& c : cases) {
        const JsonValue* byId = game.inventory.PrototypeOf(c.id);
        if (!c.category) {
            EXPECT_EQ(byId, &gJsonSharedNil) << c.what;
            continue;
        }
        EXPECT_TRUE(byId->Find("category")->StringValue().EqualsCString(c.category)) << c.what;
        EXPECT_EQ(game.inventory.PrototypeAt(int32_t(c.id - 1)), byId) << c.what << " by position";
    }
    EXPECT_EQ(game.inventory.PrototypeAt(4), &gJsonSharedNil) << "position past the end";
}

TEST(GameDatabases, UnlinkedDatabasesReadEmpty) {
    GameDatabases links;
    // With nothing linked, the accessors still give a database that can be called and reads as
    // empty, so callers need no check for a missing link.
    EXPECT_EQ(links.Inventory().Count(), 0u);
    EXPECT_EQ(links.Tanks().Find(1), &gJsonSharedNil);
    EXPECT_TRUE(links.Profile().IsNil());
    EXPECT_EQ(links.ClockSeconds(), 0);
    EXPECT_EQ(links.ClockTime(), 0.0);
}

TEST(GameDatabases, ProfileClock) {
    struct Case {
        const char* what;
        const char* profile;
        int32_t seconds;
        double time;
    } cases[] = {
        {"whole seconds and microseconds", "{time: {seconds: 90061, microseconds: 250000}}", 90061, 90061.25},
        {"no microseconds", "{time: {seconds: 5}}", 5, 5.0},
        {"no clock", "{}", 0, 0.0},
        {"fractional seconds: integer for the switch, number for the step", "{time: {seconds: 12.75}}", 12, 12.75},
        {"seconds written as text", "{time: {seconds: \"30\", microseconds: 500000}}", 30, 30.5},
    };
    for (const Case& c : cases) {
        JsonValue profile = JsonOf(c.profile);
        GameDatabases links;
        // The link is a plain pointer to the local profile, which is declared before links and
        // therefore outlives it.
        links.profile = &profile;
        EXPECT_EQ(links.ClockSeconds(), c.seconds) << c.what;
        // The time is seconds plus microseconds divided by a million: 90061 and 250000 give
        // 90061.25. ClockSeconds leaves the microseconds out and cuts 12.75 to 12, while ClockTime
        // keeps the fraction.
        EXPECT_DOUBLE_EQ(links.ClockTime(), c.time) << c.what;
    }
}

}  // namespace
