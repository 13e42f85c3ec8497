// DtImagedata::CreateFromStream: the image file's class chosen by its leading bytes.
#include <cstring>

#include "image/DtImageBmp.h"
#include "image/DtImageCel.h"
#include "image/DtImageDds.h"
#include "image/DtImagePng.h"
#include "image/DtImagePsd.h"
#include "image/DtImageTga.h"
#include "image/DtImagedata.h"

// Decides which image class a stream belongs to by reading up to 16 leading bytes once and
// comparing them in an else-if chain, where the first match wins. The TGA test comes last because
// it has no signature, only two small header values. Nothing is parsed here, so the caller gets an
// object still in its empty state and has to run Read or ReadHeader on it.
DtImagedata* DtImagedata::CreateFromStream(SharedRef streamRef) {
    Stream* stream = streamRef.As<Stream>();
    if (!stream)
        return nullptr;
    uint8_t head[16] = {0};
    const uint32_t got = stream->Read(head, 1, 16, false);
    // A test that reaches past the bytes delivered fails.
    auto starts = [&](const void* bytes, uint32_t at, uint32_t n) {
        return at + n <= got && std::memcmp(head + at, bytes, n) == 0;
    };
    // Upper three bytes of kImageNativeMagic in file order, compared at offset 1. The version byte
    // at offset 0 takes no part, so another version still yields a DtImagedata, whose ReadHeader
    // then refuses it.
    static const uint8_t kNative[3] = {0xA6, 0x14, 0xD7};
    static const uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t kDds[8] = {0x44, 0x44, 0x53, 0x20, 0x7C, 0x00, 0x00, 0x00};
    static const uint8_t kPsd[6] = {'8', 'B', 'P', 'S', 0x00, 0x01};
    static const uint8_t kPsb[6] = {'8', 'B', 'P', 'S', 0x00, 0x02};
    static const uint8_t kCelPicture[2] = {0x19, 0x91};
    static const uint8_t kCelAnimation[2] = {0x12, 0xAF};
    DtImagedata* image = nullptr;
    if (starts(kNative, 1, 3))
        image = new DtImagedata();
    else if (starts(kPng, 0, 8))
        image = new DtImagePng();
    else if (starts(kDds, 0, 8))
        image = new DtImageDds();
    else if (starts(kPsd, 0, 6) || starts(kPsb, 0, 6))
        image = new DtImagePsd();
    else if (starts("BM", 0, 2))
        image = new DtImageBmp();
    else if (starts(kCelPicture, 0, 2) || starts(kCelAnimation, 4, 2))
        image = new DtImageCel();
    else if (got >= 3 && head[1] <= 1 && head[2] <= 11)
        image = new DtImageTga();
    streamRef.Reset();
    return image;
}
