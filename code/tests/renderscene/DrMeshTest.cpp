// DrMesh on the recording device: the factory's and Clear's bounds, the stored forms, writing,
// copies and the asset slots.
#include <gtest/gtest.h>

#include <string>

#include "../core/FsTestSupport.h"
#include "../support/LogCapture.h"
#include "GeometryTestSupport.h"
#include "RenderTestObjects.h"
#include "core/MemoryStream.h"
#include "core/Resource.h"
#include "graphics/GrTextureResource.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"

namespace {

// Builds stored meshes byte by byte for the tests to read back. A form is put together in stream
// order: MeshHead, the geometries it announces, then a material count and the materials, except
// under the old tag, where each geometry carries its material.
class MeshTest : public RecordingDeviceTest {
protected:
    // The bytes of a material with the blend mode as Write gives them.
    static FormBytes MaterialForm(uint32_t blendMode) {
        DrBasicMaterial m;
        m.SetRefCount(int32_t(0x80000001u));
        m.blendMode = blendMode;
        // The bytes come from the material's own Write, so the mesh tests need not know the
        // material's layout.
        SharedRef out(new GrowableMemoryStream());
        m.Write(out);
        FormBytes f;
        f.Raw(out.As<GrowableMemoryStream>()->Bytes().Data(), out.As<GrowableMemoryStream>()->Size());
        return f;
    }
    // The part the three known tags share: the tag, the box from (-1, -2, -3) to (1, 2, 3),
    // sixteen zero words and the geometry count, 96 bytes in all. The caller must append as many
    // geometries as it announces, unless the form is meant to be damaged.
    static FormBytes MeshHead(uint32_t tag, uint32_t geometries) {
        FormBytes f;
        f.U32(tag).Floats({-1, -2, -3, 1, 2, 3});
        for (int i = 0; i < 16; ++i)
            f.U32(0);
        return f.U32(geometries);
    }
    // Hands the mesh back even when Read fails, so a test can check what a failed read leaves
    // behind.
    static SharedRef ReadMesh(const FormBytes& f, bool* ok = nullptr) {
        SharedRef mesh(DrFactory::Create("DrMesh"));
        bool read = mesh.As<DrMesh>()->Read(f.Stream());
        if (ok)
            *ok = read;
        return mesh;
    }
};

GeometrySpec Quad(float z) { return IndexedQuad(1, z, 1); }

}  // namespace

TEST_F(MeshTest, FactoryZeroBoundsAndClearsEmptyBox) {
    SharedRef ref(DrFactory::Create("DrMesh"));
    DrMesh& mesh = *ref.As<DrMesh>();
    for (float v : {mesh.bounds.min.x, mesh.bounds.min.y, mesh.bounds.min.z, mesh.bounds.max.x, mesh.bounds.max.y, mesh.bounds.max.z})
        EXPECT_EQ(v, 0.0f) << "the factory's mesh has zero bounds";
    // Set only so that the check after Clear has a source to find.
    mesh.source = new DtMeshdata();
    mesh.Clear();
    // Minimum above maximum is the empty box, unlike the zero box from the factory, which would
    // count as a point at the origin.
    EXPECT_EQ(mesh.bounds.min.x, 3.4028235e38f);
    EXPECT_EQ(mesh.bounds.max.x, -3.4028235e38f);
    EXPECT_TRUE(mesh.source) << "Clear keeps the source";
}

TEST_F(MeshTest, StoredForms) {
    // Three geometries against two materials: the two counts are stored separately and need not
    // agree.
    FormBytes current = MeshHead(0xD67E5401, 3);
    current.Append(GeometryForm(Quad(0))).Append(GeometryForm(Quad(1))).Append(GeometryForm(Quad(2)));
    current.U32(2).Append(MaterialForm(0)).Append(MaterialForm(3));
    FormBytes v0 = MeshHead(0xD6C0B100, 1);
    v0.Append(GeometryForm(Quad(0))).U32(1).Append(MaterialForm(1));
    // The old form: two geometries, each embedding its material.
    FormBytes old = MeshHead(0xD6C040B1, 2);
    // Blend modes 4 and 2 must come out as materials 0 and 1, in the order of their geometries.
    for (uint32_t blend : {4u, 2u}) {
        GeometrySpec g = Quad(0);
        FormBytes geometry;
        // The material sits between the geometry's head and its tail, and no material count
        // follows the geometries in this form.
        geometry.U32(0xD6C046E0).Floats({-1, -1, 0, 1, 1, 0}).U32(0x9005).Append(MaterialForm(blend)).Append(GeometryTail(g));
        old.Append(geometry);
    }
    struct Row {
        const char* name;
        FormBytes form;
        uint32_t geometries;
        std::vector<uint32_t> blends;
    };
    const Row rows[] = {
        {"0xD67E5401", current, 3, {0, 3}},
        {"0xD6C0B100", v0, 1, {1}},
        {"0xD6C040B1: materials taken from the geometries", old, 2, {4, 2}},
    };
    for (const Row& r : rows) {
        bool ok = false;
        SharedRef ref = ReadMesh(r.form, &ok);
        const DrMesh& mesh = *ref.As<DrMesh>();
        EXPECT_TRUE(ok) << r.name;
        // One value from each corner, on different axes, so swapped corners or shifted floats
        // would show.
        EXPECT_EQ(mesh.bounds.min.y, -2.0f) << r.name;
        EXPECT_EQ(mesh.bounds.max.z, 3.0f) << r.name;
        // Both counts are fatal on a mismatch because the loops below index the lists, and
        // r.blends, by them.
        ASSERT_EQ(mesh.geometries.Count(), r.geometries) << r.name;
        ASSERT_EQ(mesh.materials.Count(), r.blends.size()) << r.name;
        for (uint32_t i = 0; i < mesh.geometries.Count(); ++i) {
            EXPECT_EQ(mesh.geometries[i].As<DrBasicGeometry>()->vertexCount, 4u) << r.name;
            // The mesh's list is the only holder after reading, also for the old form, whose
            // geometries arrived with a material inside.
            EXPECT_FALSE(mesh.geometries[i].As<DrBasicGeometry>()->material) << r.name << ": the geometry keeps none";
        }
        for (uint32_t i = 0; i < mesh.materials.Count(); ++i)
            EXPECT_EQ(mesh.materials[i].As<DrBasicMaterial>()->blendMode, r.blends[i]) << r.name << " material " << i;
        // The source is no part of the stored bytes; a mesh that was read has none until somebody
        // assigns it.
        EXPECT_FALSE(mesh.source) << r.name;
    }
    // Another tag: the stream steps back over it, nothing is read, the mesh is empty and true.
    FormBytes other;
    // One above the tag 0xD6C0B100, so a near miss must not be taken for a known form. The 7
    // stands for whatever data follows.
    other.U32(0xD6C0B101).U32(7);
    SharedRef stream = other.Stream();
    SharedRef mesh(new DrMesh());
    EXPECT_TRUE(mesh.As<DrMesh>()->Read(stream));
    EXPECT_EQ(stream.As<Stream>()->Tell(), 0u) << "stepped back over the tag";
    // A true result alone does not mean that a mesh was loaded; an unknown tag gives true with an
    // empty box.
    EXPECT_EQ(mesh.As<DrMesh>()->bounds.min.x, 3.4028235e38f);
}

TEST_F(MeshTest, DamagedFormsFailBeforeAllocating) {
    // Over a billion geometries announced with no bytes behind them. The count has to be checked
    // against what is left in the stream, since a list of that many 8-byte references would take 8
    // GiB.
    FormBytes hugeGeometries = MeshHead(0xD67E5401, 0x40000000);
    FormBytes hugeMaterials = MeshHead(0xD67E5401, 1);
    // A sound geometry comes before the bad count, so this row also shows that geometries already
    // read are dropped on failure.
    hugeMaterials.Append(GeometryForm(Quad(0))).U32(0x10000000);
    FormBytes badGeometry = MeshHead(0xD67E5401, 1);
    GeometrySpec spoiled = Quad(0);
    // Only the index count is altered; the geometry's refusal must make the whole mesh fail.
    spoiled.indexCount = 60;
    badGeometry.Append(GeometryForm(spoiled)).U32(0);
    // With no geometries announced, the failure can come only from the material.
    FormBytes badMaterial = MeshHead(0xD67E5401, 0);
    badMaterial.U32(1).U32(0xD6C25705).U32(0);   // a material cut short
    struct Row {
        const char* name;
        FormBytes form;
    };
    for (const Row& r : {Row{"g beyond the bytes", hugeGeometries}, Row{"m beyond the bytes", hugeMaterials},
                         Row{"an unsound geometry", badGeometry}, Row{"a material cut short", badMaterial}}) {
        // Starts as the opposite of the expected result, so a value that was never set cannot
        // pass.
        bool ok = true;
        SharedRef mesh = ReadMesh(r.form, &ok);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_EQ(mesh.As<DrMesh>()->geometries.Count(), 0u) << r.name;
        EXPECT_EQ(mesh.As<DrMesh>()->materials.Count(), 0u) << r.name;
    }
    // Every cut of a whole mesh fails.
    FormBytes whole = MeshHead(0xD67E5401, 1);
    whole.Append(GeometryForm(Quad(0))).U32(1).Append(MaterialForm(0));
    // Starts at 4 to keep the tag whole; a known tag must fail when cut, while an unknown one
    // reads as true. Steps of 3 from there (4, 7, 10, 13) cut at every position within a 4-byte
    // word.
    for (size_t n = 4; n < whole.Size(); n += 3) {
        FormBytes cut;
        cut.Raw(whole.bytes.data(), n);
        bool ok = true;
        ReadMesh(cut, &ok);
        EXPECT_FALSE(ok) << "cut at " << n;
    }
    // A factory that makes no geometry stops the read.
    DrFactory::Register(String("DrBasicGeometry"), [] { return static_cast<DataObj*>(nullptr); });
    bool ok = true;
    SharedRef stopped = ReadMesh(whole, &ok);
    // Registration outlives this test, so the real creator goes back before the check; otherwise
    // later reads would get null geometries.
    DrFactory::Register(String("DrBasicGeometry"), &DrBasicGeometry::Creator);
    EXPECT_FALSE(ok) << "a null from the factory";
}

TEST_F(MeshTest, WrittenAndReadBack) {
    // Uses the tag that Write itself gives. Equal bytes are possible only from this form, as the
    // older ones would come back under another tag.
    FormBytes form = MeshHead(0xD67E5401, 2);
    form.Append(GeometryForm(Quad(0))).Append(GeometryForm(Quad(1))).U32(2).Append(MaterialForm(0)).Append(MaterialForm(2));
    SharedRef first = ReadMesh(form);
    SharedRef out(new GrowableMemoryStream());
    first.As<DrMesh>()->Write(out);
    const GrowableMemoryStream* written = out.As<GrowableMemoryStream>();
    // The sizes must agree before memcmp, which reads form.Size() bytes from both buffers.
    ASSERT_EQ(written->Size(), form.Size());
    EXPECT_EQ(std::memcmp(written->Bytes().Data(), form.bytes.data(), form.Size()), 0) << "the same bytes";

    // A null entry: nothing is written and an error is logged.
    LogCapture log;
    // The null comes last, after entries that could be written. An output of size 0 therefore
    // shows that the lists are checked before the first byte goes out, not that writing stopped
    // halfway.
    first.As<DrMesh>()->materials.Append(SharedRef());
    SharedRef out2(new GrowableMemoryStream());
    first.As<DrMesh>()->Write(out2);
    EXPECT_EQ(out2.As<GrowableMemoryStream>()->Size(), 0u);
    ASSERT_EQ(log.Lines().size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(log.Lines()[0].rfind("DrMesh: ", 0), 0u) << log.Lines()[0];
    Log* global = Log::Global();
    // The log may be read only between EnterRead and Leave. The level check in between is an
    // EXPECT, because a fatal one would return without reaching Leave.
    ASSERT_TRUE(global && global->EnterRead());
    EXPECT_EQ(global->GetLevel(global->GetLineCount() - 1), kLogError);
    global->Leave();
}

TEST_F(MeshTest, CopiesShareAndAssetSlots) {
    FormBytes form = MeshHead(0xD67E5401, 1);
    form.Append(GeometryForm(Quad(0))).U32(1).Append(MaterialForm(0));
    SharedRef ref = ReadMesh(form);
    DrMesh& mesh = *ref.As<DrMesh>();
    SharedRef copy(mesh.Clone());
    DrMesh& c = *copy.As<DrMesh>();
    EXPECT_EQ(std::string(c.TypeName().Chars()), "DrMesh");
    ASSERT_EQ(c.geometries.Count(), 1u);
    EXPECT_EQ(c.geometries[0].Get(), mesh.geometries[0].Get()) << "the geometry is shared";
    EXPECT_EQ(c.materials[0].Get(), mesh.materials[0].Get());
    // Written through the original and read through the copy, which shows one shared object and
    // not two equal ones.
    mesh.geometries[0].As<DrBasicGeometry>()->vertexCount = 3;
    EXPECT_EQ(c.geometries[0].As<DrBasicGeometry>()->vertexCount, 3u) << "changing it changes both";
    EXPECT_EQ(c.bounds.max.z, 3.0f);

    // Without a source: no records, the shared empty record at every index.
    EXPECT_EQ(mesh.MaterialCount(), 0u);
    // Addresses are compared, so an equal but separate empty record would fail.
    EXPECT_EQ(&mesh.Material(0), &DrAsset::EmptyMaterial());
    // With one: the source's records, the empty one at the count.
    SharedRef data(new DtMeshdata());
    // Two records make 0 and 1 valid; index 2, the count itself, is the first that falls back to
    // the empty record.
    data.As<DtMeshdata>()->materials.Resize(2);
    data.As<DtMeshdata>()->materials[1].name = String("second");
    mesh.source = data;
    EXPECT_EQ(mesh.MaterialCount(), 2u);
    // The reference points into the source's own array, so it lasts only as long as that array is
    // neither resized nor freed.
    EXPECT_EQ(&mesh.Material(1), &data.As<DtMeshdata>()->materials[1]);
    EXPECT_EQ(&mesh.Material(2), &DrAsset::EmptyMaterial());

    // The instance holds the mesh and copies its bounds once.
    SharedRef instance(mesh.CreateInstance());
    DrMeshInstance& i = *instance.As<DrMeshInstance>();
    EXPECT_EQ(i.GetAsset(), &mesh);
    EXPECT_EQ(i.bounds.max.y, 2.0f);
    // Changed after the instance was made: a later change to the mesh's box does not reach its
    // instances.
    mesh.bounds.max.y = 7;
    EXPECT_EQ(i.bounds.max.y, 2.0f) << "instance bounds are copied once";
    DrMeshInstance none{SharedRef()};
    // Without a mesh there is nothing to copy, and the instance starts with the empty box.
    EXPECT_EQ(none.bounds.min.x, 3.4028235e38f);
}

TEST_F(MeshTest, RefreshAndTexturePathsReachTheSource) {
    SharedRef data(new DtMeshdata());
    data.As<DtMeshdata>()->materials.Resize(2);
    data.As<DtMeshdata>()->materials[1].name = String("second");
    SharedRef ref(new DrMesh());
    DrMesh& mesh = *ref.As<DrMesh>();
    mesh.source = data;
    for (uint32_t index : {0u, 1u}) {
        DrBasicMaterial* m = new DrBasicMaterial();
        // Ties the material to one record of the source; the index decides which refresh reaches
        // it.
        m->BindSource(device, data, index);
        mesh.materials.Append(SharedRef(m));
    }
    mesh.materials.Append(SharedRef());   // a null entry is passed over
    // The records change after binding, and the materials keep their old values until they are
    // refreshed.
    data.As<DtMeshdata>()->materials[0].blendingMode = 2;
    data.As<DtMeshdata>()->materials[1].blendingMode = 3;
    EXPECT_TRUE(mesh.RefreshMaterial(device, 1));
    // Record 0 already says 2, so a refresh that reached every material would show 2 here.
    EXPECT_EQ(mesh.materials[0].As<DrBasicMaterial>()->blendMode, 0u) << "another source index";
    EXPECT_EQ(mesh.materials[1].As<DrBasicMaterial>()->blendMode, 3u) << "refreshed from record 1";

    // Has to come before ResolveTexturePaths, which needs the finder to turn a path into a
    // resource.
    GrTextureResource::RegisterFinder();   // texture paths of records become texture resources
    // Relative to the folder passed below: the "./" drops out and "/models/fish" goes in front,
    // giving "/models/fish/kd.yt".
    data.As<DtMeshdata>()->materials[1].slots[1].path = String("./kd.yt");
    data.As<DtMeshdata>()->materials[1].slots[1].flags = 1;
    mesh.ResolveTexturePaths(String("/models/fish"));
    const SharedRef& texture = data.As<DtMeshdata>()->materials[1].slots[1].texture;
    ASSERT_TRUE(texture) << "the path reached the source's records";
    EXPECT_EQ(fstest::Std(texture.As<Resource>()->Name()), "/models/fish/kd.yt");
    String text;
    mesh.ToString(text);
    String sourceText;
    data->ToString(sourceText);
    EXPECT_EQ(std::string(text.CStr()), std::string(sourceText.CStr())) << "the source's text";
}
