// uiview: shows UI documents in a window over the game's mounts and reloads them when their files
// change; with --frames N --shot FILE.png it draws N frames, writes the last one and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "../ToolLog.h"
#include "core/Crc32.h"
#include "core/FsHostTree.h"
#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "game/Game.h"
#include "game/GameHeadless.h"
#include "graphics/GrDeviceGl3.h"
#include "graphics/GrTextureResource.h"
#include "platform/SysGlContext.h"
#include "platform/SysWindow.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

struct Options {
    std::string repo = "./repo";
    std::string saves;
    uint32_t width = 1280, height = 720;
    long frames = -1;   // -1: until the window closes
    std::string shot;
    std::vector<std::string> documents;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: uiview [--repo DIR] [--game SAVES] [--size WxH] [--frames N --shot FILE.png] DOCUMENT...\n");
}

// Options and documents may come in any order, and a repeated option keeps its last value. An
// option that lacks its value falls through to the dash test and is refused, so a document path
// cannot begin with a dash.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--repo" && hasValue) {
            o.repo = argv[++i];
        } else if (a == "--game" && hasValue) {
            o.saves = argv[++i];
        } else if (a == "--size" && hasValue) {
            unsigned w = 0, h = 0;
            // A size such as 1280x720 must yield both numbers. A negative number wraps to a huge
            // unsigned one and fails the upper bound, which also keeps the RGBA readback at 8192 *
            // 8192 * 4 = 268435456 bytes or less.
            if (std::sscanf(argv[++i], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192)
                return false;
            o.width = w;
            o.height = h;
        } else if (a == "--frames" && hasValue) {
            // Text without digits converts to 0 and is refused here, so -1 keeps its meaning of no
            // frame limit.
            o.frames = std::strtol(argv[++i], nullptr, 10);
            if (o.frames < 1)
                return false;
        } else if (a == "--shot" && hasValue) {
            o.shot = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else {
            o.documents.push_back(a);
        }
    }
    // --frames and --shot are accepted together or not at all: --frames 10 alone compares false
    // with true and fails.
    return !o.documents.empty() && (o.frames < 0) == o.shot.empty();
}

void PutU32BE(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data, so start is
// taken after the length is written. An empty IEND still gets a CRC over its four type letters.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutU32BE(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32BE(out, Crc32(out.data() + start, uint32_t(out.size() - start)));
}

// An 8-bit RGB PNG with stored deflate blocks, rows from the top.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        // Each PNG row begins with a filter byte, and 0 means unfiltered. At 1280x720 a row takes
        // 3841 bytes, 2765520 for the image.
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + size_t(y) * width * 3, rgb.begin() + size_t(y + 1) * width * 3);
    }
    // The zlib header: deflate with a 32 KB window and no preset dictionary. The pair read as
    // 0x7801 must be a multiple of 31, and it is 31 * 991.
    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block has a 16-bit length, so it holds at most 65535 bytes. The 2765520 bytes of a
    // 1280x720 image become 42 full blocks and a last one of 13050.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        // Bit 0 marks the final block and the two type bits stay 0 for stored data. Stored blocks
        // end on a byte boundary, so this header can be a whole byte.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        // The length is followed by its one's complement, both low byte first: 13050 is 0x32FA and
        // gives FA 32 05 CD.
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    }
    // Adler-32 of the uncompressed bytes, filter bytes included. Unlike the block lengths, it is
    // stored high byte first.
    uint32_t s1 = 1, s2 = 0;
    for (uint8_t byte : raw) {
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
    }
    PutU32BE(z, s2 << 16 | s1);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32BE(header, width);
    PutU32BE(header, height);
    // Bit depth 8, colour type 2 (RGB without alpha), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    return png;
}

std::string Folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Everything one window needs, driven one frame at a time.
struct Viewer {
    Options options;
    SysWindow* window = nullptr;
    GrDeviceGl3* device = nullptr;
    SharedRef deviceRef;
    SharedRef canvasRef;
    SharedRef font;
    UiSystem ui;
    std::vector<SharedRef> documents;
    // Events wait here until the next Frame hands them to the UI and empties the list.
    std::vector<WindowEvent> events;
    bool quit = false;
    bool pumping = false;   // the message loop drives the frames (not the headless game)
    long frame = 0;
    // Stays false until the whole PNG is written and closed; main turns it into the exit status.
    bool shotWritten = false;

    // The window's events; its ticks draw the frames while the message loop runs.
    static bool OnEvent(SysWindow*, WindowEvent* event, uint64_t user) {
        // The user value is the Viewer's address given in Open, so the Viewer must not move while
        // its window exists.
        Viewer* v = reinterpret_cast<Viewer*>(user);
        if (event->type == kEvent_Close)
            v->quit = true;
        else if (event->type == kEvent_Tick && v->pumping && !v->quit)
            v->Frame();
        else
            v->events.push_back(*event);
        // Covers both a closed window and the last counted frame, since Frame sets quit too. It
        // ends the SysPumpMessages call in main.
        if (v->quit && v->pumping)
            SysQuit();
        return false;
    }

    // A failure can leave the viewer half built; main then calls Close, which copes with a missing
    // window or device.
    bool Open() {
        window = SysCreateWindow(&OnEvent, options.width, options.height, uint64_t(uintptr_t(this)));
        if (!window) {
            std::fprintf(stderr, "uiview: cannot open a window\n");
            return false;
        }
        device = new GrDeviceGl3();
        deviceRef = device;
        const SysPixelFormatRequest request = {0, 24, 8, 24, 8, 0};
        // The lock taken here is held until Close, so the GL calls of every frame and of the
        // screenshot need no lock of their own.
        if (!device->AttachWindow(window, &request) || !device->Lock()) {
            std::fprintf(stderr, "uiview: cannot make an OpenGL 3.2 context\n");
            return false;
        }
        GrDevice::SetMain(device);
        canvasRef = new UiCanvas(device);
        canvasRef.As<UiCanvas>()->SetViewport(float(options.width), float(options.height));
        ui.SetRefCount(int32_t(0x80000001u));
        UiSystem::Set(&ui);
        return true;
    }

    // Mounts the first document's folder as /view on the bound file system and loads them all.
    bool LoadDocuments() {
        // A file system must be bound before this runs, and it must be an FsMountTable because the
        // cast below does not check. The finders are registered before the first resource is
        // requested.
        SharedRef fs = GetCurrentFsSystem();
        if (!fs)
            return false;
        GrTextureResource::RegisterFinder();
        UiFontmap::RegisterFinder();
        UiScriptResource::RegisterFinder();
        FsMountTable* table = static_cast<FsMountTable*>(fs.As<FsSystem>());
        std::string base = Folder(options.documents[0]);
        table->Mount(String("view"), SharedRef(new FsHostTree(String(base.c_str()))), String());
        font = UiFontmap::FindOrCreate(String("/repo/fonts/dvmono.png"), kResource_Find | kResource_Create);
        font.As<UiFontmap>()->Load();
        // A font that fails to load is not fatal: the styles simply keep what they had.
        if (font.As<UiFontmap>()->State() == kState_LoadSuccess) {
            ui.textStyles[0].SetFont(SharedRef(font));
            ui.widgetStyles[0].SetFont(SharedRef(font));
        }
        for (const std::string& document : options.documents) {
            // The folders are compared as text. With ui/a and ui/b the paths become /view/a and
            // /view/b, while a document from another folder is passed on unchanged and must
            // already be a path within the mounts.
            std::string path = Folder(document) == base ? "/view/" + FileName(document) : document;
            SharedRef ref = UiScriptResource::FindOrCreate(String(path.c_str()), kResource_Find | kResource_Create);
            ref.As<UiScriptResource>()->Load();
            documents.push_back(ref);
        }
        return true;
    }

    // One frame: input, live reloads, the documents placed and painted, the queue drawn.
    void Frame() {
        for (const WindowEvent& e : events)
            ui.HandleEvent(e, float(options.height));
        events.clear();
        // Frame 0 and every thirtieth frame after it look for changed scripts, which spares the
        // other frames that work.
        if (frame % 30 == 0)
            UiScriptResource::Registry().UpdateAll();
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        ui.BeginFrame(canvas);
        // The area is in UI units: a 1280 pixel window at a uiScale of 2 is 640 units wide.
        float area[4] = {0, 0, float(options.width) / ui.uiScale, float(options.height) / ui.uiScale};
        ui.PushFrame(0, area);
        for (SharedRef& ref : documents) {
            UiScriptRoot& root = ref.As<UiScriptResource>()->root;
            root.Place(UiTransform(), area, 1.0f);
            root.Paint(ui);
        }
        ui.PopFrame();
        ui.EndFrame();
        DrRenderQueue queue;
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor;
        pass->clearColor[0] = 0.1f;
        pass->clearColor[1] = 0.12f;
        pass->clearColor[2] = 0.2f;
        pass->clearColor[3] = 1;
        canvas->Submit(&queue);
        queue.Sort();
        queue.Execute();
        queue.Release();
        ++frame;
        // The counter is already raised, so --frames 1 stops on the first frame. The last frame is
        // read before any Present, because a swap leaves the back buffer's contents undefined.
        if (options.frames > 0 && frame >= options.frames) {
            WriteShot();
            quit = true;
        } else {
            device->Present();
        }
    }

    void WriteShot() {
        uint32_t w = options.width, h = options.height;
        std::vector<uint8_t> rgba(size_t(w) * h * 4), rgb(size_t(w) * h * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // OpenGL returns the bottom row first and PNG wants the top one first, so at height 720
        // row 0 goes to row 719. Copying three of the four bytes drops alpha.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                std::memcpy(&rgb[(size_t(h - 1 - y) * w + x) * 3], &rgba[(size_t(y) * w + x) * 4], 3);
        std::vector<uint8_t> png = EncodePng(rgb, w, h);
        FILE* f = std::fopen(options.shot.c_str(), "wb");
        shotWritten = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
        // Buffered data may reach the disk only at fclose, so a full disk can first show up here.
        if (f && std::fclose(f) != 0)
            shotWritten = false;
        if (!shotWritten)
            std::fprintf(stderr, "uiview: cannot write %s\n", options.shot.c_str());
    }

    // Resources go first, while the device is still locked, then the device and finally its
    // window. The UI's styles hold references to the font, hence ClearFonts. The window pointer is
    // not cleared, so call this once.
    void Close() {
        documents.clear();
        ui.ClearFonts();
        font.Reset();
        canvasRef.Reset();
        UiSystem::Set(nullptr);
        GrDevice::SetMain(nullptr);
        // Unlocks until the device is no longer current, however many locks are held.
        while (device && GrDevice::GetCurrent() == device)
            device->Unlock();
        deviceRef.Reset();
        if (window)
            SysDestroyWindow(window);
    }
};

// Runs after every frame of the headless game: the game's documents see it as "game".
void AfterGameFrame(Game&, void* user) {
    // The documents load on the first call, once the game has bound its file system. Parsing
    // guarantees at least one document, so a successful load leaves the list filled and is not
    // repeated.
    Viewer* v = static_cast<Viewer*>(user);
    if (v->documents.empty() && !v->LoadDocuments())
        v->quit = true;
    if (!v->quit)
        v->Frame();
    // A closed window ends the viewer; a run with --frames ends with its last frame.
    if (v->quit && v->options.frames < 0) {
        // std::exit does not destroy main's locals, so the viewer has to be closed by hand.
        v->Close();
        std::exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Viewer viewer;
    if (!ParseOptions(argc, argv, viewer.options)) {
        Usage();
        return 2;
    }
    if (!viewer.Open()) {
        viewer.Close();
        return 1;
    }
    if (!viewer.options.saves.empty()) {
        GameHeadlessRun run;
        run.repo = String(viewer.options.repo.c_str());
        run.saves = String(viewer.options.saves.c_str());
        // Without --frames the count is the largest 32-bit value, over two years at 60 frames per
        // second; closing the window ends the run sooner.
        run.frames = viewer.options.frames > 0 ? uint32_t(viewer.options.frames) : 0xFFFFFFFFu;
        run.afterFrame = &AfterGameFrame;
        run.user = &viewer;
        if (!GameHeadless::RunFrames(run)) {
            std::fprintf(stderr, "uiview: the game did not start: %s\n", LastLogError().c_str());
            viewer.Close();
            return 1;
        }
        // The documents leave before the game's file system is unbound.
    } else {
        SharedRef root(new FsMountTable);
        FsSystem& fs = *root.As<FsSystem>();
        MountEmbeddedArchive(fs);
        fs.Mount(String("repo"), SharedRef(new FsHostTree(String(viewer.options.repo.c_str()))), String());
        std::string models = viewer.options.repo + "/models";
        fs.Mount(String("models"), SharedRef(new FsHostTree(String(models.c_str()))), String());
        // Binding comes after the mounts and before LoadDocuments, which fetches the current file
        // system and reads the font from /repo.
        SetCurrentFsSystem(&fs);
        if (viewer.LoadDocuments()) {
            // From here on window ticks draw the frames. In the game branch this stays false and
            // AfterGameFrame draws instead.
            viewer.pumping = true;
            SysPumpMessages();
        }
        // The documents and font are released while the file system is still bound and root still
        // holds it.
        viewer.Close();
        SetCurrentFsSystem(nullptr);
        return viewer.options.shot.empty() || viewer.shotWritten ? 0 : 1;
    }
    viewer.Close();
    return viewer.options.shot.empty() || viewer.shotWritten ? 0 : 1;
}
