// UiBenchPages: what the UI document benchmarks stand on: a recording device that records
// nothing, the repo's fonts mounted at "/repo" and the benchmark's own files in a temporary
// folder mounted at "/bench"; UiBenchFrame, the UI machinery a frame of a document runs on.
#pragma once
#include <cstdio>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/RecordingDevice.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiElement.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

struct UiBenchPages {
    // Writes the files (name, text) into a new temporary folder, makes the device current, binds
    // the mounts as the thread's file system and registers the document and font finders.
    explicit UiBenchPages(const std::vector<std::pair<std::string, std::string>>& files) {
        device = new RecordingDevice;
        device.As<RecordingDevice>()->recording = false;
        GrDevice::MakeCurrent(device.As<GrDevice>());
        char pattern[] = "/tmp/uibenchXXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        for (const auto& file : files) {
            std::ofstream(folder + "/" + file.first) << file.second;
            names.push_back(file.first);
        }
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        root.As<FsSystem>()->Mount("bench", SharedRef(new FsHostTree(String(folder.c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        UiScriptResource::RegisterFinder();
        UiFontmap::RegisterFinder();
    }
    // Unbinds the file system, releases the device and removes the files and their folder.
    ~UiBenchPages() {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        GrDevice::ReleaseCurrent();
        for (const std::string& name : names)
            std::remove((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    SharedRef device;
    SharedRef root;
    std::string folder;
    std::vector<std::string> names;
};

// A 1280 x 720 canvas on the device, a UI system made the current one and a render queue.
struct UiBenchFrame {
    explicit UiBenchFrame(GrDevice* device) : canvasRef(new UiCanvas(device)), canvas(canvasRef.As<UiCanvas>()) {
        canvas->SetViewport(1280, 720);
        ui.SetRefCount(int32_t(0x80000001u));
        UiSystem::Set(&ui);
    }
    // Releases the queue, unsets the system and drops its fonts.
    ~UiBenchFrame() {
        queue.Release();
        UiSystem::Set(nullptr);
        ui.ClearFonts();
    }
    UiBenchFrame(const UiBenchFrame&) = delete;
    UiBenchFrame& operator=(const UiBenchFrame&) = delete;

    // One frame of the document over the 64 x 36 page: placed, painted, submitted and sorted.
    void Frame(UiScriptRoot& root) {
        float area[4] = {0, 0, 64, 36};
        queue.Reset();
        queue.BeginPass();
        ui.BeginFrame(canvas);
        ui.PushFrame(0, area);
        root.Place(UiTransform(), area, 1.0f);
        root.Paint(ui);
        ui.PopFrame();
        ui.EndFrame();
        canvas->Submit(&queue);
        benchmark::DoNotOptimize(queue.Sort());
    }

    SharedRef canvasRef;
    UiCanvas* canvas;
    UiSystem ui;
    DrRenderQueue queue;
};
