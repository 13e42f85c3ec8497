// scenebake: writes model files in the native forms the game loads (developer tool).
//
//   scenebake IN -o OUT                  IN loaded as an asset file is, OUT its native form
//   scenebake IN --ya OUT                IN's COLLADA animations as a ".ya" keyframe stream
//   scenebake --lod IN SIZE [IN SIZE ...] -o OUT
//                                        a level-of-detail switch, most detailed level first
//
// -o and --ya may be given together. Every file written is read back; for each the tool prints
// "key value" lines: kind, nodes, geometries, materials, skins, levels, channels and "readback
// equal" or "readback differs", a blank line between files. Exit status 0 when everything was
// written and read back equal, 1 otherwise, 2 for a wrong command line. The device is a 3.2
// OpenGL context on a hidden window of SDL's offscreen driver, else a 2.x context.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BakedForms.h"
#include "core/FsHostTree.h"
#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "graphics/GrDeviceGl.h"
#include "graphics/GrDeviceGl3.h"
#include "core/DataObj.h"
#include "platform/SysWindow.h"
#include "scene/render/DrAssetResource.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: scenebake IN [-o OUT] [--ya OUT]\n"
                         "       scenebake --lod IN SIZE [IN SIZE ...] -o OUT\n");
    return 2;
}

bool IgnoreEvent(SysWindow*, WindowEvent*, uint64_t) { return false; }

// The hidden window and its locked device, released in reverse order.
struct Device {
    SysWindow* window = nullptr;
    SharedRef ref;

    bool Open() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        window = SysCreateWindow(&IgnoreEvent, 64, 64, 0);
        if (!window)
            return false;
        const SysPixelFormatRequest request = {0, 24, 8, 24, 8, 0};
        for (int kind = 0; kind < 2; ++kind) {
            GrGlDevice* device = kind == 0 ? static_cast<GrGlDevice*>(new GrDeviceGl3()) : new GrDeviceGl();
            ref = device;
            if (device->AttachWindow(window, &request) && device->Lock())
                return true;
            ref.Reset();
        }
        return false;
    }
    ~Device() {
        GrDevice* device = ref.As<GrDevice>();
        while (device && GrDevice::GetCurrent() == device)
            device->Unlock();
        ref.Reset();
        if (window)
            SysDestroyWindow(window);
    }
};

// The host's root mounted as "/host" beside the engine's shaders, the thread's file system while it lives.
struct Files {
    SharedRef root{new FsMountTable};
    Files() {
        root.As<FsSystem>()->Mount("host", SharedRef(new FsHostTree(String("/"))), "");
        MountEmbeddedArchive(*root.As<FsSystem>());
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    ~Files() { SetCurrentFsSystem(nullptr); }
};

// The file's path on a file system that mounts the host's root as "/host".
String MountedPath(const std::string& file) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    return String(("/host" + (error ? file : absolute.generic_string())).c_str());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = f && std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "scenebake: cannot write %s\n", path.c_str());
    return ok;
}

// Writes the object, reads it back and prints its lines; true when both went well.
bool Store(DataObj& object, const std::string& out, SharedRef sceneRef, bool first) {
    if (!WriteFile(out, scenebake::StoredBytes(object)))
        return false;
    const bool equal = scenebake::ReadsBackEqual(object, std::move(sceneRef));
    std::printf("%s%s", first ? "" : "\n", scenebake::SummaryText(scenebake::Summarise(object), equal).c_str());
    return equal;
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out, ya;
    std::vector<std::pair<std::string, float>> levels;
    bool lod = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lod") {
            lod = true;
        } else if (a == "-o" || a == "--ya") {
            if (i + 1 >= argc)
                return Usage();
            (a == "-o" ? out : ya) = argv[++i];
        } else if (lod) {
            char* end = nullptr;
            if (i + 1 >= argc)
                return Usage();
            const float size = std::strtof(argv[i + 1], &end);
            if (!end || *end)
                return Usage();
            levels.emplace_back(a, size);
            ++i;
        } else if (in.empty()) {
            in = a;
        } else {
            return Usage();
        }
    }
    if (lod ? levels.empty() || out.empty() || !ya.empty() || !in.empty() : in.empty() || (out.empty() && ya.empty()))
        return Usage();

    Device device;
    if (!device.Open()) {
        std::fprintf(stderr, "scenebake: cannot make an OpenGL context\n");
        return 1;
    }
    Files files;
    SharedRef root = files.root;

    if (lod) {
        for (auto& level : levels)
            level.first = MountedPath(level.first).CStr();
        SharedRef switchRef = scenebake::MakeLodSwitch(root, levels);
        return Store(*switchRef.As<DataObj>(), out, SharedRef(), true) ? 0 : 1;
    }
    SharedRef asset = DrAssetResource::LoadAsset(root, MountedPath(in));
    if (!asset) {
        std::fprintf(stderr, "scenebake: cannot load %s\n", in.c_str());
        return 1;
    }
    bool ok = true;
    if (!out.empty())
        ok = Store(*asset.As<DataObj>(), out, SharedRef(), true);
    if (!ya.empty()) {
        SharedRef keys = scenebake::BakeKeyframes(asset);
        if (!keys) {
            std::fprintf(stderr, "scenebake: %s has no scene animations\n", in.c_str());
            return 1;
        }
        ok = Store(*keys.As<DataObj>(), ya, asset, out.empty()) && ok;
    }
    return ok ? 0 : 1;
}
