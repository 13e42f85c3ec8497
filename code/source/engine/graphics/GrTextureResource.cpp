// GrTextureResource: name parsing, the load with its fallback paths, the registry and its finder.
#include "graphics/GrTextureResource.h"

#include <utility>

#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/Log.h"
#include "core/ResourceFinder.h"
#include "core/Stream.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureName.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

namespace {

// Tried in this order after the named file failed.
const char* const kFallbackExtensions[] = {".yt", ".dds", ".tga", ".bmp", ".cel", ".png", ".psd"};
const uint32_t kFallbackCount = sizeof kFallbackExtensions / sizeof kFallbackExtensions[0];

const char kSourceRelative[] = "srcrel:";
const uint32_t kSourceRelativeLength = sizeof kSourceRelative - 1;

// Index of the first layer named name, or -1.
int32_t FindLayer(const DtImagedata& image, const String& layerName) {
    const uint32_t count = image.LayerCount();
    for (uint32_t i = 0; i < count; ++i) {
        const String* candidate = image.LayerName(i);
        if (candidate && candidate->Equals(layerName))
            return int32_t(i);
    }
    return -1;
}

// Chooses the named colour and alpha layers (text "colour|alpha") of the header-only image,
// first giving an image without alpha an alpha channel for the alpha layer to land in.
bool SelectNamedLayers(DtImagedata& image, const String& layers) {
    const uint32_t bar = layers.FindLast('|');
    String colourName = bar == kStringNotFound ? layers : layers.Substring(0, bar);
    String alphaName = bar == kStringNotFound ? String() : layers.Substring(bar + 1, layers.Length() - bar - 1);
    const int32_t colour = FindLayer(image, colourName);
    const int32_t alpha = FindLayer(image, alphaName);
    if (alpha >= 0 && !LayoutHasAlpha(image.Layout()) &&
        !image.Convert(AddAlphaLayout(image.Layout()), image.ComponentType()))
        return false;
    return image.SelectLayers(colour, alpha);
}

}  // namespace

GrTextureResource::GrTextureResource(String resourceName) : FileResource(std::move(resourceName)) {}

GrTextureResource::~GrTextureResource() {
    Orphan();
    texture.Reset();
    Registry().Remove(name, this);
}

StringView GrTextureResource::TypeName() const { return "GrTextureResource"; }

void GrTextureResource::DoUnload() { texture.Reset(); }

bool GrTextureResource::DoLoad() {
    SharedRef fs = GetCurrentFsSystem();
    if (!fs)
        return false;
    // A source-relative name is resolved anew at every load, against the loading thread's
    // current directory at that moment.
    String pathText = name;
    if (name.StartsWith(kSourceRelative)) {
        pathText.TrimFront(kSourceRelativeLength);
        if (!pathText.IsEmpty())
            pathText = StringView::JoinPath(fs.As<FsSystem>()->GetCurrentDirectory(), '/', StringView(pathText));
    }
    GrTextureName parts = GrTextureName::Parse(StringView(pathText));
    const bool created = CreateTexture(parts.path, parts.layers, (parts.flags & kTextureFlag_Linear) != 0,
                                       (parts.flags & kTextureFlag_Premultiply) != 0,
                                       (parts.flags & kTextureFlag_GreyToRed) != 0,
                                       (parts.flags & kTextureFlag_MaximumMips) != 0);
    uint32_t codes[4];
    if (created && SwizzleFromLetters(StringView(parts.swizzle), codes))
        texture.As<GrTexture>()->SetSwizzle(codes[0], codes[1], codes[2], codes[3]);
    return created;
}

bool GrTextureResource::CreateTexture(String path, String layers, bool linear, bool premultiply, bool greyToRed,
                                      bool maximumMipmaps) {
    SharedRef fs = GetCurrentFsSystem();
    GrDevice* device = GrDevice::GetCurrent();
    if (!fs || !device)
        return false;
    FsSystem* files = fs.As<FsSystem>();
    SharedRef stream = files->Open(path, kOpenModeRead);
    for (uint32_t attempt = 0;; ++attempt) {
        if (stream) {
            SharedRef image(DtImagedata::CreateFromStream(stream));
            DtImagedata* picture = image.As<DtImagedata>();
            Stream& source = *stream.As<Stream>();
            bool usable = picture && picture->ReadHeader(source) &&
                          (layers.IsEmpty() || SelectNamedLayers(*picture, layers)) && picture->ReadData(source) &&
                          picture->IsLoaded() && picture->Dimension() == kDimension_2D;
            if (usable) {
                // Both relabellings keep the pixel size, so they always succeed.
                if (linear || !(device->caps.flags & kCaps_SrgbFramebuffer))
                    picture->Reinterpret(picture->Layout(), LinearType(picture->ComponentType()));
                if (premultiply)
                    picture->PremultiplyAlpha();
                if (greyToRed && picture->Layout() == kLayout_L)
                    picture->Reinterpret(kLayout_R, picture->ComponentType());
                // A grey image with alpha in sRGB would keep its alpha in a channel the texture
                // decodes as sRGB on devices that store it as red-green; as RGBA alpha stays linear.
                if (usable && picture->Layout() == kLayout_LA && picture->ComponentType() == kType_Unorm8Srgb)
                    usable = picture->Convert(kLayout_RGBA, kType_Unorm8Srgb);
            }
            if (usable && !device->IsImageFormatSupported(picture->Layout(), picture->ComponentType())) {
                if (attempt == 0)
                    LogMessage(kLogWarning, String("GrTextureResource: Texture type or format is unsupported."));
                usable = false;
            }
            if (usable) {
                texture = device->NewTexture(kUsage_StaticDraw);
                GrTexture* made = texture.As<GrTexture>();
                if (made) {
                    made->CreateFromImage(std::move(image), maximumMipmaps ? 3 : 4);
                    if (made->IsValid()) {
                        WatchSource(path);
                        return true;
                    }
                }
            }
        }
        stream.Reset();
        if (attempt == kFallbackCount) {
            texture.Reset();
            return false;
        }
        path.CutAtLast('.');
        path.AppendCString(kFallbackExtensions[attempt]);
        stream = files->Open(path, kOpenModeRead);
    }
}

SharedRef GrTextureResource::FindOrCreate(String resourceName, uint32_t flags) {
    return Registry().FindOrCreate(std::move(resourceName), flags);
}

void GrTextureResource::SetFromPath(SharedRef& ref, String resourceName) {
    ref = FindOrCreate(std::move(resourceName), kResource_Create | kResource_Find);
}

ResourceRegistry<GrTextureResource>& GrTextureResource::Registry() {
    // Never destroyed: resources held by globals may leave it during the program's exit.
    static ResourceRegistry<GrTextureResource>* registry = new ResourceRegistry<GrTextureResource>;
    return *registry;
}

bool GrTextureResource::RegisterFinder() {
    return RegisterResourceFinder("GrTextureResource", &GrTextureResource::FindOrCreate);
}
