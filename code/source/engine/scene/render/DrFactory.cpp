// DrFactory: the class-name registry, its lazy built-in fill and its teardown.
#include "scene/render/DrFactory.h"

#include "core/EngineTeardown.h"
#include "core/HashMap.h"
#include "core/SpinLock.h"
#include "scene/render/DrBasicMaterial.h"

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
    // The fixed order of the built-in names; the geometry, mesh, scene and level-of-detail
    // classes take their places among them as they are built. "DrCommonMaterial" keeps naming the
    // engine's material when the game replaces "DrBasicMaterial".
    struct Builtin {
        const char* name;
        DrCreator creator;
    };
    static const Builtin kBuiltins[] = {
        {"DrBasicMaterial", &DrBasicMaterial::Creator},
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
