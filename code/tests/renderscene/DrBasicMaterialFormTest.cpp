// DrBasicMaterial's stored forms: every tag with its adjustments, truncation, damaged lengths,
// texture names and the round trip of the current form.
#include "MaterialTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Bytes of a stored form, built field by field.
struct Form {
    // A plain byte list that the builder methods append to and return *this from, so a whole form
    // can be written as one chained expression in the order the reader meets the fields.
    std::vector<uint8_t> bytes;
    // The four bytes go in as the host holds them in memory, with no byte swapping.
    Form& U32(uint32_t v) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    // Copies the bit pattern instead of converting the value, so infinity, NaN and negative
    // exponents reach the reader unchanged.
    Form& F(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    // A string is a four-byte length followed by its characters without a terminator. "" is
    // therefore just four zero bytes, and "abc" takes seven.
    Form& Str(const char* text) {
        uint32_t n = uint32_t(std::strlen(text));
        U32(n);
        bytes.insert(bytes.end(), text, text + n);
        return *this;
    }
    // auxColor 1-4, diffuse 5-8, specular 9-12, emissive 13-16.
    Form& Colours() {
        // Sixteen different values, so a colour or component read from the wrong place shows up:
        // auxColor.w must come back as 4, diffuse.x as 5 and emissive.w as 16.
        for (int i = 1; i <= 16; ++i)
            F(float(i));
        return *this;
    }
    // A stream over the first n bytes (all of them by default).
    SharedRef Stream(size_t n = size_t(-1)) const {
        // The default size_t(-1) is the largest size_t, so it is cut down here to the whole form.
        if (n > bytes.size())
            n = bytes.size();
        // malloc(0) may return null, so an empty form still asks for one byte. The stream gets its
        // own copy of the bytes and does not point into this vector.
        void* block = std::malloc(n ? n : 1);
        if (n)
            std::memcpy(block, bytes.data(), n);
        return SharedRef(new MemoryStream(block, uint32_t(n), true));
    }
};

class MaterialFormTest : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        // Relative names in a form resolve against this directory, which is how the stored
        // "grey.yt" in the first row becomes "/t/grey.yt".
        root.As<FsSystem>()->SetCurrentDirectory("/t");
    }
};

}  // namespace

// The tags differ in layout. 0xD6C25705 holds flags, lighting, blend and four names; 0xD6C25704
// adds a word and two names that are skipped; 0xD6C25702 has three names and puts a skipped word
// on either side of the blend mode; the oldest tags have one name and end with an exponent after
// the colours. The 99s and "dropped" strings stand in skipped fields, so a reader that loses its
// place yields them in a checked member.
TEST_F(MaterialFormTest, EveryTagWithItsAdjustments) {
    struct Row {
        const char* name;
        Form form;
        uint32_t flags, lighting, blend;
        const char* maps[4];   // names of the four maps, "null" for none
        // For tags that end with an exponent this is log2(exponent) / 12: 4096 gives 12 / 12 = 1,
        // 8 gives 3 / 12 = 0.25, 2 gives 1 / 12 and 1 gives 0. Zero, negative, infinite and NaN
        // exponents must give 0. Tags without an exponent keep the stored fourth float, 4.
        float auxW;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"0xD6C25705", Form().U32(0xD6C25705).U32(0x7).U32(2).U32(3).Str("/t/rgba.yt").Str("").Str(":x").Str("grey.yt").Colours(),
         0x7, 2, 3, {"/t/rgba.yt", "null", "null", "/t/grey.yt"}, 4},
        {"0xD6C25704", Form().U32(0xD6C25704).U32(0x7).U32(2).U32(3).U32(99).Str("/t/rgba.yt").Str("dropped").Str("/t/rgb.yt")
             .Str("dropped too").Str("").Str("/t/grey.yt").Colours(),
         0x7, 2, 3, {"/t/rgba.yt", "/t/rgb.yt", "null", "/t/grey.yt"}, 4},
        {"0xD6C25703", Form().U32(0xD6C25703).U32(0x5).U32(4).U32(1).U32(99).Str("").Str("/t/rgb.yt").Str("/t/rg.yt").Str(":").Colours(),
         0x5, 4, 1, {"null", "/t/rgb.yt", "/t/rg.yt", "null"}, 4},
        {"0xD6C25702", Form().U32(0xD6C25702).U32(0x3).U32(1).U32(99).U32(5).U32(99).Str("/t/rgba.yt").Str("").Str("/t/rg.yt").Colours(),
         0x3, 1, 5, {"/t/rgba.yt", "null", "/t/rg.yt", "null"}, 4},
        {"0xD6C25701 keeps flag 0x10", Form().U32(0xD6C25701).U32(0x10).U32(3).U32(99).U32(3).U32(99).Str("/t/rgba.yt").Colours().F(4096),
         0x10, 3, 3, {"/t/rgba.yt", "null", "null", "null"}, 1},
        {"0xD6C25700 with flags 0x10 reads 0x50", Form().U32(0xD6C25700).U32(0x10).U32(3).U32(99).U32(0).U32(99).Str("").Colours().F(8),
         0x50, 3, 0, {"null", "null", "null", "null"}, 0.25f},
        {"0xD6C25700 without flag 0x10", Form().U32(0xD6C25700).U32(0x20).U32(3).U32(99).U32(0).U32(99).Str("").Colours().F(1),
         0x20, 3, 0, {"null", "null", "null", "null"}, 0},
        {"0xD6C04257 turns a blend mode into 2", Form().U32(0xD6C04257).U32(0).U32(1).U32(99).U32(7).U32(99).Str("").Colours().F(2),
         0, 1, 2, {"null", "null", "null", "null"}, 1.0f / 12},
        {"0xD6C04257 keeps blend mode 0", Form().U32(0xD6C04257).U32(0).U32(1).U32(99).U32(0).U32(99).Str("").Colours().F(2),
         0, 1, 0, {"null", "null", "null", "null"}, 1.0f / 12},
        {"exponent 0", Form().U32(0xD6C25701).U32(0).U32(1).U32(0).U32(0).U32(0).Str("").Colours().F(0),
         0, 1, 0, {"null", "null", "null", "null"}, 0},
        {"negative exponent", Form().U32(0xD6C25701).U32(0).U32(1).U32(0).U32(0).U32(0).Str("").Colours().F(-4),
         0, 1, 0, {"null", "null", "null", "null"}, 0},
        {"infinite exponent", Form().U32(0xD6C25701).U32(0).U32(1).U32(0).U32(0).U32(0).Str("").Colours().F(inf),
         0, 1, 0, {"null", "null", "null", "null"}, 0},
        {"exponent not a number", Form().U32(0xD6C25701).U32(0).U32(1).U32(0).U32(0).U32(0).Str("").Colours().F(std::nanf("")),
         0, 1, 0, {"null", "null", "null", "null"}, 0},
    };
    for (const Row& r : rows) {
        DrBasicMaterial material;
        EXPECT_TRUE(material.Read(r.form.Stream())) << r.name;
        EXPECT_EQ(material.flags, r.flags) << r.name;
        EXPECT_EQ(material.lightingMode, r.lighting) << r.name;
        EXPECT_EQ(material.blendMode, r.blend) << r.name;
        // The order must match the names in Row::maps: diffuse, specular, normal, bump. Names that
        // are empty or start with a colon, such as ":x", leave the reference empty.
        const SharedRef* maps[4] = {&material.diffuseMap, &material.specularMap, &material.normalMap, &material.bumpMap};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Std(*maps[i]), r.maps[i]) << r.name << " map " << i;
            if (*maps[i]) {
                EXPECT_EQ(maps[i]->As<Resource>()->State(), kState_LoadSuccess) << r.name << " loads at once";
            }
        }
        EXPECT_FLOAT_EQ(material.auxColor.w, r.auxW) << r.name;
        EXPECT_EQ(material.diffuse.x, 5.0f) << r.name;
        EXPECT_EQ(material.emissive.w, 16.0f) << r.name;
        // Recognises the first row by its address. Lighting mode 2 gives LAMBERT, and the diffuse
        // and bump maps add their switches. The test never calls SelectProgram, so Read itself has
        // to do it.
        if (&r == &rows[0]) {
            EXPECT_EQ(Std(material.program), ProgramName(kEffect140, "LAMBERT,MAP_KD,MAP_BUMP,"))
                << "programs chosen after reading";
        }
    }
}

// Read must be all or nothing: a form that ends early returns false and leaves the defaults, even
// when flags and names were already read by then.
TEST_F(MaterialFormTest, ShortDamagedAndUnknownForms) {
    const Form whole[] = {
        Form().U32(0xD6C25705).U32(0x7).U32(2).U32(3).Str("/t/rgba.yt").Str("").Str("").Str("").Colours(),
        Form().U32(0xD6C25704).U32(0x7).U32(2).U32(3).U32(0).Str("").Str("x").Str("").Str("y").Str("").Str("").Colours(),
        Form().U32(0xD6C25702).U32(0x3).U32(1).U32(0).U32(5).U32(0).Str("").Str("").Str("").Colours(),
        Form().U32(0xD6C25700).U32(0x10).U32(3).U32(0).U32(0).U32(0).Str("").Colours().F(8),
    };
    // Cuts at every length from 0 up to one byte short of the whole. The first form has 106 bytes:
    // 16 for the tag and three words, 14 for the first name, 12 for three empty names and 64 for
    // the colours. From 30 bytes on its flags and diffuse name are complete, yet neither may
    // remain in the material.
    for (const Form& form : whole)
        for (size_t n = 0; n < form.bytes.size(); ++n) {
            DrBasicMaterial material;
            EXPECT_FALSE(material.Read(form.Stream(n))) << "form cut to " << n << " bytes";
            EXPECT_EQ(material.flags, 0u) << n;
            EXPECT_FALSE(material.diffuseMap) << n;
            EXPECT_EQ(material.diffuse.x, 0.5f) << n;
        }
    // A name longer than the bytes left fails before anything is allocated for it.
    DrBasicMaterial damaged;
    // The length sits at offset 16, so reading continues at 20, and 20 + 0xFFFFFFF0 wraps to 4 in
    // 32 bits. A bounds check on such a sum would accept it; the length has to be compared with
    // the bytes that remain, here 7.
    EXPECT_FALSE(damaged.Read(Form().U32(0xD6C25705).U32(1).U32(1).U32(1).U32(0xFFFFFFF0u).Str("abc").Stream()));
    // Here the bad length belongs to the second name of this tag, one that is skipped, so skipped
    // names need the same check as kept ones.
    EXPECT_FALSE(damaged.Read(Form().U32(0xD6C25704).U32(1).U32(1).U32(1).U32(0).Str("").U32(0x7FFFFFFFu).Stream()));
    // An unknown tag: the defaults, and true.
    DrBasicMaterial unknown;
    // Starts from a value other than the default, so the zero below proves that Read reset the
    // material.
    unknown.flags = 0xFF;
    EXPECT_TRUE(unknown.Read(Form().U32(0xD6C25706).U32(0x7).Stream()));
    EXPECT_EQ(unknown.flags, 0u);
    EXPECT_EQ(unknown.diffuse.w, 0.5f);
}

TEST_F(MaterialFormTest, TheCurrentFormRoundTrips) {
    DtMaterialRecord record;
    // Sets record bits 0, 1 and 3 to 7. The colours and factors below differ within each group, so
    // that swapped components would not compare equal.
    record.flags = 0xFB;
    record.blendingMode = 4;
    record.shadingMode = 3;
    record.diffuse = {0.25f, 0.5f, 0.75f};
    record.specular = {0.1f, 0.2f, 0.3f};
    record.emissive = {0.4f, 0.5f, 0.6f};
    record.opacity = 0.5f;
    record.shininess = 0.125f;
    record.bumpAmount = 2;
    record.extraFactor = 0.5f;
    UseSlot(record, 1, "/t/rgba.yt");
    UseSlot(record, 2, "/t/rgb.yt");
    UseSlot(record, 4, "/t/grey.yt");
    UseSlot(record, 5, "/t/rg.yt");
    DrBasicMaterial original;
    original.SetFromRecord(device, record);
    SharedRef first(new GrowableMemoryStream());
    original.Write(first);

    DrBasicMaterial back;
    // Writing and reading share this stream, so it has to go back to the first byte before the
    // read.
    first.As<Stream>()->Seek(0, kSeekStart);
    ASSERT_TRUE(back.Read(first));
    EXPECT_EQ(back.flags, original.flags);
    EXPECT_EQ(back.lightingMode, original.lightingMode);
    EXPECT_EQ(back.blendMode, original.blendMode);
    // Compares all four colours bit for bit as one block, which relies on auxColor, diffuse,
    // specular and emissive lying next to each other in that order.
    EXPECT_EQ(std::memcmp(&back.auxColor, &original.auxColor, 4 * sizeof(Vec4)), 0) << "the four colours";
    EXPECT_EQ(back.diffuseMap, original.diffuseMap) << "the same registered resources";
    EXPECT_EQ(back.specularMap, original.specularMap);
    // The suffixes are part of the resource names made when the record was applied, so the stored
    // name has to carry them for reading to find the same variant.
    EXPECT_EQ(Std(back.normalMap), "/t/rg.yt:L");
    EXPECT_EQ(Std(back.bumpMap), "/t/grey.yt:LRQ");
    EXPECT_EQ(back.program, original.program);
    EXPECT_EQ(back.depthProgram, original.depthProgram);

    // Writing the material that was read back and comparing the bytes also covers stored values
    // that the expectations above do not name.
    SharedRef second(new GrowableMemoryStream());
    back.Write(second);
    const GrowableMemoryStream* a = first.As<GrowableMemoryStream>();
    const GrowableMemoryStream* b = second.As<GrowableMemoryStream>();
    // Must hold before the comparison below, which would otherwise run past the end of the shorter
    // buffer.
    ASSERT_EQ(a->Size(), b->Size());
    EXPECT_EQ(std::memcmp(a->Bytes().Data(), b->Bytes().Data(), a->Size()), 0);
    uint32_t tag;
    std::memcpy(&tag, a->Bytes().Data(), 4);
    EXPECT_EQ(tag, 0xD6C25705u);
}

TEST_F(MaterialFormTest, WithoutFileSystemOrDevice) {
    Form form;
    form.U32(0xD6C25705).U32(0x6).U32(1).U32(0).Str("relative.yt").Str("").Str("").Str("").Colours();
    // Both are process-wide, so Read finds neither a directory to resolve the name against nor a
    // device to choose programs for. They are put back at the end because the fixture set them up.
    SetCurrentFsSystem(nullptr);
    GrDevice::ReleaseCurrent();
    DrBasicMaterial material;
    EXPECT_TRUE(material.Read(form.Stream()));
    EXPECT_EQ(Std(material.diffuseMap), "relative.yt") << "taken as it stands";
    EXPECT_FALSE(material.program) << "no device: no programs";
    EXPECT_FALSE(material.depthProgram);
    ASSERT_TRUE(GrDevice::MakeCurrent(device));
    SetCurrentFsSystem(root.As<FsSystem>());
}
