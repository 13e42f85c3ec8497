// DtSceneDae: the scene data read from a COLLADA document in one pass.
#pragma once
#include <cstdint>

#include "scene/data/DtScenedata.h"

struct DaeRule;

// After a successful load an ordinary DtScenedata in the native frame; a failed load leaves it
// cleared. The reader state lives on the loading thread's stack for one Load.
class DtSceneDae : public DtScenedata {
public:
    // Empty scene, every import option clear.
    DtSceneDae();

    // "DtSceneDae".
    StringView TypeName() const override;
    // Load.
    bool Read(SharedRef stream) override;
    // Clears, reads the document and logs the reader's last message with its line ("DtSceneDae:
    // At line "): a warning after a success (only when there is a message), an error after a
    // failure, after which the scene is cleared again. The stream reference is consumed.
    bool Load(SharedRef stream);

    // Bit i skips the elements of one library: animations, controllers, effects, geometries,
    // images, materials, nodes, visual scenes.
    void SetImportOptions(uint32_t options) { importOptions = options; }
    // The root row the next loads follow; null restores the document table.
    void SetGrammar(const DaeRule* root) { grammar = root; }

    uint32_t importOptions;

private:
    const DaeRule* grammar;
};
