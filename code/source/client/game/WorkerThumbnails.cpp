// Worker: the thumbnail requests (icon, cached image, asset) and the image cache files they write.
#include "game/Worker.h"

#include <cstring>

#include "core/FsSystem.h"
#include "core/Resource.h"
#include "gamedb/WorkerPort.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "scene/render/DrAssetResource.h"

namespace {

const uint32_t kOpenRead = 513;
const uint32_t kOpenReplace = 538;
const uint32_t kUsageStaticDraw = 0x3001;

void FinishCurrentDevice() {
    if (GrDevice* device = GrDevice::GetCurrent())
        device->Finish();
}

// Fills the cache image from the mapped level and writes it beside the cache file, then renames
// it over the file, so a write cut short never leaves a damaged file that would load at every start.
void WriteCacheFile(const String& pid, DtImagedata& image, const void* pixels, uint32_t layout) {
    std::memcpy(image.LevelData(0, 0), pixels, image.LevelByteSize(0));
    image.GenerateMipmaps(4, 0);
    while ((image.Width() < image.Height() ? image.Width() : image.Height()) >= 512)
        image.DropLevels(1);
    const bool alpha = LayoutChannelCount(layout) >= 4;
    if (!image.Convert(alpha ? kLayout_RGBA : kLayout_RGB, alpha ? kType_Dxt5Srgb : kType_Dxt1Srgb))
        return;
    SharedRef root = GetCurrentFsSystem();
    FsSystem* files = root.As<FsSystem>();
    if (!files)
        return;
    const String path = ImageCachePath(pid);
    String partial = path;
    partial.AppendCString(".part");
    if (!files->Exists(String("/repo/images/cache")))
        files->MakeDirectory(String("/repo/images/cache"));
    {
        SharedRef out = files->Open(partial, kOpenReplace);
        if (!out)
            return;
        image.Write(out);
    }   // the stream is closed here, before the rename
    if (!files->Rename(partial, path))
        files->Remove(partial);
}

}  // namespace

void Worker::MakeIconThumbnail(const String& pid, const String& iconPath) {
    SharedRef texture;
    SharedRef ref = GrTextureResource::FindOrCreate(iconPath, kResource_Create | kResource_Find);
    if (GrTextureResource* resource = ref.As<GrTextureResource>()) {
        resource->Load();
        if (resource->State() == kState_LoadSuccess) {
            texture = resource->texture;
            if (texture)
                WriteImageCache(pid, texture.Get());
            FinishCurrentDevice();
        }
    }
    AnswerThumbnail(pid, texture.Get());
}

void Worker::LoadCachedImage(const String& pid) {
    SharedRef texture;
    SharedRef root = GetCurrentFsSystem();
    FsSystem* files = root.As<FsSystem>();
    GrDevice* device = GrDevice::GetCurrent();
    if (files && device && IsCacheablePid(pid)) {
        SharedRef stream = files->Open(ImageCachePath(pid), kOpenRead);
        SharedRef image(stream ? DtImagedata::CreateFromStream(stream) : nullptr);
        DtImagedata* picture = image.As<DtImagedata>();
        if (picture && picture->Read(stream) && picture->IsLoaded() && picture->Dimension() == kDimension_2D &&
            device->IsImageFormatSupported(picture->Layout(), picture->ComponentType())) {
            texture = device->NewTexture(kUsageStaticDraw);
            if (GrTexture* made = texture.As<GrTexture>()) {
                made->CreateFromImage(image, 4);
                FinishCurrentDevice();
            }
        }
    }
    AnswerThumbnail(pid, texture.Get());
}

void Worker::MakeAssetThumbnail(const String& pid, const String& assetPath) {
    SharedRef texture;
    SharedRef ref = DrAssetResource::FindOrCreate(assetPath, kResource_Create | kResource_Find);
    if (DrAssetResource* resource = ref.As<DrAssetResource>()) {
        resource->Load();
        if (resource->State() == kState_LoadSuccess && g_workerDeviceOps.renderThumbnail) {
            if (SharedObj* made = g_workerDeviceOps.renderThumbnail(resource->asset.Get())) {
                texture = made;
                made->Release();   // the reference took the count the renderer handed over
                WriteImageCache(pid, made);
            }
        }
        FinishCurrentDevice();
    }
    AnswerThumbnail(pid, texture.Get());
}

void Worker::WriteImageCache(const String& pid, SharedObj* object) {
    GrTexture* texture = dynamic_cast<GrTexture*>(object);
    GrDevice* device = GrDevice::GetCurrent();
    if (!texture || !device || !IsCacheablePid(pid))
        return;
    texture->ReadBack(0);
    device->Present();   // a window-less device starts a new frame with its state reset
    const void* pixels = texture->MapLevel(0, kOpenRead);
    if (!pixels)
        return;
    SharedRef image(DtImagedata::Create(texture->dimension, texture->pixel_layout, texture->component_type, 1, 1,
                                        texture->width, texture->height, 0));
    DtImagedata* picture = image.As<DtImagedata>();
    // The mapping holds the level as the texture recorded it; an image that would need more bytes
    // than were mapped is not copied.
    if (picture && picture->IsLoaded() && LayoutChannelCount(texture->pixel_layout) >= 3 &&
        picture->LevelByteSize(0) <= texture->level_size[0])
        WriteCacheFile(pid, *picture, pixels, texture->pixel_layout);
    texture->UnmapLevel();
}
