// PSD and PSB reader: ImageMagick-written files against the pictures it was given, and files built
// byte by byte for what no tool writes (float channels, "luni" blocks, eight-byte lengths, tagged
// blocks in layer records, negative layer counts, alpha from a second layer, broken lengths).
#include "image/DtImagePsd.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// ---- byte-built files ----

struct Out {
    // The bytes written so far. The appenders return the object, so a record can be written as one
    // chain, and the numeric ones all end in U8, which keeps the byte order in one place: most
    // significant first.
    std::vector<uint8_t> b;
    // The cast drops all but the low byte, and U16 relies on it: U16(0x1234) passes 0x12 and then
    // 0x1234, which is stored as 0x34.
    Out& U8(uint32_t v) { b.push_back((uint8_t)v); return *this; }
    Out& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    // Takes 64 bits so that sizes can be passed as they are, but only the low 32 are written:
    // 0x100000000 comes out as four zero bytes.
    Out& U32(uint64_t v) { return U16((uint32_t)(v >> 16) & 0xFFFF).U16((uint32_t)v & 0xFFFF); }
    Out& U64(uint64_t v) { return U32(v >> 32).U32(v & 0xFFFFFFFFu); }
    // Large documents (version 2) store some of their lengths in eight bytes where version 1 uses
    // four; `wide` picks the form.
    Out& Len(uint64_t v, bool wide) { return wide ? U64(v) : U32(v); }
    // Neither a terminator nor a length is written, as signatures and keys are bare four-byte
    // codes.
    Out& Text(const char* t) { b.insert(b.end(), t, t + std::strlen(t)); return *this; }
    Out& Bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
};

struct Channel {
    // 0, 1, 2 are the colour planes and -1 is the transparency. The order in the list is the order
    // in the file, which need not be the order of the ids.
    int16_t id;
    uint16_t compression;
    std::vector<uint8_t> data;  // behind the compression code
    // Signed 64 bits leave room for both the marker -1 and lengths such as 0xFFFFFFFF or 2^32 that
    // tests store on purpose.
    int64_t length = -1;        // stored length; -1: 2 + data
};

struct Layer {
    // Right and bottom are exclusive, so the default is one pixel; left 2 and right 7 make a width
    // of 5.
    int32_t top = 0, left = 0, bottom = 1, right = 1;
    std::vector<Channel> channels;
    std::string name = "L";
    // Writes an extra data length of 0, so the record has no mask, no blending ranges, no name and
    // no blocks.
    bool noExtra = false;
    std::vector<uint8_t> blocks;  // tagged blocks behind the name
    int64_t extraLength = -1;     // stored extra data length; -1: what follows
};

struct Doc {
    // The defaults make up a valid one-pixel RGB document of version 1. A test changes just the
    // fields it is about, so a refusal can be traced to that change.
    uint16_t version = 1, channels = 3, depth = 8, mode = 3;
    uint32_t height = 1, width = 1;
    std::vector<uint8_t> colourData, resources;
    // Writes a section length of 0 and nothing else; the layers, blocks and stored lengths below
    // are then ignored.
    bool noLayerSection = false;
    // Keeps the section but gives its layer info a length of 0, without even a layer count.
    bool noLayerInfo = false;
    bool noGlobalMask = false;  // the section ends with the layer info
    std::vector<Layer> layers;
    // -1 cannot serve as the marker here, because negative counts are legal and tested.
    int layerCount = INT_MIN;  // INT_MIN: the number of layers
    std::vector<uint8_t> sectionBlocks;
    // These replace only the stored number. The real bytes are written unchanged behind it, so
    // number and content can be made to disagree.
    int64_t layerInfoLength = -1, sectionLength = -1;
    // The default is the code for raw data without any samples, which is enough for header tests;
    // a data pass over it still succeeds.
    std::vector<uint8_t> imageData = {0, 0};  // compression code and samples
};

std::vector<uint8_t> Block(const char* key, const std::vector<uint8_t>& data, bool wide = false,
                           const char* signature = "8BIM", int64_t length = -1) {
    Out o;
    // The body is written without padding, even when its length is odd. A `length` of 0 or more
    // replaces the stored number only, not the amount of data behind it.
    o.Text(signature).Text(key).Len(length < 0 ? data.size() : (uint64_t)length, wide).Bytes(data);
    return o.b;
}

std::vector<uint8_t> Luni(const std::u16string& text, uint32_t count) {
    Out o;
    // The count is a separate argument so that it can promise more characters than the block
    // holds.
    o.U32(count);
    for (char16_t c : text)
        o.U16(c);
    return o.b;
}

std::vector<uint8_t> Build(const Doc& d) {
    // Decides the width of the section, layer info, channel and image-level length fields. The
    // colour mode, resource, extra data and global mask lengths stay at four bytes in both
    // versions.
    const bool wide = d.version == 2;
    Out o;
    // These fields make 26 bytes, six of them reserved zeros. Tests count on that: byte 26 is the
    // first byte of the colour mode data length.
    o.Text("8BPS").U16(d.version).U32(0).U16(0).U16(d.channels).U32(d.height).U32(d.width).U16(d.depth).U16(d.mode);
    o.U32(d.colourData.size()).Bytes(d.colourData).U32(d.resources.size()).Bytes(d.resources);
    if (d.noLayerSection) {
        o.Len(0, wide);
    } else {
        // A length stands in front of its content, so the nested parts are built from the inside
        // out in buffers of their own: extra data into the layer info, layer info into the
        // section, section into the file.
        Out info;
        if (!d.noLayerInfo) {
            // The count is a signed 16-bit field; the cast stores -4 as 0xFFFC and -32768 as
            // 0x8000.
            info.U16((uint16_t)(d.layerCount == INT_MIN ? (int)d.layers.size() : d.layerCount));
            for (const Layer& l : d.layers) {
                info.U32((uint32_t)l.top).U32((uint32_t)l.left).U32((uint32_t)l.bottom).U32((uint32_t)l.right);
                info.U16(l.channels.size());
                // The stored channel length includes the two bytes of the compression code, hence
                // 2 + data.
                for (const Channel& c : l.channels)
                    info.U16((uint16_t)c.id).Len(c.length < 0 ? 2 + c.data.size() : (uint64_t)c.length, wide);
                // Blend signature, blend mode, opacity 255, then clipping, flags and a filler
                // byte.
                info.Text("8BIM").Text("norm").U8(255).U8(0).U8(0).U8(0);
                Out extra;
                if (!l.noExtra) {
                    // Two empty parts, the mask and the blending ranges, are each just a length of
                    // 0. The name follows with a length byte in front.
                    extra.U32(0).U32(0).U8(l.name.size()).Text(l.name.c_str());
                    // Length byte and name are filled up to a multiple of 4. Counting from the
                    // start of the extra data works because the two lengths ahead take 8 bytes.
                    // "abc" needs no filler, and an empty name needs three bytes.
                    while (extra.b.size() % 4 != 0)
                        extra.U8(0);
                    extra.Bytes(l.blocks);
                }
                info.U32(l.extraLength < 0 ? extra.b.size() : (uint64_t)l.extraLength).Bytes(extra.b);
            }
            // The channel data comes after all the records, layer by layer in record order. A
            // reader can find a channel only by adding up the stored lengths of those before it,
            // so one wrong length shifts all that follow.
            for (const Layer& l : d.layers)
                for (const Channel& c : l.channels)
                    info.U16(c.compression).Bytes(c.data);
        }
        Out section;
        section.Len(d.layerInfoLength < 0 ? info.b.size() : (uint64_t)d.layerInfoLength, wide).Bytes(info.b);
        // An empty global layer mask info: a length of 0, four bytes in both versions.
        if (!d.noGlobalMask)
            section.U32(0);
        section.Bytes(d.sectionBlocks);
        o.Len(d.sectionLength < 0 ? section.b.size() : (uint64_t)d.sectionLength, wide).Bytes(section.b);
    }
    o.Bytes(d.imageData);
    return o.b;
}

// One reader over its own copy of the bytes, with the header pass run and the log captured.
struct PsdRun {
    // The stream works on a pointer into this vector, so it must outlive the reader and must not
    // be resized. Tests also look up positions reported by the reader in it.
    std::vector<uint8_t> bytes;
    // These hold the objects; the plain pointers below only borrow them and are valid as long as
    // the run is.
    SharedRef streamRef, imageRef;
    MemoryStream* stream;
    DtImagePsd* image;
    // As a member it exists before the constructor's body runs, so the lines of the header pass
    // are captured too.
    LogCapture capture;
    bool header;

    explicit PsdRun(const std::vector<uint8_t>& file) : bytes(file) {
        streamRef = SharedRef(new MemoryStream(bytes.data(), (uint32_t)bytes.size(), false));
        stream = streamRef.As<MemoryStream>();
        imageRef = SharedRef(new DtImagePsd());
        image = imageRef.As<DtImagePsd>();
        header = image->ReadHeader(*stream);
    }
    // A copied run would share a stream that points into the bytes of the first one.
    PsdRun(const PsdRun&) = delete;
    // May be called after a refused header as well; tests rely on it returning false then.
    bool Data() { return image->ReadData(*stream); }
    std::vector<std::string> Log() const { return capture.Lines(); }
    const uint8_t* Pixels() const { return image->data.Data(); }
    // `i` counts samples, not pixels. The copy through memcpy avoids reading a 16-bit value from a
    // byte buffer directly.
    uint16_t Sample16(uint32_t i) const {
        uint16_t v;
        std::memcpy(&v, Pixels() + 2 * i, 2);
        return v;
    }
};

using Lines = std::vector<std::string>;

Channel Raw(int16_t id, std::vector<uint8_t> data) { return Channel{id, 0, std::move(data)}; }

// A file of the fuzz corpus (code/fuzz/corpus/ImagePsd).
std::vector<uint8_t> Fixture(const char* name) {
    // A file that cannot be opened gives an empty vector and no error, so the callers check for
    // that.
    std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImagePsd/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// ---- the file header and the image format ----

TEST(DtImagePsd, FileHeaderAndFormat) {
    // Mode 1 gives L and mode 3 gives RGB; one channel more than the mode needs adds alpha, and
    // further ones change nothing. Too few channels do not reduce the layout: RGB with one channel
    // is still RGB. The depths 8, 16 and 32 map to sRGB bytes, 16-bit integers and floats.
    struct Case {
        uint16_t mode, channels, depth;
        uint32_t layout, type;
    };
    const Case cases[] = {
        {1, 0, 8, kLayout_L, kType_Unorm8Srgb},   {1, 1, 16, kLayout_L, kType_Unorm16},
        {1, 2, 32, kLayout_LA, kType_Float},      {3, 1, 8, kLayout_RGB, kType_Unorm8Srgb},
        {3, 3, 16, kLayout_RGB, kType_Unorm16},   {3, 4, 8, kLayout_RGBA, kType_Unorm8Srgb},
        {3, 5, 32, kLayout_RGBA, kType_Float},
    };
    for (const Case& c : cases) {
        Doc d;
        d.mode = c.mode;
        d.channels = c.channels;
        d.depth = c.depth;
        d.width = 3;
        d.height = 2;
        // Odd and unequal sizes, so that the position checked at the end is right only if both
        // lengths have been followed exactly.
        d.colourData = {1, 2, 3};
        d.resources = {9, 9};
        d.noLayerSection = true;
        PsdRun r(Build(d));
        ASSERT_TRUE(r.header) << c.mode << " " << c.channels;
        EXPECT_EQ(r.image->State(), (uint32_t)kImageState_Header);
        EXPECT_EQ(r.image->Layout(), c.layout);
        EXPECT_EQ(r.image->ComponentType(), c.type);
        EXPECT_EQ(r.image->Dimension(), (uint32_t)kDimension_2D);
        EXPECT_EQ(r.image->Width(), 3u);
        EXPECT_EQ(r.image->Height(), 2u);
        // Rows are packed without padding: three pixels wide, two rows high.
        EXPECT_EQ(r.image->levelRowPitch[0], 3u * PixelByteSize(c.layout, c.type));
        EXPECT_EQ(r.image->levelSize[0], 6u * PixelByteSize(c.layout, c.type));
        EXPECT_FLOAT_EQ(r.image->Gamma(), 2.2f);
        EXPECT_EQ(r.stream->dataByteOrder, kByteOrder_Big);
        // The default image data is two bytes long, so the position must be two before the end.
        EXPECT_EQ(r.stream->Tell(), r.bytes.size() - 2) << "at the image data section";
        EXPECT_EQ(r.image->LayerCount(), 0u);
        EXPECT_TRUE(r.Log().empty());
    }
}

TEST(DtImagePsd, HeaderMessages) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;  // null: refused without a line
    };
    Doc notPsd, version3, mode4, depth1, both, hugeDoc, hugeRow;
    std::vector<uint8_t> badSignature = Build(notPsd);
    // Changes the signature from 8BPS to 8BPT.
    badSignature[3] = 'T';
    version3.version = 3;
    mode4.mode = 4;
    depth1.depth = 1;
    both.mode = 2;
    both.depth = 7;  // the colour mode is tested first
    // The total is 70000 * 70000 * 3 = 14,700,000,000 bytes, although one row of 210,000 is
    // harmless.
    hugeDoc.width = hugeDoc.height = 70000;  // 70000 x 70000 RGB bytes pass 32 bits
    // 3 * 0x60000000 is 0x120000000. With no rows the total is 0, so a test of the total alone
    // would let this document through.
    hugeRow.width = 0x60000000;               // the row alone passes 32 bits; no rows at all
    hugeRow.height = 0;
    Doc badBlock;
    // A block signature other than 8BIM or 8B64 ends the header pass, and without a message.
    badBlock.sectionBlocks = Block("xxxx", {1, 2}, false, "8BIX");
    const Case cases[] = {
        {"signature", badSignature, "DtImagePsd: This is not a valid PSD file."},
        {"version 3", Build(version3), "DtImagePsd: This is not a valid PSD file."},
        {"empty", {}, "DtImagePsd: This is not a valid PSD file."},
        {"colour mode", Build(mode4), "DtImagePsd: Unsupported color mode."},
        {"depth", Build(depth1), "DtImagePsd: Unsupported bit depth."},
        {"mode before depth", Build(both), "DtImagePsd: Unsupported color mode."},
        {"document size", Build(hugeDoc), "DtImagePsd: The document is too large to be read."},
        {"row size", Build(hugeRow), "DtImagePsd: The document is too large to be read."},
        {"block signature", Build(badBlock), nullptr},
    };
    for (const Case& c : cases) {
        PsdRun r(c.file);
        EXPECT_FALSE(r.header) << c.what;
        // A refused header leaves the state at empty, and this is why the data pass below has to
        // refuse as well.
        EXPECT_EQ(r.image->State(), (uint32_t)kImageState_Empty) << c.what;
        EXPECT_EQ(r.Log(), c.message ? Lines{c.message} : Lines{}) << c.what;
        EXPECT_FALSE(r.Data()) << c.what;
    }
}

// ---- lengths and ends ----

TEST(DtImagePsd, LargeDocumentLengthLimits) {
    // The smallest length that does not fit in 32 bits. Its low half is 0, so a reader that cut it
    // down to 32 bits would see an empty part and carry on.
    const uint64_t k4G = 0x100000000ull;
    struct Case {
        const char* what;
        Doc doc;
        const char* message;
    };
    std::vector<Case> cases;
    Doc base;
    // Only version 2 has eight-byte lengths that can hold this value. The document is otherwise
    // valid, which the last check of the test confirms.
    base.version = 2;
    base.layers = {Layer{}};
    base.layers[0].channels = {Raw(0, {7})};
    {
        Doc d = base;
        d.sectionLength = (int64_t)k4G;
        cases.push_back({"section", d, "DtImagePsd: The image is too big."});
    }
    {
        Doc d = base;
        d.layerInfoLength = (int64_t)k4G;
        cases.push_back({"layer info", d, "DtImagePsd: The image is too big."});
    }
    {
        Doc d = base;
        d.layers[0].channels[0].length = (int64_t)k4G;
        cases.push_back({"channel", d, "DtImagePsd: Channel data is too big."});
    }
    {
        Doc d = base;
        // Lr16 is one of the keys with an eight-byte length in large documents; with another key
        // the value could not be stored whole.
        d.layers[0].blocks = Block("Lr16", {}, true, "8BIM", (int64_t)k4G);
        cases.push_back({"tagged block", d, "DtImagePsd: Layer data is too big."});
    }
    {
        Doc d = base;
        // The same limit for a block behind the layer info, this time with the other accepted
        // signature, 8B64.
        d.sectionBlocks = Block("Mtrn", {}, true, "8B64", (int64_t)k4G);
        cases.push_back({"section block", d, "DtImagePsd: Layer data is too big."});
    }
    for (const Case& c : cases) {
        PsdRun r(Build(c.doc));
        EXPECT_FALSE(r.header) << c.what;
        EXPECT_EQ(r.Log(), Lines{c.message}) << c.what;
    }
    PsdRun fine(Build(base));
    EXPECT_TRUE(fine.header);
}

TEST(DtImagePsd, ThirteenKeysTakeEightByteLengthsOnlyInLargeDocuments) {
    // The proof lies in what comes behind the blocks. If one length were read with the wrong
    // width, the reader would lose its place and could not find the signature of the next block or
    // the "luni" name at the end.
    const char* keys[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                          "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    for (uint16_t version : {1, 2}) {
        Doc d;
        d.version = version;
        Layer l;
        l.channels = {Raw(0, {5})};
        for (const char* key : keys) {
            // The bodies have 3 and 2 bytes, so an odd length without filler has to be handled as
            // well.
            std::vector<uint8_t> body = Block(key, {1, 2, 3}, version == 2);
            l.blocks.insert(l.blocks.end(), body.begin(), body.end());
            body = Block(key, {4, 5}, version == 2);
            d.sectionBlocks.insert(d.sectionBlocks.end(), body.begin(), body.end());
        }
        // This key is not in the list, so it keeps a four-byte length in version 2 too.
        std::vector<uint8_t> other = Block("lsct", {0, 0, 0, 1});  // 4 bytes whatever the version
        l.blocks.insert(l.blocks.end(), other.begin(), other.end());
        std::vector<uint8_t> luni = Block("luni", Luni(u"Fin", 3));
        l.blocks.insert(l.blocks.end(), luni.begin(), luni.end());
        d.layers = {l};
        PsdRun r(Build(d));
        ASSERT_TRUE(r.header) << version;
        ASSERT_EQ(r.image->LayerCount(), 1u);
        EXPECT_EQ(r.image->layers[0].unicodeName, WString(u"Fin", 3)) << version;
        ASSERT_TRUE(r.Data());
    }
}

// Lengths that would wrap around, move backwards or end past their section or the stream.
TEST(DtImagePsd, EndsOutsideTheirSectionFailSilently) {
    Doc base;
    base.layers = {Layer{}};
    base.layers[0].channels = {Raw(0, {7}), Raw(1, {8})};
    std::vector<std::pair<const char*, std::vector<uint8_t>>> files;
    // Takes the document by value and stores only the built bytes, so each block below can change
    // its own copy of `base`.
    auto add = [&](const char* what, Doc d) { files.push_back({what, Build(d)}); };
    {
        Doc d = base;
        d.colourData = {1};
        std::vector<uint8_t> f = Build(d);
        f[26] = 0xFF;  // colour mode data length 0xFF000001: past the stream
        files.push_back({"colour mode data", f});
    }
    {
        Doc d = base;
        // Equal to -16 in 32 bits: position plus length would land 16 bytes back and seem to lie
        // within the file. The end has to be checked without wrapping.
        d.sectionLength = 0xFFFFFFF0;  // wraps in 32 bits
        add("section", d);
    }
    {
        Doc d = base;
        // Too small to wrap when added to a position in this tiny file, so here only the
        // comparison with the end of the section can refuse it.
        d.layerInfoLength = 0x7FFFFFF0;  // past its section
        add("layer info", d);
    }
    {
        Doc d = base;
        d.layers[0].extraLength = 0xFFFFFFF0;
        add("extra data wraps", d);
    }
    {
        Doc d = base;
        // The real content is 12 bytes: two lengths of four and the name with its length byte and
        // filler. Going on at the stated end would mean stepping back 8 bytes and reading the same
        // bytes as the next field.
        d.layers[0].extraLength = 4;  // the mask and blending lengths and the name run past it
        add("extra data moves back", d);
    }
    {
        Doc d = base;
        // The code takes two bytes, so subtracting them from 1 would wrap to 0xFFFFFFFF bytes of
        // samples.
        d.layers[0].channels[1].length = 1;  // cannot hold its compression code
        add("channel length 1", d);
    }
    {
        Doc d = base;
        // A positive number in the 64-bit field, so it is stored as given and not taken for the
        // marker -1.
        d.layers[0].channels[1].length = 0xFFFFFFFF;
        add("channel wraps", d);
    }
    {
        Doc d = base;
        // Equal to -4 in 32 bits, so a wrapped end would lie before the block's own data.
        d.layers[0].blocks = Block("abcd", {1, 2, 3, 4}, false, "8BIM", 0xFFFFFFFC);
        add("record block", d);
    }
    {
        Doc d = base;
        // The image data follows the section, so the extra byte does exist in the stream. Only the
        // end of the section shows that the block is too long.
        d.sectionBlocks = Block("abcd", {1, 2}, false, "8BIM", 3);  // past the section by one byte
        add("section block", d);
    }
    {
        Doc d = base;
        d.layers[0].blocks = Block("luni", Luni(u"ab", 2), false, "8B6X");
        add("record block signature", d);
    }
    {
        Doc d = base;
        // A record without channels or extra data takes 34 bytes, so 30000 of them need about a
        // million. The count can be refused before any memory is set aside for the records.
        d.layerCount = 30000;  // 30000 records cannot fit in the layer info
        add("layer count", d);
    }
    for (const auto& f : files) {
        PsdRun r(f.second);
        EXPECT_FALSE(r.header) << f.first;
        EXPECT_TRUE(r.Log().empty()) << f.first;
    }
    // The unchanged base is read, so the refusals above come from the changed fields.
    PsdRun fine(Build(base));
    EXPECT_TRUE(fine.header);
}

// A section holding the layer info and no global layer mask info: the four bytes behind the layer
// info are the image data's compression code and first samples, read as a length that runs past
// the section (and the stream). The image data still starts at the section's end.
TEST(DtImagePsd, SectionWithoutGlobalLayerMaskInfo) {
    Doc d;
    // Two pixels per plane make the image data eight bytes long, enough for a length to be read
    // from its first four.
    d.width = 2;
    d.noGlobalMask = true;
    d.layers = {Layer{}};
    d.layers[0].right = 2;
    d.layers[0].name = "fin";
    d.layers[0].channels = {Raw(0, {1, 2}), Raw(1, {3, 4}), Raw(2, {5, 6})};
    d.imageData = {0, 0, 200, 201, 10, 11, 20, 21};  // read there as the length 0x0000C8C9
    const std::vector<uint8_t> file = Build(d);
    EXPECT_EQ(file, Fixture("no_global_mask.psd")) << "the fuzz corpus holds this file";
    const size_t sectionEnd = file.size() - d.imageData.size();
    {
        PsdRun r(file);
        ASSERT_TRUE(r.header);
        EXPECT_TRUE(r.Log().empty());
        ASSERT_EQ(r.image->LayerCount(), 1u);
        EXPECT_EQ(*r.image->LayerName(0), "fin");
        EXPECT_EQ(r.stream->Tell(), sectionEnd);
        ASSERT_TRUE(r.Data());
        // The file stores whole planes, 200 201, 10 11 and 20 21; the pixels come out interleaved.
        EXPECT_EQ(std::vector<uint8_t>(r.Pixels(), r.Pixels() + 6), (std::vector<uint8_t>{200, 10, 20, 201, 11, 21}));
    }
    {
        // A second reader is needed, because layers can be selected only between the header pass
        // and the data pass.
        PsdRun r(file);
        ASSERT_TRUE(r.header);
        ASSERT_TRUE(r.image->SelectLayers(0, -1));
        ASSERT_TRUE(r.Data());
        EXPECT_EQ(std::vector<uint8_t>(r.Pixels(), r.Pixels() + 6), (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
    }
    // A length there that does fit the stream is passed over just the same.
    Doc longer = d;
    // 0xC8C9 is 51401. Behind the four length bytes there are now more bytes than that, so the
    // value passes a check against the stream, yet the position must still be the end of the
    // section.
    longer.imageData.resize(0xC8C9 + 16, 7);
    PsdRun r(Build(longer));
    ASSERT_TRUE(r.header);
    EXPECT_EQ(r.stream->Tell(), sectionEnd);

    // Cut anywhere inside the section: refused without a message; cut in the image data: the header
    // is read and the pixels read what is there. No cut reads or writes out of bounds.
    const size_t sectionStart = 26 + 4 + 4 + 4;
    for (size_t cut = 0; cut < file.size(); ++cut) {
        PsdRun c(std::vector<uint8_t>(file.begin(), file.begin() + cut));
        // Shorter cuts fall into the fields before the section and are not checked for a result;
        // they only have to run through.
        if (cut >= sectionStart && cut < sectionEnd) {
            EXPECT_FALSE(c.header) << cut;
            EXPECT_TRUE(c.Log().empty()) << cut;
        } else if (cut >= sectionEnd) {
            ASSERT_TRUE(c.header) << cut;
            EXPECT_EQ(c.image->LayerCount(), 1u) << cut;
            EXPECT_EQ(c.stream->Tell(), sectionEnd) << cut;
        }
        // Called after a refused header too. The result is left open, as the point is that the
        // pass ends without touching memory outside the bytes.
        c.Data();
    }
}

// ---- layer records ----

TEST(DtImagePsd, LayerRecordsNamesAndCounts) {
    Doc d;
    d.channels = 4;
    Layer a;
    // The next three layers differ in how their names and extra data are stored; each is followed
    // by another record, so a wrong end shows up in the layer after it.
    a.name = "abc";  // length byte 3: the next field follows at once
    a.top = 1;
    a.left = 2;
    a.bottom = 4;
    a.right = 7;
    // The rectangle is 5 by 3, so each channel has 15 samples. They are 1 in one channel and 2 in
    // the other, which lets the position check below tell them apart.
    a.channels = {Raw(0, std::vector<uint8_t>(15, 1)), Raw(-1, std::vector<uint8_t>(15, 2))};
    std::vector<uint8_t> luni = Block("luni", Luni(u"Water", 5));
    // Placed ahead of "luni" so that a block of no interest has to be stepped over first.
    std::vector<uint8_t> other = Block("lyid", {0, 0, 0, 9});
    a.blocks = other;
    a.blocks.insert(a.blocks.end(), luni.begin(), luni.end());
    Layer b;
    b.name = "";  // length byte 0: three filler bytes follow
    // The block has room for 4 characters behind its count, and the count is limited to that
    // instead of failing the header.
    b.blocks = Block("luni", Luni(u"Long", 1000));  // a count past the block: only 4 characters
    Layer c;
    c.noExtra = true;
    Layer seven;
    for (int16_t id = 0; id < 7; ++id)
        seven.channels.push_back(Raw(id, {(uint8_t)id}));
    d.layers = {a, b, c, seven};
    // The size is the number of layers and the sign says that the merged image has transparency,
    // so this means four layers with that flag set.
    d.layerCount = -4;
    PsdRun r(Build(d));
    ASSERT_TRUE(r.header);
    EXPECT_TRUE(r.image->mergedTransparency);
    ASSERT_EQ(r.image->LayerCount(), 4u);
    EXPECT_EQ(*r.image->LayerName(0), "abc");
    EXPECT_EQ(*r.image->LayerName(1), "");
    EXPECT_EQ(r.image->LayerName(4), nullptr);
    const PsdLayerRecord& ra = r.image->layers[0];
    EXPECT_EQ(ra.unicodeName, WString(u"Water", 5));
    EXPECT_EQ(ra.channelCount, 2u);
    EXPECT_EQ(ra.channels[1].channelId, -1);
    // 15 samples and the two bytes of the compression code.
    EXPECT_EQ(ra.channels[1].length, 17u);
    // The recorded position is that of the first sample, already past the compression code.
    EXPECT_EQ(r.bytes[ra.channels[1].dataPosition], 2);
    EXPECT_EQ(r.bytes[ra.channels[1].dataPosition - 1], 0) << "behind the compression code";
    EXPECT_EQ(ra.blendSignature, 0x3842494Du);
    EXPECT_EQ(ra.opacity, 255u);
    EXPECT_EQ(ra.info.width, 5u);
    EXPECT_EQ(ra.info.height, 3u);
    // The layout comes from the four channels of the document; the layer itself has only one
    // colour plane and transparency.
    EXPECT_EQ(ra.info.layout, (uint32_t)kLayout_RGBA);
    EXPECT_EQ(ra.info.componentType, (uint32_t)kType_Unorm8Srgb);
    EXPECT_EQ(ra.info.levelCount, 1u);
    EXPECT_EQ(r.image->layers[1].unicodeName, WString(u"Long", 4));
    EXPECT_EQ(r.image->layers[2].name, "");
    EXPECT_EQ(r.image->layers[2].unicodeName.Length(), 0u);
    EXPECT_EQ(r.image->layers[3].channelCount, 7u);
    EXPECT_EQ(r.image->layers[3].channels[6].channelId, 6);

    // Seven channels are the most a layer may have; the eighth refuses the whole document, with a
    // message.
    seven.channels.push_back(Raw(7, {7}));
    d.layers = {seven};
    // Goes back to counting the layers, as -4 would no longer fit the single one.
    d.layerCount = INT_MIN;
    PsdRun eight(Build(d));
    EXPECT_FALSE(eight.header);
    EXPECT_EQ(eight.Log(), Lines{"DtImagePsd: A layer has too many channels."});
}

TEST(DtImagePsd, LayerCountEdges) {
    Doc most;
    // The lowest value of the signed 16-bit count. Its negation, 32768, does not fit in 16 bits,
    // so the reader has to widen the number before it changes the sign.
    most.layers.assign(32768, Layer{});
    // Leaves each record at 34 bytes, about 1.1 MB for all of them.
    for (Layer& l : most.layers)
        l.noExtra = true;
    most.layerCount = -32768;
    PsdRun r(Build(most));
    ASSERT_TRUE(r.header);
    EXPECT_EQ(r.image->LayerCount(), 32768u);
    EXPECT_TRUE(r.image->mergedTransparency);

    Doc none;
    none.noLayerInfo = true;  // a layer info length of 0
    // A block behind an empty layer info is passed over; it does not add layers.
    none.sectionBlocks = Block("Lr16", {0, 1, 2, 3});
    PsdRun empty(Build(none));
    ASSERT_TRUE(empty.header);
    EXPECT_EQ(empty.image->LayerCount(), 0u);
    // With no layers even index 0 is out of range.
    EXPECT_FALSE(empty.image->SelectLayers(0, -1));
    EXPECT_TRUE(empty.Data());
    EXPECT_EQ(empty.image->LayerCount(), 0u) << "none after the data pass";

    // Both calls have to work on an image that has not read anything yet.
    SharedRef fresh(new DtImagePsd());
    EXPECT_EQ(fresh.As<DtImagePsd>()->LayerCount(), 0u) << "none before the header pass";
    EXPECT_EQ(fresh.As<DtImagePsd>()->LayerName(0), nullptr);
}

// ---- layer selection ----

Doc ThreeLayers(uint16_t channels) {
    Doc d;
    d.channels = channels;
    for (int i = 0; i < 3; ++i) {
        Layer l;
        // The other two layers have the same size, so 1 and 2 can be paired for colour and alpha,
        // while 0 goes with neither.
        l.right = i == 0 ? 2 : 1;  // layer 0 is wider than 1 and 2
        l.name = std::string(1, (char)('a' + i));
        l.channels = {Raw(0, std::vector<uint8_t>(l.right, (uint8_t)(10 + i)))};
        d.layers.push_back(l);
    }
    return d;
}

TEST(DtImagePsd, SelectLayersRules) {
    // The first argument is the layer for the colours, with -1 for the flattened image; the second
    // is the layer for alpha, with -1 for none. An alpha layer therefore needs a colour layer, and
    // an image layout with alpha. Indices out of range are refused without a message.
    PsdRun rgb(Build(ThreeLayers(3)));
    ASSERT_TRUE(rgb.header);
    DtImagePsd* image = rgb.image;
    EXPECT_FALSE(image->SelectLayers(-1, 2));
    EXPECT_TRUE(image->SelectLayers(1, -1));
    EXPECT_EQ(image->colorLayer, 1);
    EXPECT_FALSE(image->SelectLayers(3, -1));
    EXPECT_FALSE(image->SelectLayers(-2, -1));
    EXPECT_FALSE(image->SelectLayers(1, 2)) << "no alpha in RGB";
    EXPECT_EQ(image->colorLayer, 1) << "a refusal keeps the old choice";
    EXPECT_FALSE(image->SelectLayers(1, 3));
    EXPECT_TRUE(rgb.Log().empty());
    // Gives the image an alpha channel between the two passes, so the pair 1 and 2 that was
    // refused above is now accepted.
    ASSERT_TRUE(image->Convert(kLayout_RGBA, kType_Unorm8Srgb));
    EXPECT_TRUE(image->SelectLayers(1, 2));
    EXPECT_TRUE(image->SelectLayers(1, 1));
    EXPECT_EQ(image->alphaLayer, 1);
    // Layer 0 is 2 by 1 and layer 1 is 1 by 1. Unlike the other refusals in this test, this one
    // logs a line.
    EXPECT_FALSE(image->SelectLayers(0, 1));
    EXPECT_EQ(rgb.Log(), Lines{"DtImagePsd: Layers for color and alpha channel differ in size."});
    EXPECT_TRUE(image->SelectLayers(-1, -1));
    EXPECT_EQ(image->colorLayer, -1);
    EXPECT_TRUE(rgb.Data());
    // The data pass has moved the image on to its next state, so even the choice of the flattened
    // image comes too late.
    EXPECT_FALSE(image->SelectLayers(-1, -1)) << "only in the header state";
}

TEST(DtImagePsd, LayersThatCannotBeReadCannotBeSelected) {
    Doc d;
    Layer inverted;
    inverted.left = 5;
    inverted.right = 4;
    Layer upside;
    upside.top = 2;
    upside.bottom = 1;
    Layer huge;
    huge.left = -0x70000000;
    // The width is 0xE0000000, more than a signed 32-bit difference can hold, and three bytes per
    // pixel take the row past 32 bits.
    huge.right = 0x70000000;
    huge.bottom = 1;  // 3 x 0xE0000000 bytes in one row
    d.layers = {inverted, upside, huge};
    PsdRun r(Build(d));
    // Such rectangles do not fail the header; they are judged only when a layer is selected, so
    // the other layers of a document stay usable.
    ASSERT_TRUE(r.header);
    EXPECT_FALSE(r.image->SelectLayers(0, -1));
    EXPECT_FALSE(r.image->SelectLayers(1, -1));
    EXPECT_FALSE(r.image->SelectLayers(2, -1));
    EXPECT_EQ(r.Log(), (Lines{"DtImagePsd: A layer rectangle is inverted.", "DtImagePsd: A layer rectangle is inverted.",
                              "DtImagePsd: A layer is too large to be read."}));
    EXPECT_EQ(r.image->colorLayer, -1);
}

// ---- pixels ----

TEST(DtImagePsd, SixteenBitSamplesKeepTheirValue) {
    // 0x12 0x34 is 0x1234 raw or through PackBits, flattened or in a layer, in both versions.
    const std::vector<uint8_t> raw = {0x12, 0x34}, packed = {0x01, 0x12, 0x34};
    for (uint16_t version : {1, 2}) {
        // The flag also serves as the compression code: 0 is raw and 1 is PackBits.
        for (bool packBits : {false, true}) {
            Doc d;
            d.version = version;
            d.mode = 1;
            d.channels = 1;
            d.depth = 16;
            // The row byte counts take two bytes each in version 1 and four in version 2. The
            // value 0xEE is nonsense on purpose: the reader must skip the right number of bytes
            // and must not use what they say.
            const std::vector<uint8_t> counts(version == 2 ? 4 : 2, 0xEE);  // one row byte count, not used
            std::vector<uint8_t> layerData = packBits ? counts : std::vector<uint8_t>{};
            // Both vectors are const, so the choice yields the vector itself and not a copy; begin
            // and end therefore belong to the same object.
            layerData.insert(layerData.end(), (packBits ? packed : raw).begin(), (packBits ? packed : raw).end());
            Layer l;
            l.channels = {Channel{0, (uint16_t)packBits, layerData}};
            d.layers = {l};
            d.imageData = {0, (uint8_t)packBits};
            d.imageData.insert(d.imageData.end(), layerData.begin(), layerData.end());
            // -1 reads the flattened image and 0 the layer; both hold the same sample behind the
            // same kind of header.
            for (int layer : {-1, 0}) {
                PsdRun r(Build(d));
                ASSERT_TRUE(r.header);
                ASSERT_TRUE(r.image->SelectLayers(layer, -1));
                ASSERT_TRUE(r.Data()) << version << packBits << layer;
                EXPECT_EQ(r.image->State(), (uint32_t)kImageState_Data);
                ASSERT_EQ(r.image->data.Count(), 2u);
                EXPECT_EQ(r.Sample16(0), 0x1234) << version << packBits << layer;
            }
        }
    }
}

TEST(DtImagePsd, PackBitsHeaders) {
    // A header n below 128 is followed by n + 1 literal bytes, one above 128 repeats the next byte
    // 257 - n times, and 128 does nothing. So 129 means 128 repeats, 255 means 2 and 250 means 7.
    // A run longer than the bytes still wanted is cut.
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        uint32_t byteCount;
        std::vector<uint8_t> output;
        // The expected stream position. It matters because the channels of the flattened image
        // follow each other without a gap, so the next one starts exactly where this one stops.
        uint32_t consumed;
    };
    // The header 127 and the values 0 to 127, the longest literal run there is.
    std::vector<uint8_t> literal128 = {127};
    for (int i = 0; i < 128; ++i)
        literal128.push_back((uint8_t)i);
    std::vector<uint8_t> counting(128);
    for (int i = 0; i < 128; ++i)
        counting[i] = (uint8_t)i;
    const Case cases[] = {
        {"127: 128 literal bytes", literal128, 128, counting, 129},
        {"129: 128 repeats", {129, 7}, 128, std::vector<uint8_t>(128, 7), 2},
        {"255: 2 repeats, 128 skipped", {255, 9, 128, 0, 4}, 3, {9, 9, 4}, 5},
        {"a cut literal is not consumed further", {3, 1, 2, 3, 4, 99}, 2, {1, 2}, 3},
        {"a cut run consumes its byte", {250, 6, 99}, 3, {6, 6, 6}, 2},
        {"the stream ends: the rest is 0", {5, 1, 2}, 6, {1, 2, 0, 0, 0, 0}, 3},
        {"a run without its byte", {200}, 2, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> input = c.input;
        MemoryStream stream(input.data(), (uint32_t)input.size(), false);
        // Written with a stride of 2 into twice the space, as if another channel sat in between.
        // The bytes with 0xAB belong to that other channel and must stay as they are.
        std::vector<uint8_t> out(2 * c.byteCount, 0xAB);
        DtImagePsd::DecodePackBits8(stream, out.data(), c.byteCount, 2);
        for (uint32_t i = 0; i < c.byteCount; ++i) {
            EXPECT_EQ(out[2 * i], c.output[i]) << c.what << " byte " << i;
            EXPECT_EQ(out[2 * i + 1], 0xAB) << c.what << ": the stride is kept";
        }
        EXPECT_EQ(stream.Tell(), c.consumed) << c.what;
    }
    // Wider samples: bytes most significant first, runs crossing sample boundaries.
    std::vector<uint8_t> input = {0xFD, 0xAA, 0x02, 0x01, 0x02, 0x03};  // AA AA AA AA 01 02 03
    MemoryStream stream(input.data(), (uint32_t)input.size(), false);
    uint32_t wide[2] = {1, 1};
    DtImagePsd::DecodePackBits32(stream, wide, 8, 1);
    EXPECT_EQ(wide[0], 0xAAAAAAAAu);
    EXPECT_EQ(wide[1], 0x01020300u) << "the stream ended inside the sample";
}

TEST(DtImagePsd, RawSamplesFromAShortStream) {
    // Two and a half samples for a request of three. Unlike the PackBits decoder, which keeps the
    // bytes it got, this leaves the incomplete sample at 0 and not at 0x9A00.
    std::vector<uint8_t> input = {0x12, 0x34, 0x56, 0x78, 0x9A};
    MemoryStream stream(input.data(), (uint32_t)input.size(), false);
    // The raw reader goes by the order set in the stream. In normal use the header pass has set
    // it; here there was none.
    stream.dataByteOrder = kByteOrder_Big;
    uint16_t out[6] = {1, 1, 1, 1, 1, 1};
    // Three samples, each two places apart in `out`; the places in between keep their 1.
    DtImagePsd::ReadRawSamples16(stream, out, 3, 2);
    EXPECT_EQ(out[0], 0x1234);
    EXPECT_EQ(out[2], 0x5678);
    EXPECT_EQ(out[4], 0) << "not delivered";
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(out[5], 1);
}

TEST(DtImagePsd, FlattenedImageChannels) {
    // Five RGB planes: RGBA from the first four; the fifth is not read.
    Doc five;
    five.channels = 5;
    five.width = 2;
    five.noLayerSection = true;
    five.imageData = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    PsdRun a(Build(five));
    ASSERT_TRUE(a.header);
    EXPECT_EQ(a.image->Layout(), (uint32_t)kLayout_RGBA);
    ASSERT_TRUE(a.Data());
    // Planes 1 2, 3 4, 5 6 and 7 8 become two RGBA pixels; 9 and 10 are left over.
    EXPECT_EQ(std::vector<uint8_t>(a.Pixels(), a.Pixels() + 8), (std::vector<uint8_t>{1, 3, 5, 7, 2, 4, 6, 8}));

    // PackBits: the row counts of all channels are skipped, the channels run on as one sequence.
    Doc packed;
    packed.channels = 3;
    packed.width = 2;
    packed.height = 2;
    packed.noLayerSection = true;
    // Three channels of two rows with a two-byte count each are 12 bytes. The counts say 9
    // although a row takes less, so they can only be skipped, not followed.
    packed.imageData = {0, 1, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0, 9};  // code 1, six row counts
    // One run of 4 fills a whole channel of 2 by 2 pixels, so it goes across the end of a row.
    for (uint8_t v : {10, 20, 30})
        packed.imageData.insert(packed.imageData.end(), {0xFD, v});  // 4 bytes per channel
    PsdRun b(Build(packed));
    ASSERT_TRUE(b.header);
    ASSERT_TRUE(b.Data());
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::vector<uint8_t>(b.Pixels() + 3 * i, b.Pixels() + 3 * i + 3), (std::vector<uint8_t>{10, 20, 30}));

    // An RGB document claiming two channels: blue is not read and stays 0.
    Doc two = five;
    two.channels = 2;
    two.width = 1;
    // The byte 6 lies where a third plane would be and must not turn up as blue.
    two.imageData = {0, 0, 4, 5, 6};
    PsdRun c(Build(two));
    ASSERT_TRUE(c.header);
    ASSERT_TRUE(c.Data());
    EXPECT_EQ(std::vector<uint8_t>(c.Pixels(), c.Pixels() + 3), (std::vector<uint8_t>{4, 5, 0}));

    Doc bad = five;
    // The code 2 is neither raw nor PackBits. It is read only in the data pass, so the header
    // still succeeds, and the state stays at the header after the refusal.
    bad.imageData = {0, 2, 1, 1};
    PsdRun d(Build(bad));
    ASSERT_TRUE(d.header);
    EXPECT_FALSE(d.Data());
    EXPECT_EQ(d.image->State(), (uint32_t)kImageState_Header);
    EXPECT_EQ(d.Log(), Lines{"DtImagePsd: Unsupported compression."});

    PsdRun e(Build(five));
    ASSERT_TRUE(e.header);
    // Linear bytes are none of the three component types that the depths map to, so the data pass
    // refuses the converted image.
    ASSERT_TRUE(e.image->Convert(kLayout_RGBA, kType_Unorm8));
    EXPECT_FALSE(e.Data());
    EXPECT_EQ(e.Log(), Lines{"DtImagePsd: Unsupported bit depth."});
}

TEST(DtImagePsd, LayerPixels) {
    // Layer 0 RGB with transparency; layer 1 of the same size gives alpha through its channel 0.
    Doc d;
    d.channels = 4;
    Layer colour;
    // Two by one pixels, the same size as the alpha layer but at another place: only the sizes
    // have to match, not the positions.
    colour.left = 3;
    colour.right = 5;
    colour.top = 1;
    colour.bottom = 2;
    // The channels are out of order and each has values of its own, so a reader that went by
    // position instead of id would give the wrong colours.
    colour.channels = {Raw(2, {30, 31}), Raw(-1, {90, 91}), Raw(0, {10, 11}), Raw(1, {20, 21}),
                       Channel{5, 2, {0, 0}}};  // an unused id: its compression 2 is never examined
    Layer alpha;
    alpha.right = 2;
    alpha.bottom = 1;
    // The PackBits data starts with a header 128, which does nothing, and then 255 repeats 77
    // twice.
    alpha.channels = {Raw(1, {1, 1}), Channel{0, 1, {0, 2, 0x80, 0xFF, 77}}};  // row count, then PackBits
    d.layers = {colour, alpha};
    {
        PsdRun r(Build(d));
        ASSERT_TRUE(r.header);
        ASSERT_TRUE(r.image->SelectLayers(0, 1));
        ASSERT_TRUE(r.Data());
        EXPECT_EQ(r.image->Width(), 2u);
        EXPECT_EQ(r.image->Height(), 1u);
        EXPECT_EQ(r.image->levelSize[0], 8u);
        // The colours come from layer 0 and alpha from channel 0 of layer 1; the transparency
        // values 90 and 91 of layer 0 are not used.
        EXPECT_EQ(std::vector<uint8_t>(r.Pixels(), r.Pixels() + 8), (std::vector<uint8_t>{10, 20, 30, 77, 11, 21, 31, 77}));
    }
    {
        // The same layer as colour and alpha: alpha comes from its channel 0, not its transparency.
        PsdRun r(Build(d));
        ASSERT_TRUE(r.header);
        ASSERT_TRUE(r.image->SelectLayers(0, 0));
        ASSERT_TRUE(r.Data());
        EXPECT_EQ(std::vector<uint8_t>(r.Pixels(), r.Pixels() + 8), (std::vector<uint8_t>{10, 20, 30, 10, 11, 21, 31, 11}));
    }
    {
        // On an RGB image the transparency is not used.
        PsdRun r(Build(d));
        ASSERT_TRUE(r.header);
        ASSERT_TRUE(r.image->Convert(kLayout_RGB, kType_Unorm8Srgb));
        ASSERT_TRUE(r.image->SelectLayers(0, -1));
        ASSERT_TRUE(r.Data());
        EXPECT_EQ(std::vector<uint8_t>(r.Pixels(), r.Pixels() + 6), (std::vector<uint8_t>{10, 20, 30, 11, 21, 31}));
    }
    {
        // Compression 2 on a channel that is read fails the data pass; the layer is described.
        Doc bad = d;
        // Index 3 is the channel with id 1, the green plane, so unlike the unused id 5 it has to
        // be decoded.
        bad.layers[0].channels[3].compression = 2;
        PsdRun r(Build(bad));
        ASSERT_TRUE(r.header);
        ASSERT_TRUE(r.image->SelectLayers(0, -1));
        EXPECT_FALSE(r.Data());
        EXPECT_EQ(r.Log(), Lines{"DtImagePsd: Unsupported compression."});
        EXPECT_EQ(r.image->State(), (uint32_t)kImageState_Header);
        // The document is 1 pixel wide and the layer 2, so the image already has the layer's size
        // when the pass fails.
        EXPECT_EQ(r.image->Width(), 2u);
    }
    {
        // An empty rectangle: no bytes, success.
        Doc empty = d;
        // Left and right are both 0, so the layer has a width of 0 and a height of 1.
        empty.layers[1].right = 0;
        empty.layers[1].channels = {Raw(0, {})};
        PsdRun r(Build(empty));
        ASSERT_TRUE(r.header);
        ASSERT_TRUE(r.image->SelectLayers(1, -1));
        ASSERT_TRUE(r.Data());
        EXPECT_EQ(r.image->data.Count(), 0u);
        EXPECT_EQ(r.image->Width(), 0u);
    }
}

TEST(DtImagePsd, FloatLayerThroughPackBits) {
    // A 32-bit grayscale document with alpha: a 2 x 2 layer of floats, PackBits in a large document.
    Doc d;
    d.version = 2;
    d.mode = 1;
    d.channels = 2;
    d.depth = 32;
    Layer l;
    l.right = 2;
    l.bottom = 2;
    // A negative value and one below the smallest normal float are included. They survive only if
    // the bits are carried over as they are, without any arithmetic on the values.
    const float values[4] = {0.25f, -1.5f, 3.0e-39f, 1.0f};
    // Large documents use four bytes for each row count, and there are two rows. The counts are 0,
    // as they are only skipped.
    std::vector<uint8_t> grey(8, 0);  // two 4-byte row counts
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        grey.push_back(3);  // four literal bytes, most significant first
        for (int s = 24; s >= 0; s -= 8)
            grey.push_back((uint8_t)(bits >> s));
    }
    // Eight bytes of row counts, then 0x0F for 16 literal bytes: four times 3F 80 00 00, which is
    // 1.0. In the other channel each float has a header of its own.
    const std::vector<uint8_t> opaque = {0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0};
    l.channels = {Channel{0, 1, grey}, Channel{-1, 1, opaque}};
    d.layers = {l};
    PsdRun r(Build(d));
    ASSERT_TRUE(r.header);
    EXPECT_EQ(r.image->Layout(), (uint32_t)kLayout_LA);
    EXPECT_EQ(r.image->ComponentType(), (uint32_t)kType_Float);
    ASSERT_TRUE(r.image->SelectLayers(0, 0));
    ASSERT_TRUE(r.Data());
    // Four pixels of two floats with four bytes each.
    ASSERT_EQ(r.image->data.Count(), 32u);
    for (int i = 0; i < 4; ++i) {
        float grey0, alpha0;
        std::memcpy(&grey0, r.Pixels() + 8 * i, 4);
        std::memcpy(&alpha0, r.Pixels() + 8 * i + 4, 4);
        EXPECT_EQ(grey0, values[i]) << i;
        // The transparency channel would have given 1.0 for each pixel.
        EXPECT_EQ(alpha0, values[i]) << i << ": the alpha pass takes channel 0";
    }
}

TEST(DtImagePsd, LevelsFarLargerThanTheStreamAreNotAllocated) {
    Doc d;
    // 1,200,000,000 bytes fit in 32 bits, so the header has no reason to refuse; the data pass has
    // to compare the size with what is left of the stream.
    d.width = d.height = 20000;  // 1.2 GB of RGB from a file of a few dozen bytes
    d.noLayerSection = true;
    PsdRun r(Build(d));
    ASSERT_TRUE(r.header);
    EXPECT_FALSE(r.Data());
    // The capacity shows that the refusal came before any memory was reserved, which a count of 0
    // alone would not prove.
    EXPECT_EQ(r.image->data.Capacity(), 0u);
}

// ---- files written by ImageMagick 6 (code/tests/image/MakePsdFixtures.sh) ----

std::vector<uint8_t> Channels(uint32_t x, uint32_t y, uint32_t w) {
    // The picture that the files were made from, as red, green, blue and alpha. The factors for x
    // and y differ in each channel, so exchanged channels or axes show up. Values above 255 wrap
    // in the cast, and `w` is needed only for alpha. A change here needs the same change in the
    // fixtures.
    return {(uint8_t)(x * 37 + y * 11), (uint8_t)(y * 53 + x * 7 + 20), (uint8_t)(x * y * 13 + 90),
            (uint8_t)(255 - (x + y * w) * 9)};
}

std::vector<uint8_t> LayerPicture(uint32_t x, uint32_t y, int seed) {
    // The same idea for the pictures inside the layered files; the seed, 10 for the first layer
    // and 77 for the second, tells them apart.
    return {(uint8_t)(x * 40 + seed), (uint8_t)(y * 70 + seed * 3), (uint8_t)(x * y * 20 + seed * 5),
            (uint8_t)(200 - x * 30 - y * 10 + seed)};
}

TEST(DtImagePsd, ImageMagickFilesGiveBackTheirPictures) {
    struct Case {
        const char* file;
        uint16_t version;
        uint32_t layout, type;
    };
    const Case cases[] = {
        {"rgb8_rle.psd", 1, kLayout_RGB, kType_Unorm8Srgb},    {"rgba8_raw.psd", 1, kLayout_RGBA, kType_Unorm8Srgb},
        {"rgba8_rle.psb", 2, kLayout_RGBA, kType_Unorm8Srgb},  {"grey8_rle.psd", 1, kLayout_L, kType_Unorm8Srgb},
        {"rgba16_rle.psd", 1, kLayout_RGBA, kType_Unorm16},    {"rgba16_raw.psb", 2, kLayout_RGBA, kType_Unorm16},
        {"layers8_rle.psd", 1, kLayout_RGBA, kType_Unorm8Srgb}, {"layers8_raw.psb", 2, kLayout_RGBA, kType_Unorm8Srgb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = Fixture(c.file);
        ASSERT_FALSE(file.empty());
        // The flattened picture.
        {
            PsdRun r(file);
            ASSERT_TRUE(r.header);
            EXPECT_EQ(r.image->fileVersion, c.version);
            EXPECT_EQ(r.image->Layout(), c.layout);
            EXPECT_EQ(r.image->ComponentType(), c.type);
            ASSERT_TRUE(r.Data());
            ASSERT_EQ(r.image->Width(), 5u);
            ASSERT_EQ(r.image->Height(), 3u);
            const uint32_t n = LayoutChannelCount(c.layout);
            for (uint32_t y = 0; y < 3; ++y) {
                for (uint32_t x = 0; x < 5; ++x) {
                    const std::vector<uint8_t> p = Channels(x, y, 5);
                    for (uint32_t k = 0; k < n; ++k) {
                        const uint32_t i = (y * 5 + x) * n + k;
                        if (c.layout == kLayout_L) {
                            EXPECT_EQ(r.Pixels()[i], (uint8_t)(x * 45 + y * 17 + 3)) << x << "," << y;
                        } else if (c.type == kType_Unorm16) {
                            // Multiplying by 257 spreads a byte over 16 bits, so 255 becomes
                            // 65535. The added terms make the low byte differ from the high one,
                            // so that exchanged bytes or a lost low byte are noticed.
                            EXPECT_EQ(r.Sample16(i), (uint16_t)(p[k] * 257 + x * 31 + y * 7 + k * 3)) << x << "," << y << " " << k;
                        } else {
                            EXPECT_EQ(r.Pixels()[i], p[k]) << x << "," << y << " " << k;
                        }
                    }
                }
            }
        }
        // The layers.
        PsdRun r(file);
        ASSERT_TRUE(r.header);
        // The files whose names begin with "layers" have two layers; the others still hold a
        // single one.
        const bool layered = std::string(c.file).compare(0, 6, "layers") == 0;
        ASSERT_EQ(r.image->LayerCount(), layered ? 2u : 1u);
        EXPECT_EQ(r.image->mergedTransparency, LayoutHasAlpha(c.layout));
        EXPECT_EQ(*r.image->LayerName(0), "L1");
        if (!layered) {
            // The one layer holds the picture; on RGBA its alpha is the red channel (channel 0).
            if (c.type != kType_Unorm8Srgb || c.layout == kLayout_L)
                continue;
            ASSERT_TRUE(r.image->SelectLayers(0, -1));
            ASSERT_TRUE(r.Data());
            ASSERT_EQ(r.image->Width(), 5u);
            const uint32_t n = LayoutChannelCount(c.layout);
            for (uint32_t i = 0; i < 15; ++i) {
                std::vector<uint8_t> p = Channels(i % 5, i / 5, 5);
                // On RGB only the first three values are compared, so setting the fourth does no
                // harm there.
                p[3] = p[0];
                EXPECT_EQ(std::vector<uint8_t>(r.Pixels() + n * i, r.Pixels() + n * i + n),
                          std::vector<uint8_t>(p.begin(), p.begin() + n)) << i;
            }
            continue;
        }
        EXPECT_EQ(*r.image->LayerName(1), "L2");
        const PsdLayerRecord& second = r.image->layers[1];
        EXPECT_EQ(second.left, 3);
        EXPECT_EQ(second.top, 0);
        // Both layers can be read, but a pair for colour and alpha must have the same size.
        EXPECT_FALSE(r.image->SelectLayers(0, 1)) << "3 x 2 and 2 x 2";
        // Layer 1 serves for both, so its alpha is its own red, as the expected pixels below are
        // set up.
        ASSERT_TRUE(r.image->SelectLayers(1, 1));
        ASSERT_TRUE(r.Data());
        ASSERT_EQ(r.image->Width(), 2u);
        ASSERT_EQ(r.image->Height(), 2u);
        for (uint32_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> p = LayerPicture(i % 2, i / 2, 77);
            p[3] = p[0];
            EXPECT_EQ(std::vector<uint8_t>(r.Pixels() + 4 * i, r.Pixels() + 4 * i + 4), p) << i;
        }
        // Each further selection needs its own reader, because the one before has already
        // delivered its pixels.
        PsdRun first(file);
        ASSERT_TRUE(first.header);
        ASSERT_TRUE(first.image->SelectLayers(0, -1));
        ASSERT_TRUE(first.Data());
        ASSERT_EQ(first.image->Width(), 3u);
        for (uint32_t i = 0; i < 6; ++i) {
            std::vector<uint8_t> p = LayerPicture(i % 3, i / 3, 10);
            p[3] = p[0];
            EXPECT_EQ(std::vector<uint8_t>(first.Pixels() + 4 * i, first.Pixels() + 4 * i + 4), p) << i;
        }
    }
}

}  // namespace
