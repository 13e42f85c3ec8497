// Fuzz target for UI documents: the input as a .ui script and as an ini document, each loaded on
// the recording device and then placed and painted for three frames with mouse input taken from
// the input. Scripts that could run for ever (loops, function definitions) are loaded as ini only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/support/RecordingDevice.h"
#include "FuzzUiFrame.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "ui/UiCanvas.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

// Serves the input under "/fuzz/doc.ui" and "/fuzz/doc.ini"; every other path is missing.
class InputFiles : public FsSystem {
public:
    InputFiles(const uint8_t* data, size_t size) : data(data), size(size) {}
    SharedRef Open(String path, uint32_t mode) override {
        if (mode != kOpenModeRead || (!path.EqualsCString("/fuzz/doc.ui") && !path.EqualsCString("/fuzz/doc.ini")))
            return SharedRef();
        void* block = std::malloc(size ? size : 1);
        if (size)
            std::memcpy(block, data, size);
        return SharedRef(new MemoryStream(block, uint32_t(size), true));
    }

private:
    const uint8_t* data;
    size_t size;
};

bool MayRunForEver(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* word : {"while", "repeat", "for", "def", "=>", "mapsto"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

void Frames(FuzzUiFrame& session, UiScriptRoot& root, const uint8_t* data, size_t size) {
    for (int frame = 0; frame < 3; ++frame) {
        WindowEvent e = {};
        e.type = frame == 1 ? kEvent_ButtonDown : (frame == 2 ? kEvent_ButtonUp : kEvent_MouseMove);
        e.key = kKey_LeftButton;
        e.x = size > size_t(frame) ? float(data[frame]) * 4 : 10;
        e.y = size > size_t(frame + 3) ? float(data[frame + 3]) * 4 : 10;
        session.ui.HandleEvent(e, 600);
        session.Paint(root);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    SharedRef files(new InputFiles(data, size));
    SharedRef device(new RecordingDevice);
    SetCurrentFsSystem(files.As<FsSystem>());
    if (!GrDevice::MakeCurrent(device.As<GrDevice>()))
        std::abort();
    UiScriptResource::RegisterFinder();
    {
        FuzzUiFrame session(device.As<GrDevice>());
        bool script = !MayRunForEver(data, size);
        for (const char* path : {"/fuzz/doc.ui", "/fuzz/doc.ini"}) {
            if (!script && std::strcmp(path, "/fuzz/doc.ui") == 0)
                continue;
            SharedRef document = UiScriptResource::FindOrCreate(String(path), kResource_Find | kResource_Create);
            document.As<UiScriptResource>()->Load();
            Frames(session, document.As<UiScriptResource>()->root, data, size);
        }
    }
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
    return 0;
}
