// modelgen: writes a generated model as OBJ (with its MTL library beside it), 3DS or COLLADA.
//
//   modelgen --shape box|sphere|fish --format obj|3ds|dae -o FILE [--rings N --segments N --count N]
//            [--primitives triangles|polylist|polygons|lines --up X|Y|Z --meter M]   (the last three: dae)
//            [--skin] [--morph] [--anim [--keys N]] [--plant N]                       (dae)
//   modelgen --game NAME --format dae -o FILE [--anim]
//
// COLLADA documents carry the materials as effects with their textures. --skin skins the first
// object with a chain of three joints (bind shape, inverse bind matrices, one or two weights per
// position); --morph adds a morph target of it (the skin then deforms the morph); --anim animates
// the root's translation (Bezier keys) and, with --skin, a joint's rotation angle and a joint's
// matrix, N keys each (4 by default); --plant adds a chain of N nodes of type "JOINT" to the scene,
// each a unit above the last and bent by 5 degrees.
// --game writes one of the game's models (GameModels.h) as a Z-up COLLADA document in cm, with --anim
// its growth animation (adult at time 0, juvenile at time 1).
// An OBJ file FILE gets the library FILE without its extension + ".mtl" in the same folder. The
// box has 12 triangles; the sphere --rings x --segments (8 x 12 by default) in --count copies side
// by side (1 by default); the fish a body, two fins as n-gons and two eyes in three materials.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DaeModelFile.h"
#include "GameModels.h"
#include "ModelFiles.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: modelgen --shape box|sphere|fish --format obj|3ds|dae -o FILE"
                         " [--rings N --segments N --count N]"
                         " [--primitives triangles|polylist|polygons|lines --up X|Y|Z --meter M]"
                         " [--skin] [--morph] [--anim [--keys N]] [--plant N]\n"
                         "       modelgen --game NAME --format dae -o FILE [--anim]\n");
    return 2;
}

bool WriteFile(const std::string& path, const void* bytes, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "modelgen: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes, 1, n, f) == n;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "modelgen: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string shape, format, out, game;
    unsigned long rings = 8, segments = 12, count = 1, keys = 4;
    modelgen::DaeOptions dae;
    std::string up = "Y";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--skin" || a == "--morph" || a == "--anim") {
            (a == "--skin" ? dae.skin : a == "--morph" ? dae.morph : dae.anim) = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        if (a == "--shape")
            shape = v;
        else if (a == "--game")
            game = v;
        else if (a == "--format")
            format = v;
        else if (a == "-o")
            out = v;
        else if (a == "--rings")
            rings = std::strtoul(v, nullptr, 10);
        else if (a == "--segments")
            segments = std::strtoul(v, nullptr, 10);
        else if (a == "--count")
            count = std::strtoul(v, nullptr, 10);
        else if (a == "--primitives")
            dae.primitives = v;
        else if (a == "--up")
            up = v;
        else if (a == "--meter")
            dae.meter = std::strtof(v, nullptr);
        else if (a == "--keys")
            keys = std::strtoul(v, nullptr, 10);
        else if (a == "--plant") {
            const unsigned long n = std::strtoul(v, nullptr, 10);
            if (n > 4096)
                return Usage();
            for (unsigned long j = 0; j < n; ++j)
                dae.extraNodes.push_back(modelgen::DaeExtraNode{int32_t(j) - 1, "JOINT", 1.0f, 5.0f});
        }
        else
            return Usage();
    }
    if (!game.empty()) {
        // The game's models: a Z-up document in centimetres; --anim adds the growth animation.
        modelgen::GameScene scene;
        std::vector<modelgen::GameLook> looks;
        if (format != "dae" || out.empty() || !modelgen::MakeGameModel(game, dae.anim, scene, looks))
            return Usage();
        std::string text = modelgen::WriteGameDae(scene, looks);
        return WriteFile(out, text.data(), text.size()) ? 0 : 1;
    }
    if (up != "X" && up != "Y" && up != "Z")
        return Usage();
    dae.upAxis = up[0];
    if (keys < 2 || keys > 100000)
        return Usage();
    dae.keys = uint32_t(keys);
    if (dae.primitives != "triangles" && dae.primitives != "polylist" && dae.primitives != "polygons" &&
        dae.primitives != "lines")
        return Usage();
    if (out.empty() || (format != "obj" && format != "3ds" && format != "dae") || rings < 2 || segments < 3 || count < 1 ||
        rings > 4096 || segments > 4096 || count > 4096)
        return Usage();
    modelgen::Model model;
    if (shape == "box")
        model = modelgen::MakeBox();
    else if (shape == "sphere")
        model = modelgen::MakeSphereField(uint32_t(count), uint32_t(rings), uint32_t(segments));
    else if (shape == "fish")
        model = modelgen::MakeFish();
    else
        return Usage();
    if (format == "dae") {
        std::string text = modelgen::WriteDae(model, dae);
        return WriteFile(out, text.data(), text.size()) ? 0 : 1;
    }
    if (format == "3ds") {
        for (const modelgen::Object& o : model.objects)
            if (o.positions.size() > 65535) {
                std::fprintf(stderr, "modelgen: object %s has more than 65535 vertices for 3DS\n", o.name.c_str());
                return 1;
            }
        std::vector<uint8_t> bytes = modelgen::Write3ds(model);
        return WriteFile(out, bytes.data(), bytes.size()) ? 0 : 1;
    }
    size_t slash = out.rfind('/');
    size_t dot = out.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(0, dot) : out;
    std::string mtlPath = stem + ".mtl";
    std::string mtlName = slash == std::string::npos ? mtlPath : mtlPath.substr(slash + 1);
    std::string obj = modelgen::WriteObj(model, mtlName);
    std::string mtl = modelgen::WriteMtl(model);
    return WriteFile(out, obj.data(), obj.size()) && WriteFile(mtlPath, mtl.data(), mtl.size()) ? 0 : 1;
}
