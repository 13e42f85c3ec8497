// TestPage: a UI page that loads when told to, so a test sets the game's page as the user interface would.
#pragma once
#include <utility>

#include "core/Resource.h"

// Registered by a test as the finder of "UiScriptResource"; its registry is never destroyed.
class TestPage : public Resource {
public:
    explicit TestPage(String path) : Resource(std::move(path)) {}
    ~TestPage() override {
        Orphan();
        Registry().Remove(name, this);
    }
    bool DoLoad() override { return true; }
    void DoUnload() override {}
    static ResourceRegistry<TestPage>& Registry() {
        static ResourceRegistry<TestPage>* registry = new ResourceRegistry<TestPage>;
        return *registry;
    }
    static SharedRef FindOrCreate(String path, uint32_t flags) { return Registry().FindOrCreate(std::move(path), flags); }
};
