// DtImagedata::CreateFromStream: the reader class chosen by the leading bytes, in the table's order.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/DtImagedata.h"

namespace {

// Checks which reader class CreateFromStream picks from the leading bytes of a stream, and that
// picking has no side effects. Recognise wraps the bytes in a stream, asks for an image and
// returns its type name, after checking that the stream still stands at 0 and the image is still
// empty. Reading the header is a separate, later step, and it may still refuse what was
// recognised.
SharedRef StreamOver(std::vector<uint8_t> bytes) {
    MemoryStream* stream = new MemoryStream((uint32_t)bytes.size());
    // An empty vector may give a null data pointer, which memcpy must not get even for 0 bytes.
    if (!bytes.empty())
        std::memcpy(stream->Data(), bytes.data(), bytes.size());
    return SharedRef(stream);
}

// Fills the head up to size but does not cut a longer one, so a signature stays whole.
std::vector<uint8_t> Padded(std::vector<uint8_t> head, size_t size = 16, uint8_t fill = 0x55) {
    head.resize(size < head.size() ? head.size() : size, fill);
    return head;
}

// The type name of what CreateFromStream makes of the bytes; "" for null.
std::string Recognise(const std::vector<uint8_t>& bytes) {
    SharedRef stream = StreamOver(bytes);
    // A second reference, so the stream's position can be asked for after the call.
    SharedRef keep = stream;
    SharedRef image(DtImagedata::CreateFromStream(stream));
    EXPECT_EQ(keep.As<Stream>()->Tell(), 0u) << "the stream is not moved";
    if (!image)
        return "";
    DtImagedata* d = image.As<DtImagedata>();
    EXPECT_EQ(d->State(), (uint32_t)kImageState_Empty);
    return std::string(d->TypeName().Chars(), d->TypeName().Length());
}

TEST(DtImagedataRecognition, SignatureTableInOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* type;
    };
    // Order shows where two tests could match: 0x12 0xAF at bytes 4 and 5 marks a CEL animation,
    // so a PSD signature with those bytes as its version ends up as CEL.
    const Case cases[] = {
        {"native, any version byte", Padded({0x02, 0xA6, 0x14, 0xD7}), "DtImagedata"},
        {"native before TGA", Padded({0x01, 0xA6, 0x14, 0xD7}, 4), "DtImagedata"},
        {"PNG", Padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "DtImagePng"},
        {"PNG cut short", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, ""},
        {"DDS", Padded({'D', 'D', 'S', ' ', 0x7C, 0, 0, 0}), "DtImageDds"},
        {"DDS of another header size", Padded({'D', 'D', 'S', ' ', 0x7D, 0, 0, 0}), ""},
        {"PSD", Padded({'8', 'B', 'P', 'S', 0, 1}), "DtImagePsd"},
        {"PSB", Padded({'8', 'B', 'P', 'S', 0, 2}), "DtImagePsd"},
        {"version 3 falls through", Padded({'8', 'B', 'P', 'S', 0, 3}), ""},
        {"version 3 falls through to CEL", Padded({'8', 'B', 'P', 'S', 0x12, 0xAF}), "DtImageCel"},
        {"BMP whatever follows", {'B', 'M'}, "DtImageBmp"},
        {"CEL picture", Padded({0x19, 0x91}), "DtImageCel"},
        {"CEL picture before the animation magic", Padded({0x19, 0x91, 0, 0, 0x12, 0xAF}), "DtImageCel"},
        {"CEL animation", Padded({0, 0, 0, 0, 0x12, 0xAF}, 16, 0x77), "DtImageCel"},
        {"TGA: 16 zero bytes", std::vector<uint8_t>(16, 0), "DtImageTga"},
        {"TGA: colour map 1, type 11", Padded({0x20, 1, 11}, 3), "DtImageTga"},
        {"TGA: type 12", Padded({0, 1, 12}), ""},
        {"TGA: colour map 2", Padded({0, 2, 2}), ""},
        {"two bytes decide no TGA test", {0, 0}, ""},
        {"empty", {}, ""},
    };
    // Set up before the loop, so that unrecognised bytes are shown to give null without a log
    // line.
    LogCapture capture;
    for (const Case& c : cases)
        EXPECT_EQ(Recognise(c.bytes), c.type) << c.what;
    EXPECT_EQ(DtImagedata::CreateFromStream(SharedRef()), nullptr);
    EXPECT_TRUE(capture.Lines().empty());
}

// The choice of class ignores the first byte of the native magic, so version 2 still yields an
// image. It is ReadHeader that turns it down.
TEST(DtImagedataRecognition, NativeVersionTwoIsRefusedByItsReader) {
    SharedRef stream = StreamOver(Padded({0x02, 0xA6, 0x14, 0xD7}, 64, 0));
    SharedRef keep = stream;
    SharedRef image(DtImagedata::CreateFromStream(stream));
    ASSERT_TRUE(image);
    LogCapture capture;
    EXPECT_FALSE(image.As<DtImagedata>()->ReadHeader(*keep.As<Stream>()));
}

}  // namespace
