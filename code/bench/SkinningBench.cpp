// Deforming a skin of 10,000 vertices with normals, four joints per vertex, at 16, 64 and 256
// joints, beside osgAnimation's software rig on the same vertices, weights and joint matrices when
// osgAnimation is available.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/render/DrScene.h"

#ifdef AQUASIM_HAVE_OSGANIMATION
#include <osg/Geometry>
#include <osgAnimation/Bone>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/RigTransformSoftware>
#include <osgAnimation/Skeleton>
#include <osgAnimation/VertexInfluence>
#endif

namespace {

const uint32_t kVertices = 10000;

// A cylinder of vertices along y with outward normals; each vertex takes four joints near its
// height with weights summing to 1; each joint matrix a small rotation about z and a shift.
struct SkinData {
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> joints;   // four per vertex
    std::vector<float> weights;     // four per vertex
    std::vector<Mat4> matrices;     // one per joint
};

SkinData MakeSkinData(uint32_t jointCount) {
    SkinData d;
    for (uint32_t i = 0; i < kVertices; ++i) {
        const float angle = float(i % 100) * 0.0628f;
        const float y = float(i / 100) * 0.1f;
        d.positions.push_back(Vec3{std::cos(angle), y, std::sin(angle)});
        d.normals.push_back(Vec3{std::cos(angle), 0, std::sin(angle)});
        const uint32_t first = uint32_t(uint64_t(i / 100) * jointCount / (kVertices / 100));
        const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
        for (uint32_t k = 0; k < 4; ++k) {
            d.joints.push_back((first + k * 7 + i % 3) % jointCount);
            d.weights.push_back(w[(k + i) % 4]);
        }
    }
    for (uint32_t j = 0; j < jointCount; ++j) {
        const float a = 0.01f * float(j);
        Mat4 m;
        m.SetScaledIdentity(1);
        m.At(0, 0) = std::cos(a);
        m.At(0, 1) = -std::sin(a);
        m.At(1, 0) = std::sin(a);
        m.At(1, 1) = std::cos(a);
        m.At(0, 3) = 0.02f * float(j);
        m.At(2, 3) = -0.01f * float(j);
        d.matrices.push_back(m);
    }
    return d;
}

DrSkinController MakeSkin(const SkinData& d) {
    DrSkinController skin;
    for (uint32_t i = 0; i < kVertices; ++i) {
        skin.positions.Append(d.positions[i]);
        skin.normals.Append(d.normals[i]);
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t bits;
            std::memcpy(&bits, &d.weights[4 * i + k], 4);
            skin.influences.Append(DrSkinInfluence{bits, int32_t(d.joints[4 * i + k])});
        }
    }
    return skin;
}

void BM_SkinDeform_Ours(benchmark::State& state) {
    const SkinData d = MakeSkinData(uint32_t(state.range(0)));
    const DrSkinController skin = MakeSkin(d);
    std::vector<float> out(kVertices * 8);
    for (auto _ : state) {
        skin.Deform(out.data(), d.matrices.data(), uint32_t(d.matrices.size()), true, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinDeform_Ours)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

#ifdef AQUASIM_HAVE_OSGANIMATION
// The same skin as a rig: one bone per joint directly under the skeleton, its matrix in skeleton
// space the joint matrix (inverse bind the identity), the influences per bone.
void BM_SkinDeform_PeerOsgAnimation(benchmark::State& state) {
    const SkinData d = MakeSkinData(uint32_t(state.range(0)));
    osg::ref_ptr<osgAnimation::Skeleton> skeleton = new osgAnimation::Skeleton;
    for (uint32_t j = 0; j < d.matrices.size(); ++j) {
        osg::ref_ptr<osgAnimation::Bone> bone = new osgAnimation::Bone("joint" + std::to_string(j));
        osg::Matrix m;
        m.set(d.matrices[j].m);   // column-major here is osg's row-vector layout
        bone->setMatrixInSkeletonSpace(m);
        bone->setInvBindMatrixInSkeletonSpace(osg::Matrix::identity());
        skeleton->addChild(bone.get());
    }
    osg::ref_ptr<osg::Vec3Array> positions = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec3Array> normals = new osg::Vec3Array;
    for (uint32_t i = 0; i < kVertices; ++i) {
        positions->push_back(osg::Vec3(d.positions[i].x, d.positions[i].y, d.positions[i].z));
        normals->push_back(osg::Vec3(d.normals[i].x, d.normals[i].y, d.normals[i].z));
    }
    osg::ref_ptr<osg::Geometry> source = new osg::Geometry;
    source->setVertexArray(positions.get());
    source->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
    osg::ref_ptr<osgAnimation::VertexInfluenceMap> influences = new osgAnimation::VertexInfluenceMap;
    for (uint32_t i = 0; i < kVertices; ++i)
        for (uint32_t k = 0; k < 4; ++k)
            (*influences)["joint" + std::to_string(d.joints[4 * i + k])].push_back(
                osgAnimation::VertexIndexWeight(i, d.weights[4 * i + k]));
    osg::ref_ptr<osgAnimation::RigGeometry> rig = new osgAnimation::RigGeometry;
    rig->setSourceGeometry(source.get());
    rig->setInfluenceMap(influences.get());
    rig->setSkeleton(skeleton.get());
    osg::ref_ptr<osgAnimation::RigTransformSoftware> software = new osgAnimation::RigTransformSoftware;
    // The first calls prepare the rig and bind the bones.
    (*software)(*rig);
    (*software)(*rig);
    for (auto _ : state) {
        (*software)(*rig);
        benchmark::DoNotOptimize(rig->getVertexArray()->getDataPointer());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SkinDeform_PeerOsgAnimation)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
