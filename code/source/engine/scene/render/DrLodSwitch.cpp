// DrLodSwitch and DrLodSwitchInstance: the stored form, the level choice and forwarding.
#include "scene/render/DrLodSwitch.h"

#include <cmath>
#include <utility>

#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "core/Stream.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/render/DrScene.h"

namespace {

// Words of the constants block that hold the depth plane (normal x, y, z, offset w).
const uint32_t kPlaneWord = 22;

bool IsSceneTag(uint32_t tag) { return tag >= 0xD65CE700u && tag <= 0xD65CE703u; }

bool IsMeshTag(uint32_t tag) {
    return tag == kRenderMeshTag_Current || tag == kRenderMeshTag_Old || tag == kRenderMeshTag_V0;
}

}  // namespace

DrLodSwitch::DrLodSwitch() : bounds{{0, 0, 0}, {0, 0, 0}} {}

DrLodSwitch::~DrLodSwitch() { levels.Clear(); }

StringView DrLodSwitch::TypeName() const { return "DrLodSwitch"; }

DataObj* DrLodSwitch::Creator() { return new DrLodSwitch(); }

void DrLodSwitch::Clear() {
    bounds = EmptyBox3();
    levels.Clear();
}

bool DrLodSwitch::Read(SharedRef streamRef) {
    Clear();
    Stream* stream = streamRef.As<Stream>();
    uint32_t tag = 0;
    if (!stream || !DtReadU32(*stream, tag))
        return true;
    // kLodSwitchTag_Empty leaves here too, with its four tag bytes consumed and nothing after them
    // read.
    if (tag != kLodSwitchTag && tag != kLodSwitchTag_Old)
        return true;
    float box[6];
    uint32_t reserved[16];
    uint32_t n = 0;
    if (!DtReadFloats(*stream, box, 6) || stream->Read(reserved, 4, 16, true) != 16 || !DtReadU32(*stream, n))
        return false;
    bounds = Box3{{box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
    // The array grows as levels arrive: a count beyond the data costs nothing.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t levelTag = 0;
        // This only looks at the tag and leaves it in the stream, because the asset's own reader,
        // such as DrMesh::Read, starts by reading that tag itself.
        if (stream->Read(&levelTag, 4, 1, false) != 1)
            return false;
        const char* kind = IsSceneTag(levelTag) ? "DrScene" : IsMeshTag(levelTag) ? "DrMesh" : nullptr;
        if (!kind) {
            // The rest of the levels stay null; one null level keeps that in the choice.
            levels.Append(DrLodLevel{SharedRef(), 0.0f});
            // Still a success: with a count of 5 and an unknown tag at index 2, the switch ends up
            // with three levels, the last one null.
            return true;
        }
        SharedRef asset(static_cast<DrAsset*>(DrFactory::Create(kind)));
        if (!asset || !asset.As<DrAsset>()->Read(streamRef))
            return false;
        float size = 0.0f;
        if (!DtReadFloat(*stream, size))
            return false;
        // Only the instance is kept; Write and the DrLodSwitchInstance constructor get back to the
        // asset through GetAsset.
        levels.Append(DrLodLevel{SharedRef(asset.As<DrAsset>()->CreateInstance()), size});
    }
    return true;
}

void DrLodSwitch::Write(SharedRef streamRef) {
    Stream* stream = streamRef.As<Stream>();
    if (!stream)
        return;
    // The levels go to a scratch stream first, so that a level that cannot be written fails the
    // whole switch: its size alone would be read back as the next level's tag.
    GrowableMemoryStream* scratch = new GrowableMemoryStream();
    SharedRef scratchRef(scratch);
    // The scratch bytes are later copied as they are, so they must already be in the target
    // stream's byte order.
    scratch->dataByteOrder = stream->dataByteOrder;
    for (uint32_t i = 0; i < levels.Count(); ++i) {
        const DrLodLevel& level = levels[i];
        DrInstance* instance = level.instance.As<DrInstance>();
        DrAsset* asset = instance ? instance->GetAsset() : nullptr;
        // Asset writers report no result, so an unchanged position afterwards is the sign that the
        // level wrote nothing.
        const uint32_t before = scratch->Tell();
        if (asset)
            asset->Write(scratchRef);
        else if (i + 1 == levels.Count())
            DtWriteU32(*scratch, 0);  // read back as the null level that ends the levels
        if (scratch->Tell() == before) {
            String message("DrLodSwitch: cannot write a switch whose level ");
            message += FormatInt(int32_t(i));
            message += " cannot be written";
            LogMessage(kLogError, std::move(message));
            return;
        }
        DtWriteFloat(*scratch, level.size);
    }
    // Nothing reaches the target before this point, so an early return above leaves it untouched.
    DtWriteU32(*stream, kLodSwitchTag);
    const float box[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    DtWriteFloats(*stream, box, 6);
    for (uint32_t i = 0; i < 16; ++i)
        DtWriteU32(*stream, 0);
    DtWriteU32(*stream, levels.Count());
    if (scratch->Bytes().Count())
        stream->Write(scratch->Bytes().Data(), 1, scratch->Bytes().Count(), true);
}

DrInstance* DrLodSwitch::CreateInstance() { return new DrLodSwitchInstance(SharedRef(this)); }

bool DrLodSwitch::RefreshMaterial(GrDevice*, uint32_t) { return false; }

void DrLodSwitch::ResolveTexturePaths(String) {}

DrAsset* DrLodSwitch::Clone() { return nullptr; }

uint32_t DrLodSwitch::MaterialCount() const { return 0; }

const DtMaterialRecord& DrLodSwitch::Material(uint32_t) const { return EmptyMaterial(); }

// Each level is tested in list order by its squared size times s / (t0 * d) against 0.01, and the
// first to pass wins. With sizes 1, 2, 4 and s = 1: at d = 50, v is 0.02 and level 0 passes; at d
// = 200, v is 0.005, level 0 fails and level 1 has r = 2, giving 0.02, so it is taken; at d =
// 1000, v is 0.001, level 1 gives only 0.004 and level 2 is taken as the last.
int32_t DrLodSwitch::ChooseLevel(double s, double d) const {
    const uint32_t n = levels.Count();
    if (n == 0)
        return -1;
    const double t0 = levels[0].size;
    // At or behind the depth plane, or without a usable first size, the most detailed level.
    const bool nearest = !(d > 0.0) || !(t0 != 0.0) || !std::isfinite(t0);
    // The negated comparisons above also send a NaN distance or first size to the nearest case. v
    // is then unused, since the loop returns before it reads v or divides by t0.
    const double v = nearest ? 0.0 : s * t0 / d;
    for (uint32_t i = 0; i < n; ++i) {
        if (!levels[i].instance)
            continue;
        // The last level has no lower limit, so some level is taken at any distance unless that
        // last one is null; then the loop can run out and give -1.
        if (nearest || i + 1 == n)
            return int32_t(i);
        const double r = double(levels[i].size) / t0;
        if (r * r * v > 0.01)
            return int32_t(i);
    }
    return -1;
}

DrLodSwitchInstance::DrLodSwitchInstance(SharedRef switchRef) : lodSwitch(std::move(switchRef)) {
    const DrLodSwitch* held = lodSwitch.As<DrLodSwitch>();
    bounds = held ? held->bounds : EmptyBox3();
    if (!held)
        return;
    for (const DrLodLevel& level : held->levels) {
        DrInstance* shared = level.instance.As<DrInstance>();
        DrAsset* asset = shared ? shared->GetAsset() : nullptr;
        // A null level still gets a slot, because the index from ChooseLevel is used on this array
        // as well.
        levelInstances.Append(asset ? SharedRef(asset->CreateInstance()) : SharedRef());
    }
}

DrLodSwitchInstance::~DrLodSwitchInstance() {
    levelInstances.Clear();
    lodSwitch.Reset();
}

StringView DrLodSwitchInstance::TypeName() const { return "DrLodSwitchInstance"; }

DrAsset* DrLodSwitchInstance::GetAsset() { return lodSwitch.As<DrLodSwitch>(); }

DrInstance* DrLodSwitchInstance::Choose(double distance) {
    const DrLodSwitch* held = lodSwitch.As<DrLodSwitch>();
    if (!held)
        return nullptr;
    const Vec3 z = matrix.linear.Column(2);
    // The scale is the length of the third matrix column alone; stretching a model along its x or
    // y axis does not change the choice.
    const double s = std::sqrt(double(z.x) * z.x + double(z.y) * z.y + double(z.z) * z.z);
    const int32_t chosen = held->ChooseLevel(s, distance);
    if (chosen < 0 || uint32_t(chosen) >= levelInstances.Count())
        return nullptr;
    DrInstance* level = levelInstances[uint32_t(chosen)].As<DrInstance>();
    // The level instance gets its placement only here, so Draw and Raycast must go through Choose
    // first.
    if (level)
        level->matrix = matrix;
    return level;
}

void DrLodSwitchInstance::Draw(DrRenderQueue* queue) {
    if (!queue)
        return;
    uint32_t blockSize = 0;
    const uint8_t* block = queue->CurrentConstants(&blockSize);
    double plane[4];
    for (uint32_t i = 0; i < 4; ++i)
        plane[i] = DrConstantWord(block, blockSize, kPlaneWord + i);
    const Vec3& t = matrix.translation;
    const double d = plane[0] * t.x + plane[1] * t.y + plane[2] * t.z + plane[3];
    if (DrInstance* level = Choose(d))
        level->Draw(queue);
}

HitFraction DrLodSwitchInstance::Raycast(const Segment& segment, float coneCos, uint32_t twoSided) {
    const Vec3& dir = segment.direction;
    const double length = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
    if (!(length > 0.0))
        return HitFraction{0.0f, 0.0f};
    const Vec3& t = matrix.translation;
    // The offset from the ray's origin projected on the direction, with its sign: direction (0, 0,
    // 2), origin (0, 0, 0) and position (3, 0, 10) give 20 / 2 = 10. A position behind the origin
    // gives a negative d and so the most detailed level.
    const double d = (dir.x * (double(t.x) - segment.origin.x) + dir.y * (double(t.y) - segment.origin.y) +
                      dir.z * (double(t.z) - segment.origin.z)) /
                     length;
    DrInstance* level = Choose(d);
    return level ? level->Raycast(segment, coneCos, twoSided) : HitFraction{0.0f, 0.0f};
}
