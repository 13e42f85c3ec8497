// The full test page (code/tests/ui/data/page/): its folder mounted as "/view" beside the game's
// data tree, the game the page's inventory bar shows, the list box's lines, and the glyph count
// of a drawn frame. Shared by the page's pixel test and its benchmark.
#pragma once
#include <string>

#include "UiGameServicesDouble.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "ui/UiCanvas.h"
#include "ui/UiListbox.h"
#include "ui/UiMaterial.h"
#include "ui/UiScriptResource.h"

const char kUiPagePath[] = "/view/page.ui";

// Mounts the page's folder as "/view", the game's data as "/repo" and the engine's as "/libkrt".
inline void UiMountPage(FsSystem& root) {
    root.Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
    root.Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    root.Mount("view", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/code/tests/ui/data/page"))), "");
}

// The prototypes and profile behind the page's inventory (thumbnails for every prototype).
inline void UiPageGame(UiGameDouble& game) {
    auto json = [](const char* text) {
        String s(text);
        JsonValue v;
        v.Parse(SharedRef(new MemoryStream(const_cast<char*>(s.Data()), s.Length(), false)));
        return v;
    };
    game.prototypes["guppy"] = json("{\"category\": \"population\", \"info\": {\"name\": \"Guppy\"}}");
    game.prototypes["neon"] = json("{\"category\": \"population\", \"info\": {\"name\": \"Neon tetra\"}}");
    game.prototypes["fern"] = json("{\"category\": \"vegetation\", \"info\": {\"name\": \"Java fern\"}}");
    game.prototypes["stone"] = json("{\"category\": \"decoration\", \"info\": {\"name\": \"Stone\"}}");
    game.profile = json("{\"level\": 4}");
    game.thumbnailPid = "*";
}

// What the page cannot say itself: the list box's 100 lines and a selection.
inline void UiPagePrepare(UiSystem&, UiScriptRoot& root) {
    int32_t index = root.module.MemberIndex("fish");
    UiListbox* list = index >= 0 ? static_cast<UiListbox*>(UiAsElement(root.module.Members()[uint32_t(index)])) : nullptr;
    if (!list)
        return;
    for (int i = 0; i < 100; ++i) {
        std::string line = (i % 10 == 7 ? "@color(1 0.4 0.3 1)" : "") + std::string("Line ") + std::to_string(i) +
                           ": guppy, 3 cm, healthy";
        list->lines.Append(String(line.c_str()));
    }
    list->view.selection = 2;
}

// Glyphs the canvas holds (each drawn with its shadow): font-program quads / 2.
inline uint32_t UiPageGlyphs(const UiCanvas& canvas) {
    uint32_t vertices = 0;
    for (auto& node : canvas.buckets.buckets) {
        const UiMaterial* state = static_cast<const UiMaterial*>(node.key.state);
        uint32_t index = state ? state->ProgramIndex() : 0;
        if (node.key.stride != 0 && (index == 2 || index == 5))
            vertices += node.value.Count() / node.key.stride;
    }
    return vertices / 6 / 2;
}
