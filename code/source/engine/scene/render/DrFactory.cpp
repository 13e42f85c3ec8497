// DrFactory: the class-name registry, its lazy built-in fill and its teardown.
#include "scene/render/DrFactory.h"

#include "core/EngineTeardown.h"
#include "core/HashMap.h"
#include "core/SpinLock.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrProxyGeometry.h"
#include "scene/render/DrScene.h"

namespace {
typedef HashMap<String, DrCreator> CreatorMap;

SpinLockWord sFactoryLock(1);
bool sBuiltinsFilled = false;   // guarded by sFactoryLock; stays set after Shutdown

// Never destructed as a static: its nodes come from the global pools, which may be gone by then;
// the engine teardown frees them through Shutdown instead.
CreatorMap& Creators() {
    static CreatorMap* map = new CreatorMap();
    return *map;
}
}  // namespace

void DrFactory::RegisterBuiltins() {
    // The fixed order of the built-in names.
    // "DrCommonGeometry" and "DrCommonMaterial" keep naming the engine's classes when the game
    // replaces a built-in.
    struct Builtin {
        const char* name;
        DrCreator creator;
    };
    static const Builtin kBuiltins[] = {
        {"DrBasicGeometry", &DrBasicGeometry::Creator},
        {"DrBasicMaterial", &DrBasicMaterial::Creator},
        {"DrLodSwitch", &DrLodSwitch::Creator},
        {"DrScene", &DrScene::Creator},
        {"DrMesh", &DrMesh::Creator},
        {"DrProxyGeometry", &DrProxyGeometry::Creator},
        {"DrCommonGeometry", &DrBasicGeometry::Creator},
        {"DrCommonMaterial", &DrBasicMaterial::Creator},
    };
    CreatorMap& map = Creators();
    for (const Builtin& builtin : kBuiltins)
        map.InsertOrAssign(StringView(builtin.name), builtin.creator);
    sBuiltinsFilled = true;
    SetEngineTeardownHook(kTeardownHook_RenderFactory, &DrFactory::Shutdown);
}

DataObj* DrFactory::Create(StringView name) {
    DrCreator creator = nullptr;
    {
        SpinLock lock(&sFactoryLock);
        lock.Acquire();
        if (!sBuiltinsFilled)
            RegisterBuiltins();
        if (DrCreator* found = Creators().FindValue(name))
            creator = *found;
    }
    return creator ? creator() : nullptr;
}

void DrFactory::Register(String name, DrCreator creator) {
    SpinLock lock(&sFactoryLock);
    lock.Acquire();
    if (!sBuiltinsFilled)
        RegisterBuiltins();
    Creators().InsertOrAssign(name, creator);
}

void DrFactory::Shutdown() {
    SpinLock lock(&sFactoryLock);
    lock.Acquire();
    Creators().Destroy();
}
