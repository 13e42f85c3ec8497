// BakedForms: model files turned into the native forms the game loads fast (scenes, meshes,
// level-of-detail switches and ".ya" keyframe streams), and what those forms hold.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/SharedObj.h"

class DataObj;
class DrKeyframeController;
class DtScenedata;

namespace scenebake {

// What a baked form holds, as the tool prints it.
struct Summary {
    std::string kind;   // "DrScene", "DrMesh", "DrLodSwitch" or "DrAnimController"
    uint32_t nodes = 0;
    uint32_t geometries = 0;
    uint32_t materials = 0;
    uint32_t skins = 0;
    uint32_t levels = 0;
    uint32_t channels = 0;
};

// The parameter of a bound controller that an animation target ("node id/transform name", then
// optionally "." and a member: X, Y, Z of a translate, scale or rotate axis, ANGLE of a rotate)
// drives, and how many floats a key carries there; false when the target drives nothing.
bool ResolveChannelTarget(const DrKeyframeController& controller, const DtScenedata& data, const char* target,
                          uint32_t& parameter, uint32_t& floats);

// Appends the scene data's animations to a controller bound to that data as keyframe channels
// (times, values and tangent slopes copied into its pool), and sets its time range to the span of
// the keys taken. Animations whose target drives no parameter, whose key size does not match it, or
// whose ranges leave the data's float pool are left out. Returns the number of channels taken.
uint32_t TakeAnimationChannels(DrKeyframeController& controller, const DtScenedata& data);

// A controller over the scene asset built from a COLLADA file (a DrScene that keeps its source
// data), bound to that data and carrying its animations; null when the scene has no source data.
SharedRef BakeKeyframes(SharedRef sceneRef);

// A level-of-detail switch of the given files (most detailed first) and sizes, each loaded as an
// asset file is; a file that does not load is a null level. The bounds are the first level's.
SharedRef MakeLodSwitch(SharedRef fileSystem, const std::vector<std::pair<std::string, float>>& levels);

// The stored form of a render asset or controller.
std::vector<uint8_t> StoredBytes(DataObj& object);

// True when the stored form, read into a fresh object of the same kind and stored again, gives
// the same bytes (a controller is read over sceneRef).
bool ReadsBackEqual(DataObj& object, SharedRef sceneRef);

// What the asset or controller holds.
Summary Summarise(const DataObj& object);

// The summary as "key value" lines, closed by "readback equal" or "readback differs".
std::string SummaryText(const Summary& summary, bool readbackEqual);

}  // namespace scenebake
