// ImGuiBench: the peer side of the UI benchmarks: a Dear ImGui context with one DejaVu font, its
// atlas built, on a 1280 x 720 display at 60 frames a second, destroyed with the object.
#pragma once
#include <string>

#include "imgui.h"

struct ImGuiBench {
    // Makes a context current with the font file of Debian's DejaVu folder at the size.
    ImGuiBench(const char* fontFile, float size) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no settings file beside the benchmark
        font = io.Fonts->AddFontFromFileTTF((std::string("/usr/share/fonts/truetype/dejavu/") + fontFile).c_str(), size);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60;
    }
    // Destroys the context.
    ~ImGuiBench() { ImGui::DestroyContext(context); }
    ImGuiBench(const ImGuiBench&) = delete;
    ImGuiBench& operator=(const ImGuiBench&) = delete;

    ImGuiContext* context;
    ImFont* font;
};
