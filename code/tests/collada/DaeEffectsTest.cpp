// COLLADA effects, images and materials: shading, colours, shininess, opacity, textures, bindings and texture paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "image/SrgbTransfer.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/collada/DaeReader.h"

using colladatest::DaeTriangleGeometry;
using colladatest::DaeVisualScene;
using colladatest::LoadDae;
using colladatest::LoadedDae;

namespace {

// This node instances no geometry, so the materials a test sees come from the effect library and
// not from a binding in the scene.
const char* kNode = "<node id=\"n\"/>";

// The argument is pasted in unescaped and unchecked, and one case relies on that: it closes the
// library inside its argument, adds an image library and opens a second effect library, which this
// wrapper then closes.
std::string Effects(const std::string& effects) {
    return "<library_effects>" + effects + "</library_effects>\n";
}

// The params go in front of the technique inside the profile. A test that needs params inside the
// technique, a second profile or an effect without an id has to write its markup by hand.
std::string Effect(const std::string& id, const std::string& technique, const std::string& params = "") {
    return "<effect id=\"" + id + "\"><profile_COMMON>" + params + "<technique sid=\"common\">" + technique +
           "</technique></profile_COMMON></effect>";
}

// The extra libraries are placed ahead of the effects, so images passed here are declared before
// the effects that name them. A test for the opposite order has to smuggle the images into the
// effects argument.
LoadedDae LoadEffects(const std::string& effects, const std::string& more = "") {
    return LoadDae(more + Effects(effects) + DaeVisualScene(kNode));
}

TEST(DaeEffectsTest, ShadingColoursAndShininess) {
    struct Case {
        const char* name;
        std::string technique;
        int32_t mode;
        float diffuse, specular, shininess;
    };
    // The diffuse check below is an exact EXPECT_EQ, so the expected value has to come from
    // FastPow. Another power routine could differ in the last bits and fail the lambert row.
    const float half = FastPow(0.5f, 2.2f);
    // The blinn numbers fit log2(shininess) / 12 clamped to 0..1: 32 gives 5/12, 10000 gives about
    // 13.3/12 and so 1, and 0.25 is raised to 1, whose logarithm is 0. The phong row fits the same
    // formula with four times the exponent: log2(128) / 12 = 7/12. A shininess of 0 also zeroes
    // the white specular colour of its row.
    const std::vector<Case> cases = {
        {"constant", "<constant><emission><color>1 0 0.5 1</color></emission></constant>", 1, 0, 0, 0},
        {"lambert", "<lambert><diffuse><color>0.5 0 1 1</color></diffuse></lambert>", 2, half, 0, 0},
        {"phong 32", "<phong><specular><color>1 1 1 1</color></specular><shininess><float>32</float></shininess></phong>",
         3, 0, 1, 7.0f / 12},
        {"blinn 32", "<blinn><specular><color>1 1 1 1</color></specular><shininess><float>32</float></shininess></blinn>",
         3, 0, 1, 5.0f / 12},
        {"blinn 10000", "<blinn><shininess><float>10000</float></shininess></blinn>", 3, 0, 0, 1},
        {"blinn 0.25 clamps to 1", "<blinn><shininess><float>0.25</float></shininess></blinn>", 3, 0, 0, 0},
        {"shininess 0 turns specular off",
         "<phong><specular><color>1 1 1 1</color></specular><shininess><float>0</float></shininess></phong>", 3, 0, 0,
         0},
        {"empty phong", "<phong/>", 3, 0, 0, 0},
        {"a NaN shininess clamps low", "<blinn><shininess><float>nan</float></shininess></blinn>", 3, 0, 0, 0},
        {"a later shading element clears the colours",
         "<lambert><diffuse><color>1 1 1 1</color></diffuse></lambert><blinn/>", 3, 0, 0, 0},
    };
    // The ASSERT checks return from the whole test, so the rows after a failing load do not run.
    // The name in the message tells which row it was.
    for (const Case& c : cases) {
        LoadedDae r = LoadEffects(Effect("fx", c.technique));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        ASSERT_EQ(r.Scene().materials.Count(), 1u) << c.name;
        const DtMaterialRecord& m = r.Scene().materials[0];
        EXPECT_EQ(m.shadingMode, c.mode) << c.name << ": the phong bit never reaches the scene";
        // One component stands for each colour. Diffuse x is the one that holds 0.5 in the lambert
        // row, so it shows the power curve as well as the assignment, while specular y is 1 or 0
        // in the table.
        EXPECT_EQ(m.diffuse.x, c.diffuse) << c.name;
        EXPECT_EQ(m.specular.y, c.specular) << c.name;
        EXPECT_FLOAT_EQ(m.shininess, c.shininess) << c.name;
        EXPECT_STREQ(m.name.CStr(), "fx");
    }
    // Emission has no column in the table, so the constant effect is loaded again here. The end
    // points 1 and 0 come through exactly, and 0.5 becomes 0.5^2.2 = 0.2176. The tolerance of
    // 0.0005 is still tight enough to tell this from the piecewise sRGB curve, which gives 0.2140.
    LoadedDae r = LoadEffects(Effect("e", "<constant><emission><color>1 0 0.5 1</color></emission></constant>"));
    ASSERT_TRUE(r.ok);
    const Vec3 e = r.Scene().materials[0].emissive;
    EXPECT_EQ(e.x, 1.0f);
    EXPECT_EQ(e.y, 0.0f);
    EXPECT_NEAR(e.z, 0.2176f, 0.0005f);
}

// The three components take the three non-finite inputs through the colour conversion. The one
// read from nan is held to being finite and nothing more; its value is deliberately not compared.
TEST(DaeEffectsTest, NonFiniteColourComponentsStayFinite) {
    LoadedDae r = LoadEffects(Effect("fx", "<lambert><diffuse><color>inf nan -inf 1</color></diffuse></lambert>"));
    ASSERT_TRUE(r.ok) << r.message;
    const Vec3 d = r.Scene().materials[0].diffuse;
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z));
    // 2^126 lies below the float maximum of just under 2^128, so the saturated value is itself
    // finite and can be compared exactly.
    EXPECT_EQ(d.x, std::ldexp(1.0f, 126)) << "infinity saturates at the largest power";
    EXPECT_EQ(d.z, 0.0f) << "minus infinity gives 0";
}

// The two flag words differ in the top bit alone: 0xC0000000 is 0x40000000 plus 0x80000000. That
// bit goes with an opaque mode other than A_ONE, and opacity then stays 1. With A_ONE, or with no
// attribute, opacity is the colour's alpha times the transparency: 0.5 * 0.8 = 0.4.
TEST(DaeEffectsTest, TransparentFlagsAndOpacity) {
    struct Case {
        const char* name;
        std::string attributes;
        uint32_t flags;
        float opacity;
    };
    // A missing attribute has to behave as A_ONE does. The A_ONEX row shows that the whole value
    // is compared: a test of the first five characters would accept it and give 0.4.
    const std::vector<Case> cases = {
        {"A_ONE", " opaque=\"A_ONE\"", 0x40000000u, 0.5f * 0.8f},
        {"no opaque attribute", "", 0x40000000u, 0.5f * 0.8f},
        {"a longer value differs", " opaque=\"A_ONEX\"", 0xC0000000u, 1.0f},
        {"RGB_ZERO", " opaque=\"RGB_ZERO\"", 0xC0000000u, 1.0f},
    };
    for (const Case& c : cases) {
        LoadedDae r = LoadEffects(Effect("fx", "<blinn><transparent" + c.attributes +
                                                   "><color>1 1 1 0.5</color></transparent><transparency><float>0.8"
                                                   "</float></transparency></blinn>"));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        EXPECT_EQ(r.Scene().materials[0].flags, c.flags) << c.name;
        EXPECT_FLOAT_EQ(r.Scene().materials[0].opacity, c.opacity) << c.name;
    }
    LoadedDae empty = LoadEffects(Effect("fx", "<blinn><transparent opaque=\"A_ONE\"/></blinn>"));
    EXPECT_FALSE(empty.ok) << "a transparent needs a colour, texture or param";
    // The colours that load elsewhere in these tests have four components. With three the whole
    // load fails; alpha is not filled in with a default.
    LoadedDae shortColour = LoadEffects(Effect("fx", "<blinn><diffuse><color>1 1 1</color></diffuse></blinn>"));
    EXPECT_FALSE(shortColour.ok);
    EXPECT_EQ(shortColour.message, "Wrong format in element content.");
}

// No material element appears in these documents, yet each effect yields a scene material that
// takes its name from the effect's id. The order matters because bindings refer to materials by
// index.
TEST(DaeEffectsTest, EffectsBecomeMaterialsInDocumentOrder) {
    LoadedDae r = LoadEffects(Effect("first", "<lambert/>") + Effect("second", "<phong/>"));
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.Scene().materials.Count(), 2u);
    EXPECT_STREQ(r.Scene().materials[0].name.CStr(), "first");
    EXPECT_STREQ(r.Scene().materials[1].name.CStr(), "second");
    EXPECT_EQ(r.Scene().materials[1].shadingMode, 3);
    // A lambert without transparent or transparency is fully opaque, so 1 is the value that
    // opacity starts from.
    EXPECT_EQ(r.Scene().materials[0].opacity, 1.0f);

    LoadedDae anonymous = LoadEffects("<effect><profile_COMMON><technique sid=\"t\"/></profile_COMMON></effect>");
    EXPECT_FALSE(anonymous.ok);
    EXPECT_EQ(anonymous.message, "Anonymous effect.");
    // The effect has its id here, so the error is about the newparam: it carries no sid, and a
    // sampler without one could not be named by a texture.
    LoadedDae noSid = LoadEffects(Effect("fx", "<lambert/>", "<newparam><sampler2D/></newparam>"));
    EXPECT_FALSE(noSid.ok);
    EXPECT_EQ(noSid.message, "Scoped id required.");
    // LoadEffects has no options argument, so this document is put together by hand. Bit 2 makes
    // the reader pass over the effect, and the load still succeeds with an empty material list.
    LoadedDae skipped = LoadDae(Effects(Effect("fx", "<lambert/>")) + DaeVisualScene(kNode), 1u << 2);
    EXPECT_TRUE(skipped.ok);
    EXPECT_EQ(skipped.Scene().materials.Count(), 0u) << "option flag 2 skips effects";
}

std::string Images(const std::string& images) {
    return "<library_images>" + images + "</library_images>\n";
}

// The path becomes element text as it stands, so an ampersand or an angle bracket in it would have
// to be escaped by the caller.
std::string Image(const std::string& id, const std::string& path) {
    return "<image id=\"" + id + "\"><init_from>" + path + "</init_from></image>";
}

// The content decides how the sampler finds its image: a source naming a surface, a source or
// instance_image with a '#' url, or nothing, which leaves it without an image.
std::string Sampler(const std::string& sid, const std::string& content) {
    return "<newparam sid=\"" + sid + "\"><sampler2D>" + content + "</sampler2D></newparam>";
}

// The image is named by its bare id here, without the '#' that a sampler's direct reference
// carries in these tests.
std::string Surface(const std::string& sid, const std::string& image) {
    return "<newparam sid=\"" + sid + "\"><surface type=\"2D\"><init_from>" + image +
           "</init_from><format>A8R8G8B8</format></surface></newparam>";
}

// The texture attribute may hold a sampler's sid or an image's id. The cases below use both
// through this one helper.
std::string DiffuseTexture(const std::string& texture) {
    return "<phong><diffuse><texture texture=\"" + texture + "\" texcoord=\"uv\"/></diffuse></phong>";
}

// The longest chain runs from the texture attribute to the sampler's sid, from its source to the
// surface's sid, and from there to the image id and the path. The other rows drop or break links
// of that chain. A broken link is no load error: the material is still made, with an empty path
// and slot flags of 0.
TEST(DaeEffectsTest, TextureReferencesFindTheirImages) {
    struct Case {
        const char* name;
        std::string images;
        std::string effect;
        const char* path;  // the diffuse slot's path, null for none
    };
    const std::string img = Image("img", "maps/tex.png");
    const std::vector<Case> cases = {
        {"sampler2D and surface", img,
         Effect("fx", DiffuseTexture("smp"), Surface("surf", "img") + Sampler("smp", "<source>surf</source>")),
         "maps/tex.png"},
        {"params inside the technique", img,
         "<effect id=\"fx\"><profile_COMMON><technique sid=\"t\">" + Surface("surf", "img") +
             Sampler("smp", "<source>surf</source>") + DiffuseTexture("smp") + "</technique></profile_COMMON></effect>",
         "maps/tex.png"},
        {"sampler2D with instance_image", img,
         Effect("fx", DiffuseTexture("smp"), Sampler("smp", "<instance_image url=\"#img\"/>")), "maps/tex.png"},
        {"sampler2D source naming an image", img,
         Effect("fx", DiffuseTexture("smp"), Sampler("smp", "<source>#img</source>")), "maps/tex.png"},
        {"image id directly", img, Effect("fx", DiffuseTexture("img")), "maps/tex.png"},
        {"image in its element form", "<image id=\"img\"><init_from><ref>ref.png</ref></init_from></image>",
         Effect("fx", DiffuseTexture("img")), "ref.png"},
        {"unknown image", img, Effect("fx", DiffuseTexture("nothing")), nullptr},
        {"sampler without source", img, Effect("fx", DiffuseTexture("smp"), Sampler("smp", "")), nullptr},
        {"sampler naming a missing surface", img,
         Effect("fx", DiffuseTexture("smp"), Sampler("smp", "<source>surf</source>")), nullptr},
        {"an image declared after the effect", "",
         Effect("fx", DiffuseTexture("late")) + "</library_effects>" + Images(Image("late", "late.png")) +
             "<library_effects>",
         "late.png"},
    };
    for (const Case& c : cases) {
        // An empty images string leaves the image library out altogether. The row that uses this
        // brings its own library after the effect, so a hit there shows that a texture can wait
        // for an image that comes later in the document.
        LoadedDae r = LoadEffects(c.effect, c.images.empty() ? "" : Images(c.images));
        ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
        ASSERT_EQ(r.Scene().materials.Count(), 1u) << c.name;
        const DtTextureSlot& slot = r.Scene().materials[0].slots[kMaterialSlot_Diffuse];
        if (c.path) {
            EXPECT_STREQ(slot.path.CStr(), c.path) << c.name;
            EXPECT_EQ(slot.flags, 1u) << c.name;
        } else {
            EXPECT_TRUE(slot.path.IsEmpty()) << c.name;
            EXPECT_EQ(slot.flags, 0u) << c.name;
        }
    }
}

// Each slot gets an image named after it, so a path stored in the wrong slot shows up by its
// letter. Diffuse has two textures, d and then a, to show which of them stays.
TEST(DaeEffectsTest, EverySlotAndASecondProfile) {
    const std::string images = Images(Image("a", "a.png") + Image("d", "d.png") + Image("s", "s.png") +
                                      Image("e", "e.png") + Image("t", "t.png"));
    LoadedDae r = LoadEffects(Effect("fx", "<blinn><emission><texture texture=\"e\"/></emission><ambient><texture "
                                           "texture=\"a\"/></ambient><diffuse><texture texture=\"d\"/><texture "
                                           "texture=\"a\"/></diffuse><specular><texture texture=\"s\"/></specular>"
                                           "<transparent><texture texture=\"t\"/></transparent></blinn>"),
                              images);
    ASSERT_TRUE(r.ok) << r.message;
    const DtMaterialRecord& m = r.Scene().materials[0];
    EXPECT_STREQ(m.slots[kMaterialSlot_Ambient].path.CStr(), "a.png");
    EXPECT_STREQ(m.slots[kMaterialSlot_Diffuse].path.CStr(), "a.png") << "a later binding of a slot replaces it";
    EXPECT_STREQ(m.slots[kMaterialSlot_Specular].path.CStr(), "s.png");
    EXPECT_STREQ(m.slots[kMaterialSlot_Emissive].path.CStr(), "e.png");
    EXPECT_EQ(m.flags, 0x40000000u) << "the texture of transparent is read and not used";

    // The technique's end empties the sid scopes, so a second profile's sampler stores nothing.
    LoadedDae second = LoadEffects("<effect id=\"fx\"><profile_COMMON><technique sid=\"t\"><lambert/></technique>"
                                   "</profile_COMMON><profile_COMMON>" +
                                       Sampler("smp", "<instance_image url=\"#img\"/>") +
                                       "<technique sid=\"t\">" + DiffuseTexture("smp") +
                                       "</technique></profile_COMMON></effect>",
                                   Images(Image("img", "x.png")));
    // The load succeeds although the second profile's texture leads nowhere, and the material
    // keeps an empty diffuse path, just as with an unknown image.
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_TRUE(second.Scene().materials[0].slots[kMaterialSlot_Diffuse].path.IsEmpty());
}

// Percent escapes are decoded before the path is split, so "%5Cshare%5Ct.png" becomes
// "\share\t.png" and then "t.png". Absolute paths, drive letters and paths that climb above their
// start are cut to the last component. "./maps/../tex.png" does not climb above it and is kept
// whole. A decoded zero byte ends the text, as in "tex%00.png", and a lone digit counts as the
// value: "%4" gives the byte 4.
TEST(DaeEffectsTest, TexturePathsAreMadeSafe) {
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {"file:///C:/dir/tex%20a.png", "tex a.png"},
        {"C:\\models\\tex.png", "tex.png"},
        {"/C:/dir\\sub/t.png", "t.png"},
        {"maps/sub/tex%41.png", "maps/sub/texA.png"},
        {"./maps/../tex.png", "./maps/../tex.png"},
        {"../tex.png", "tex.png"},
        {"maps/../../etc/tex.png", "tex.png"},
        {"maps/%2E%2E/%2E%2E/x.png", "x.png"},
        {"/etc/passwd", "passwd"},
        {"file:///home/user/t.png", "t.png"},
        {"%5Cshare%5Ct.png", "t.png"},
        {"tex%00.png", "tex"},
        {"tex%zz.png", "tex"},
        {"tex%4", "tex\x04"},
        {"%", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaeTexturePath(c.text), c.path) << c.text;
}

// A binding joins two lookups: the symbol gives an index into the mesh's materials, and the target
// goes through the material's effect to a scene material index. In the mesh m1 is 0 and m2 is 1;
// among the effects red is 0 and blue is 1.
TEST(DaeEffectsTest, InstanceMaterialBindsEffectsToMeshMaterials) {
    const std::string libraries =
        Images(Image("img", "file:///C:/dir/tex%20a.png")) +
        Effects(Effect("red", "<lambert/>") + Effect("blue", DiffuseTexture("img"))) +
        "<library_materials><material id=\"mred\"><instance_effect url=\"#red\"/></material>"
        "<material id=\"mblue\"><instance_effect url=\"#blue\"/></material>"
        "<material id=\"mnone\"><instance_effect url=\"#none\"/></material></library_materials>\n"
        "<library_geometries>" +
        DaeTriangleGeometry("g", {"m1", "m2"}) + "</library_geometries>\n";
    auto instance = [](const std::string& bindings) {
        return "<node id=\"n\"><instance_geometry url=\"#g\"><bind_material><technique_common>" + bindings +
               "</technique_common></bind_material></instance_geometry></node>";
    };
    // The first two bindings are good and are stored in document order, m2 before m1. The other
    // three each break one link: a symbol the mesh lacks, a material whose effect does not exist,
    // and a target without '#'. The last two also name m1 again, and they leave its earlier
    // binding as it was.
    LoadedDae r = LoadDae(libraries + DaeVisualScene(instance(
                                          "<instance_material symbol=\"m2\" target=\"#mblue\"/>"
                                          "<instance_material symbol=\"m1\" target=\"#mred\"/>"
                                          "<instance_material symbol=\"m9\" target=\"#mred\"/>"
                                          "<instance_material symbol=\"m1\" target=\"#mnone\"/>"
                                          "<instance_material symbol=\"m1\" target=\"mred\"/>")));
    ASSERT_TRUE(r.ok) << r.message;
    DtSceneDae& s = r.Scene();
    ASSERT_EQ(s.bindings.Count(), 2u) << "unknown symbols, effects and bare targets bind nothing";
    // The first pair is m2 with blue, so both halves are 1. The second is m1 with red, so both are
    // 0.
    EXPECT_EQ(s.bindings[0].first, 1u);
    EXPECT_EQ(s.bindings[0].second, 1u);
    EXPECT_EQ(s.bindings[1].first, 0u);
    EXPECT_EQ(s.bindings[1].second, 0u);
    ASSERT_EQ(s.bindingRanges.Count(), 2u);
    // The entry equals the number of bindings, so it marks the end of the run made by the
    // document's single geometry instance.
    EXPECT_EQ(s.bindingRanges[1], 2u);
    EXPECT_STREQ(s.materials[1].slots[kMaterialSlot_Diffuse].path.CStr(), "tex a.png");
    EXPECT_TRUE(s.Validate());

    // A missing attribute fails the whole load, whereas a target that is present but matches
    // nothing is passed over, as the case above shows.
    LoadedDae missing = LoadDae(libraries + DaeVisualScene(instance("<instance_material symbol=\"m1\"/>")));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "Target and symbol attributes required.");
    LoadedDae anonymous = LoadDae("<library_materials><material><instance_effect url=\"#x\"/></material>"
                                  "</library_materials>" + DaeVisualScene(kNode));
    EXPECT_FALSE(anonymous.ok);
    EXPECT_EQ(anonymous.message, "Anonymous material.");
    LoadedDae noUrl = LoadDae("<library_materials><material id=\"m\"><instance_effect/></material>"
                              "</library_materials>" + DaeVisualScene(kNode));
    EXPECT_FALSE(noUrl.ok);
    EXPECT_EQ(noUrl.message, "Url required.");
    LoadedDae noImageId = LoadDae(Images("<image><init_from>a.png</init_from></image>") + DaeVisualScene(kNode));
    EXPECT_FALSE(noImageId.ok);
    EXPECT_EQ(noImageId.message, "Anonymous image.");
}

}  // namespace
