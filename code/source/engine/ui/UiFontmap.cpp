// UiFontmap: loading the glyph texture and table, the registry and its finder.
#include "ui/UiFontmap.h"

#include <utility>

#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/ResourceFinder.h"
#include "core/Stream.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

// Loads a bitmap font from one file opened through the current file system: a one-channel image
// becomes the glyph texture, and the glyph table is read from the same stream. Once both parts
// have been tried, a failure of either clears both. Fonts are looked up by path through one
// process-wide registry, which the destructor leaves.
UiFontmap::UiFontmap(String path) : Resource(std::move(path)) {}

UiFontmap::~UiFontmap() {
    Orphan();
    table.Clear();
    texture.Reset();
    Registry().Remove(name, this);
}

StringView UiFontmap::TypeName() const { return "UiFontmap"; }

bool UiFontmap::NeedsUpdate() { return false; }

GrTexture* UiFontmap::GetTexture() const { return texture.As<GrTexture>(); }

// Clearing also gives the table a new generation, so vertices kept from the earlier run show as
// stale.
void UiFontmap::DoUnload() {
    table.Clear();
    texture.Reset();
}

bool UiFontmap::DoLoad() {
    SharedRef fs = GetCurrentFsSystem();
    GrDevice* device = GrDevice::GetCurrent();
    if (!fs || !device)
        return false;
    SharedRef stream = fs.As<FsSystem>()->Open(name, kOpenModeRead);
    if (!stream)
        return false;
    texture = device->NewTexture(kUsage_StaticDraw);
    GrTexture* made = texture.As<GrTexture>();
    if (!made)
        return false;
    const bool grey = device->IsImageFormatSupported(kLayout_L, kType_Unorm8);

    bool imageMade = false;
    SharedRef image(DtImagedata::CreateFromStream(stream));
    DtImagedata* picture = image.As<DtImagedata>();
    if (picture && picture->Read(stream) && picture->IsLoaded() && LayoutChannelCount(picture->Layout()) == 1) {
        // A kLayout_L picture goes over as kLayout_R when the device lacks L with Unorm8; other
        // one-channel layouts stay as they are.
        const uint32_t layout = picture->Layout() == kLayout_L && !grey ? uint32_t(kLayout_R) : picture->Layout();
        picture->Reinterpret(layout, LinearType(picture->ComponentType()));
        // The reference is handed over here, so picture must not be used afterwards.
        made->CreateFromImage(std::move(image), 4);
        imageMade = made->IsValid();
    }
    // The table's Read seeks from the stream's end, so it does not matter where the image reader
    // stopped.
    image.Reset();
    // The table is read whatever became of the image: both must succeed.
    const bool tableRead = table.Read(*stream.As<Stream>());
    if (imageMade && tableRead)
        return true;
    // A failed font keeps nothing: its queries answer as unloaded.
    table.Clear();
    // Otherwise a bad table would leave GetTexture returning a texture without glyph records.
    texture.Reset();
    return false;
}

SharedRef UiFontmap::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

// Built on the first call, so it does not depend on the order of static initialisation.
ResourceRegistry<UiFontmap>& UiFontmap::Registry() {
    // Never destroyed: fonts held by globals may leave it during the program's exit.
    static ResourceRegistry<UiFontmap>* registry = new ResourceRegistry<UiFontmap>;
    return *registry;
}

bool UiFontmap::RegisterFinder() { return RegisterResourceFinder("UiFontmap", &UiFontmap::FindOrCreate); }
