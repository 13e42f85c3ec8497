// Shared by the element and document tests: documents the tests write into a temporary folder
// mounted at "/doc", a UI system drawing on the recording device, and the game double.
#pragma once
#include <fstream>
#include <memory>
#include <string>

#include "UiGameServicesDouble.h"
#include "UiTestSupport.h"
#include "../support/ScratchFolder.h"
#include "core/Log.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

class UiDocumentTest : public UiDeviceTest {
protected:
    void SetUp() override {
        UiDeviceTest::SetUp();
        scratch.reset(new ScratchFolder("uidoc"));
        folder = scratch->Path();
        ASSERT_FALSE(folder.empty());
        root.As<FsSystem>()->Mount("doc", SharedRef(new FsHostTree(String(folder.c_str()))), "");
        ASSERT_TRUE(UiScriptResource::RegisterFinder());
        canvasRef = new UiCanvas(device);
        canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(800, 600);
        ui.SetRefCount(int32_t(0x80000001u));
        UiSystem::Set(&ui);
    }
    void TearDown() override {
        documents.clear();
        UiSystem::Set(nullptr);
        ui.ClearFonts();
        canvasRef.Reset();
        UiDeviceTest::TearDown();
        scratch.reset();
    }

    // Writes the file under the folder.
    void Write(const std::string& file, const std::string& text) {
        std::ofstream out(folder + "/" + file, std::ios::binary);
        out << text;
    }
    // Writes and loads a document "/doc/<file>"; the test keeps it alive.
    UiScriptResource* Load(const std::string& file, const std::string& text) {
        Write(file, text);
        SharedRef ref = UiScriptResource::FindOrCreate(String(("/doc/" + file).c_str()), kResource_Find | kResource_Create);
        UiScriptResource* document = ref.As<UiScriptResource>();
        document->Load();
        documents.push_back(ref);
        return document;
    }
    // One frame: the document placed on a w x h area and painted, with input events before.
    void Frame(UiScriptRoot& documentRoot, float w = 40, float h = 30) {
        ui.BeginFrame(canvas);
        float window[4] = {0, 0, w, h};
        ui.PushFrame(0, window);
        UiTransform identity;
        documentRoot.Place(identity, window, 1.0f);
        documentRoot.Paint(ui);
        ui.PopFrame();
        ui.EndFrame();
    }
    // A window event at (x, y) in UI units (the window's height is 600 pixels, 20 per unit).
    void Event(int32_t type, int32_t key, float x = 0, float y = 0) {
        WindowEvent e = {};
        e.type = type;
        e.key = key;
        e.x = x * 20;
        e.y = 600 - y * 20;
        ui.HandleEvent(e, 600);
    }
    // The element of that name in the document, or null.
    static UiElement* Find(UiScriptRoot& documentRoot, const char* name) {
        int32_t index = documentRoot.module.MemberIndex(name);
        return index >= 0 ? UiAsElement(documentRoot.module.Members()[uint32_t(index)]) : nullptr;
    }
    // A number member of an element by name.
    static double Number(UiElement* e, const char* member) {
        DomContext context;
        return e->MemberAt(context, uint32_t(e->MemberIndex(member)))->ToNumber();
    }

    std::unique_ptr<ScratchFolder> scratch;   // made in SetUp, removed in TearDown
    std::string folder;
    UiGameDouble game;
    UiSystem ui;
    SharedRef canvasRef;
    UiCanvas* canvas = nullptr;
    std::vector<SharedRef> documents;
};
