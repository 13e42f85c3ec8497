// Keys pressed through the platform's test input and held until the test releases them together.
#pragma once
#include <vector>

#include "platform/SysTestSupport.h"

// The keys a test holds down. On Windows the keyboard's state is the system's, so a key left down
// would stay down for every later case of the run.
class HeldTestKeys {
public:
    // Presses the key ("Left Ctrl", "Left Alt"); SysIsKeyDown reports it from its next query on.
    void Press(const char* name) {
        SysTestPostKey(nullptr, name, 0, nullptr, false);
        SysTestPumpPass();
        held.push_back(name);
    }
    // Releases every key pressed since the last release, so that none stays down for the next case.
    void ReleaseAll() {
        for (const char* name : held)
            SysTestPostKeyUp(nullptr, name);
        if (!held.empty())
            SysTestPumpPass();
        held.clear();
    }

private:
    std::vector<const char*> held;
};
