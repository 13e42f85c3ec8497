// Material records: every stored version read from bytes built here, the current form written
// and read back, validation messages, copies, moves and the release of textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../support/LogCapture.h"
#include "SceneDataFixtures.h"
#include "SceneDataTestSupport.h"
#include "core/MemoryStream.h"
#include "scene/data/DtMaterialRecord.h"

namespace {

// Keeps a texture registry alive for the length of each test, so that texture paths met during
// Read turn into texture references. gtest builds a new fixture for each TEST_F, and the test that
// needs no registry at the end of the file therefore uses a plain TEST under another suite name,
// as gtest does not let one suite mix the two.
class MaterialRecordTest : public ::testing::Test {
protected:
    TextureRegistryScope textures;
};

// Feeds the same logical record through five stored layouts and compares the fields after each.
// What differs between versions is held in the table: whether slot flags are stored and what
// becomes of extraFactor.
TEST_F(MaterialRecordTest, EveryTaggedVersionReadsItsLayout) {
    struct Case {
        uint32_t tag;
        uint32_t slotFlagBase;  // 0 when the version stores no flags (each slot then gets 1)
        float extra;
    };
    const Case cases[] = {
        {kMaterialTag_Current, 0x10, 9.0f}, {kMaterialTag_V7, 0, 9.0f}, {kMaterialTag_V6, 0, 9.0f},
        {kMaterialTag_V5, 0, 9.0f},         {kMaterialTag_V4, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.tag);
        std::vector<uint8_t> bytes = TaggedRecord(c.tag);
        DtMaterialRecord record;
        // 5 is neither of the expected results 9 and 0, so a version that leaves the field alone
        // cannot pass by accident.
        record.extraFactor = 5.0f;  // version 04 must reset it
        SharedRef stream = StreamOver(bytes);
        ASSERT_TRUE(record.Read(*stream.As<Stream>()));
        // Ending exactly at the last byte shows that no field of the layout was skipped or read
        // with the wrong size.
        EXPECT_EQ(stream.As<Stream>()->Tell(), bytes.size());
        EXPECT_EQ(record.name, "shell");
        EXPECT_EQ(record.flags, 0x1002u);
        EXPECT_EQ(record.shadingMode, 3);
        EXPECT_EQ(record.blendingMode, 7);
        EXPECT_FLOAT_EQ(record.emissive.z, 1.2f);
        EXPECT_FLOAT_EQ(record.opacity, 0.75f);
        EXPECT_FLOAT_EQ(record.extraFactor, c.extra);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(record.slots[i].path, ("p" + std::to_string(i) + ".png").c_str());
            EXPECT_EQ(TexturePath(record.slots[i].texture), "/t/" + std::to_string(i) + ".png");
            // With stored flags each slot has its own value, so swapped slots show up: base 0x10
            // gives 0x13 for slot 3. Without them every slot must be 1.
            EXPECT_EQ(record.slots[i].flags, c.slotFlagBase ? c.slotFlagBase + i : 1u);
        }
    }
}

TEST_F(MaterialRecordTest, TagsThatStoreNothingLeaveTheRecord) {
    for (uint32_t tag : {kMaterialTag_V3, kMaterialTag_Old2}) {
        DtMaterialRecord record;
        record.name = "kept";
        record.opacity = 0.25f;
        ByteWriter w;
        // The word behind the tag must stay unread: Read succeeds and the position stays at 4,
        // right after the tag.
        w.U32(tag).U32(0xDEADBEEF);
        SharedRef stream = StreamOver(w.bytes);
        EXPECT_TRUE(record.Read(*stream.As<Stream>()));
        EXPECT_EQ(stream.As<Stream>()->Tell(), 4u);
        EXPECT_EQ(record.name, "kept");
        EXPECT_EQ(record.opacity, 0.25f);
    }
}

TEST_F(MaterialRecordTest, OldBodiesUntaggedAndBehindTheOldestTag) {
    struct Case {
        bool tagged;
        float level, exponent, trailing;
        float specular, shininess;
        int32_t blending;
        bool bit3;
    };
    const Case cases[] = {
        {false, 0.5f, 16.0f, 0.0f, 0.25f, 4.0f / 12.0f, 0, false},
        {false, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, false},    // exponent 0: black, shininess 0
        {false, 1.0f, 8192.0f, 0.0f, 0.5f, 1.0f, 0, false}, // clamped to 4096
        {false, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0, false},    // below 1 counts as 1
        {true, 1.0f, 4.0f, 2.0f, 0.5f, 2.0f / 12.0f, 6, true},
        {true, 1.0f, 4.0f, 1.5f, 0.5f, 2.0f / 12.0f, 6, false},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        if (c.tagged)
            w.U32(kMaterialTag_Old1);
        OldBody(w, c.level, c.exponent);
        if (c.tagged)
            w.U32(6).F32(c.trailing);
        DtMaterialRecord record;
        // 9 differs from both outcomes, so the untagged body must really reset the mode to 0 and
        // the tagged one must really store 6.
        record.blendingMode = 9;
        record.flags = 0;
        record.slots[4].path = "bump";
        record.bumpAmount = 0.5f;
        SharedRef stream = StreamOver(w.bytes);
        ASSERT_TRUE(record.Read(*stream.As<Stream>()));
        EXPECT_EQ(stream.As<Stream>()->Tell(), w.bytes.size());
        EXPECT_EQ(record.name, "old");
        EXPECT_EQ(record.shadingMode, 2);
        EXPECT_FLOAT_EQ(record.specular.x, c.specular);
        EXPECT_FLOAT_EQ(record.shininess, c.shininess);
        EXPECT_EQ(record.blendingMode, c.blending);
        EXPECT_EQ((record.flags & kMaterialFlag_OldTrailing) != 0, c.bit3);
        // The trailing bit is masked out because it varies by case; the remaining flags must be
        // 0x30 in all of them.
        EXPECT_EQ(record.flags & ~kMaterialFlag_OldTrailing, 0x30u);
        EXPECT_EQ(record.slots[0].path, "o0");
        EXPECT_EQ(record.slots[0].flags, 1u);
        // Slot 0 has a path but no texture, while slot 5 has one: the two are stored
        // independently.
        EXPECT_FALSE(record.slots[0].texture);
        EXPECT_EQ(TexturePath(record.slots[5].texture), "/t/o5.png");
        EXPECT_EQ(record.slots[4].path, "bump");  // the old body does not store slot 4
        EXPECT_EQ(record.bumpAmount, 0.5f);
    }
}

TEST_F(MaterialRecordTest, WriteThenReadGivesTheSameRecordWithSlotFiveBeforeFour) {
    DtMaterialRecord record;
    record.name = "gill";
    record.flags = 0xFFF00F0F;
    record.shadingMode = -3;
    record.blendingMode = 10;
    record.diffuse = {0.2f, 0.4f, 0.6f};
    record.shininess = 0.7f;
    record.extraFactor = 3.0f;
    for (uint32_t i = 0; i < 6; ++i) {
        record.slots[i].path = ("s" + std::to_string(i)).c_str();
        // A different flag value in each slot makes a mix-up of slots change the written bytes.
        record.slots[i].flags = i;
    }
    record.slots[4].texture = TestTexture::FindOrCreate("/t/bump.png", 3);
    record.slots[5].texture = TestTexture::FindOrCreate("/t/extra.png", 3);
    GrowableMemoryStream out;
    record.Write(out);
    std::vector<uint8_t> bytes = BytesOf(out);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_LT(text.find("/t/extra.png"), text.find("/t/bump.png"));
    EXPECT_LT(text.find("s5"), text.find("s4"));
    // The record must open with the tag of the current form; pinning its first and last byte
    // catches an unintended change of the stored format.
    EXPECT_EQ(bytes[0], 0x08);
    EXPECT_EQ(bytes[3], 0xD7);

    DtMaterialRecord back;
    SharedRef stream = StreamOver(bytes);
    ASSERT_TRUE(back.Read(*stream.As<Stream>()));
    GrowableMemoryStream again;
    back.Write(again);
    // Comparing a second write with the first covers every field that Write stores, without naming
    // them one by one.
    EXPECT_EQ(BytesOf(again), bytes);
    // Both records must hold the same texture object, since the path read back is looked up in the
    // registry that already has it.
    EXPECT_EQ(back.slots[4].texture, record.slots[4].texture);
    EXPECT_FALSE(back.slots[0].texture);  // empty path: null reference, zero-length string
}

TEST_F(MaterialRecordTest, TruncatedRecordsFailWithoutReadingPastTheEnd) {
    for (uint32_t tag : {kMaterialTag_Current, kMaterialTag_V6, kMaterialTag_V4}) {
        std::vector<uint8_t> bytes = TaggedRecord(tag);
        // Tries every strict prefix, from no bytes at all up to one byte short; the full length is
        // left out because it must succeed.
        for (size_t n = 0; n < bytes.size(); ++n) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
            DtMaterialRecord record;
            SharedRef stream = StreamOver(cut);
            EXPECT_FALSE(record.Read(*stream.As<Stream>())) << n;
        }
    }
    // A name length far beyond the data stops the read without a matching allocation.
    ByteWriter w;
    w.U32(kMaterialTag_Current).U32(0xFFFFFFF0u).U32(1);
    DtMaterialRecord record;
    SharedRef stream = StreamOver(w.bytes);
    EXPECT_FALSE(record.Read(*stream.As<Stream>()));
}

// 4 and 10 are the highest accepted modes, 5 and 11 the first rejected ones. When both are wrong
// only the shading message appears, so checking stops at the first failure.
TEST_F(MaterialRecordTest, ValidateChecksTheModesInOrder) {
    struct Case {
        int32_t shading, blending;
        const char* message;  // null when valid
    };
    const Case cases[] = {
        {4, 10, nullptr},
        {-7, -1, nullptr},  // compared as signed numbers
        {5, 0, "DtMaterialRecord 'm': Invalid shading mode"},
        {0, 11, "DtMaterialRecord 'm': Invalid blending mode"},
        {5, 11, "DtMaterialRecord 'm': Invalid shading mode"},
    };
    for (const Case& c : cases) {
        DtMaterialRecord record;
        record.name = "m";
        record.shadingMode = c.shading;
        record.blendingMode = c.blending;
        LogCapture log;
        EXPECT_EQ(record.Validate(), c.message == nullptr);
        std::vector<std::string> lines = log.Lines();
        if (c.message) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.message);
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(MaterialRecordTest, CopiesShareTexturesAndDefaultsReleaseThem) {
    SharedRef texture = TestTexture::FindOrCreate("/t/a.png", 3);
    // The count already includes the local reference and whatever the registry holds, so the
    // checks below use differences from it.
    const int32_t base = texture->RefCount();
    DtMaterialRecord record;
    record.name = "a";
    record.slots[1].texture = texture;
    record.slots[1].flags = 1;
    {
        DtMaterialRecord copy(record);
        EXPECT_EQ(texture->RefCount(), base + 2);
        // A move hands the reference over: the count stays at base + 2 and the source slot becomes
        // null.
        DtMaterialRecord moved(std::move(copy));
        EXPECT_EQ(texture->RefCount(), base + 2);
        EXPECT_FALSE(copy.slots[1].texture);
        DtMaterialRecord assigned;
        assigned = moved;
        EXPECT_EQ(texture->RefCount(), base + 3);
        EXPECT_EQ(assigned.slots[1].flags, 1u);
        EXPECT_EQ(assigned.name, "a");
    }
    // Leaving the block destroyed three records, of which two still held the texture; only the
    // reference in record remains.
    EXPECT_EQ(texture->RefCount(), base + 1);
    record.SetDefaults();
    EXPECT_EQ(texture->RefCount(), base);
    EXPECT_FALSE(record.slots[1].texture);
    EXPECT_EQ(record.slots[1].flags, 0u);
    EXPECT_EQ(record.diffuse.y, 0.5f);
    EXPECT_EQ(record.opacity, 1.0f);
}

// Without a registry Read still succeeds and keeps the path; only the texture reference stays
// null.
TEST(MaterialRecordNoGraphics, TexturesAreNullUntilARegistryIsRegistered) {
    ByteWriter w;
    w.bytes = TaggedRecord(kMaterialTag_Current);
    DtMaterialRecord record;
    SharedRef stream = StreamOver(w.bytes);
    ASSERT_TRUE(record.Read(*stream.As<Stream>()));
    EXPECT_EQ(record.slots[1].path, "p1.png");
    EXPECT_FALSE(record.slots[1].texture);
}

}  // namespace
