// DaeSources: value arrays and their scanners, sources, accessors with the param mask, inputs and the accessor readers.
#include <cstring>
#include <utility>

#include "core/NumberScan.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtSkinController.h"
#include "scene/data/collada/DaeReader.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 11 || c == 12;
}

// An array's size: its "count", but never more values than the text can hold (one character and
// one separator each), so a huge count allocates nothing.
uint32_t ArraySize(const char* countText, const char* begin, const char* end) {
    uint32_t n = StringView(countText).ToUnsigned();
    uint64_t fit = (uint64_t(end - begin) + 1) / 2;
    return n < fit ? n : uint32_t(fit);
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t HighestBitCount(uint32_t mask) {
    uint32_t n = 0;
    while (n < 32 && (mask >> n) != 0)
        ++n;
    return n;
}

uint32_t BitCount(uint32_t mask) {
    uint32_t n = 0;
    for (; mask; mask &= mask - 1)
        ++n;
    return n;
}

}  // namespace

namespace {

// 10^k as the float scan builds its divisor (exact up to 10^10).
const float kPowersOfTen[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The common number form (optional sign, digits with an optional point, no exponent, at most ten
// fraction digits) read as the float scan reads it, to the bit: the first seven digits are
// accumulated as an integer, which is exact because every step of the scan's value x 10 + digit
// is exact below 2^24; further digits continue with the scan's own float steps. False with the
// cursor unmoved for every other form, which the full scan then reads.
inline bool ScanShortFloat(float& out, const char*& cursor, const char* end) {
    const char* p = cursor;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    uint32_t whole = 0, digits = 0, fraction = 0;
    // Digits before and after the point, the first seven into the integer.
    const char* point = nullptr;
    for (; p != end; ++p) {
        const uint32_t d = uint32_t(*p - '0');
        if (d < 10) {
            if (digits == 7)
                break;
            whole = whole * 10 + d;
            ++digits;
        } else if (*p == '.' && !point) {
            point = p;
        } else {
            break;
        }
    }
    float mantissa = float(whole);
    for (; p != end; ++p) {  // the eighth digit on, as the float scan steps
        const uint32_t d = uint32_t(*p - '0');
        if (d < 10) {
            mantissa = mantissa * 10.0f + float(d);
            ++digits;
        } else if (*p == '.' && !point) {
            point = p;
        } else {
            break;
        }
    }
    if (point) {
        // Every digit after the point counted: the text between holds only digits.
        fraction = uint32_t(p - point - 1);
    }
    if (digits == 0 || fraction > 10 || (p != end && (*p == 'e' || *p == 'E' || *p == '.')))
        return false;
    out = (negative ? -mantissa : mantissa) / kPowersOfTen[fraction];
    cursor = p;
    return true;
}

}  // namespace

// One float after whitespace; false at the end of the text or at something that is not a number.
bool ScanOneFloat(float& out, const char*& cursor, const char* end) {
    while (cursor != end && *cursor == ' ')
        ++cursor;
    if (cursor != end && (*cursor == '\n' || *cursor == '\r' || *cursor == '\t' || *cursor == 11 || *cursor == 12)) {
        uint32_t line = 0;
        MatchWhitespaceRange(line, cursor, end);
    }
    if (cursor == end)
        return false;
    if (ScanShortFloat(out, cursor, end))
        return true;
    FloatScan number;
    if (!ScanFloat(number, cursor, end))
        return false;
    out = number.Value();
    return true;
}

// Up to n floats; true when n were read.
bool ScanFloatList(float* out, uint32_t n, const char*& cursor, const char* end) {
    for (uint32_t i = 0; i < n; ++i)
        if (!ScanOneFloat(out[i], cursor, end))
            return false;
    return true;
}

// Up to n integers; true when n were read.
bool ScanIntList(int32_t* out, uint32_t n, const char*& cursor, const char* end) {
    uint32_t line = 0;
    for (uint32_t i = 0; i < n; ++i) {
        MatchWhitespaceRange(line, cursor, end);
        if (cursor == end || !ScanInt(out[i], cursor, end))
            return false;
    }
    return true;
}

bool DaeReader::ScanTokenArray(uint32_t* out, uint32_t n, const char*& cursor, const char* end) {
    uint32_t line = 0;
    for (uint32_t i = 0; i < n; ++i) {
        MatchWhitespaceRange(line, cursor, end);
        const char* token = cursor;
        while (cursor != end && !IsSpace(*cursor))
            ++cursor;
        if (cursor == token)
            return false;
        AppendAttributeText(token, cursor);
        out[i] = CloseString();
    }
    return true;
}

// --- Arrays

namespace {

// The array record of the current element, sized by its count and filled from the text; it
// becomes the current source's array.
bool MakeArray(DaeReader& reader, uint32_t type, const char* begin, const char* end) {
    DOM::SourceRecord* source = reader.currentSource.As<DOM::SourceRecord>();
    if (!source)
        return true;
    uint32_t base = reader.attributeBase;
    uint32_t entries = reader.pool.EntryCount();
    SharedRef recordRef(new DOM::ArrayRecord(base, entries > base ? entries - base : 0, type));
    DOM::ArrayRecord& record = *recordRef.As<DOM::ArrayRecord>();
    uint32_t n = ArraySize(reader.GetAttribute("count"), begin, end);
    record.values.AppendRepeated(n, 0u);  // values the text does not supply stay 0
    const char* cursor = begin;
    if (type == kDaeArray_Float) {
        float f;
        for (uint32_t i = 0; i < n && ScanOneFloat(f, cursor, end); ++i)
            record.values[i] = FloatBits(f);
    } else if (type == kDaeArray_Int) {
        ScanIntList(reinterpret_cast<int32_t*>(record.values.Data()), n, cursor, end);
    } else {
        // Entries of tokens the text does not supply name no text.
        for (uint32_t i = 0; i < n; ++i)
            record.values[i] = kDaeNoEntry;
        reader.ScanTokenArray(record.values.Data(), n, cursor, end);
    }
    source->array = recordRef;
    return true;
}

}  // namespace

bool DaeReader::OnFloatArray(DaeReader& r, const char* b, const char* e) { return MakeArray(r, kDaeArray_Float, b, e); }
bool DaeReader::OnIntArray(DaeReader& r, const char* b, const char* e) { return MakeArray(r, kDaeArray_Int, b, e); }
bool DaeReader::OnIdrefArray(DaeReader& r, const char* b, const char* e) { return MakeArray(r, kDaeArray_Idref, b, e); }
bool DaeReader::OnNameArray(DaeReader& r, const char* b, const char* e) { return MakeArray(r, kDaeArray_Name, b, e); }
bool DaeReader::OnSidrefArray(DaeReader& r, const char* b, const char* e) { return MakeArray(r, kDaeArray_Sidref, b, e); }
bool DaeReader::OnTokenArray(DaeReader& r, const char* b, const char* e) { return MakeArray(r, kDaeArray_Token, b, e); }

// --- Sources and accessors

bool DaeReader::OnSourceStart(DaeReader& reader) {
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::SourceRecord(base, reader.pool.EntryCount() - base));
    reader.RegisterId(*record.As<DOM::SourceRecord>(), kDaeNoEntry, reader.ids);
    reader.currentSource = record;
    return true;
}

bool DaeReader::LinkSourceToGeometry(DaeReader& reader) {
    DOM::OwnerRecord* owner = reader.currentGeometry.As<DOM::OwnerRecord>();
    DOM::SourceRecord* source = reader.currentSource.As<DOM::SourceRecord>();
    if (!owner || !source || source->nextSource || owner->firstSource == reader.currentSource)
        return true;  // a source is linked once
    source->nextSource = owner->firstSource;
    owner->firstSource = reader.currentSource;
    return true;
}

bool DaeReader::OnAccessorStart(DaeReader& reader) {
    DOM::SourceRecord* source = reader.currentSource.As<DOM::SourceRecord>();
    if (!source)
        return false;
    uint32_t base = reader.attributeBase;
    source->accessor = SharedRef(new DOM::AccessorRecord(base, reader.pool.EntryCount() - base));
    reader.paramBit = 1;
    return true;
}

bool DaeReader::OnParam(DaeReader& reader) {
    DOM::SourceRecord* source = reader.currentSource.As<DOM::SourceRecord>();
    DOM::AccessorRecord* accessor = source ? source->accessor.As<DOM::AccessorRecord>() : nullptr;
    if (!accessor)
        return true;
    const char* type = reader.GetAttribute("type");
    StringView t(type ? type : "");
    // The bit runs out after the 32nd param: shifting an unsigned word past its top leaves 0.
    if (!t.Differs("float4x4")) {
        for (int k = 0; k < 16 && reader.paramBit; ++k) {
            accessor->paramMask |= reader.paramBit;
            reader.paramBit <<= 1;
        }
        return true;
    }
    bool used = !t.Differs("name") || !t.Differs("IDREF") || !t.Differs("SIDREF") || !t.Differs("token") ||
                reader.GetAttribute("name") || !reader.animationStack.IsEmpty();
    if (used)
        accessor->paramMask |= reader.paramBit;
    reader.paramBit <<= 1;
    return true;
}

// --- Inputs

uint32_t DaeReader::SemanticCode(const char* text) {
    static const char* const kNames[] = {"",         "VERTEX",  "POSITION",   "TEXCOORD",    "NORMAL",
                                         "COLOR",    "JOINT",   "INV_BIND_MATRIX", "WEIGHT", "INPUT",
                                         "OUTPUT",   "IN_TANGENT", "OUT_TANGENT", "INTERPOLATION",
                                         "MORPH_TARGET", "MORPH_WEIGHT"};
    if (!text)
        return 0;
    for (uint32_t i = 1; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (std::strcmp(text, kNames[i]) == 0)
            return i;
    return 0;
}

DOM::SourceRecord* DaeReader::FindSource(const char* text) const {
    DOM::ObjectRecord* record = FindUrlRecord(text);
    return record && record->kind == kDaeRecord_Source ? static_cast<DOM::SourceRecord*>(record) : nullptr;
}

bool DaeReader::HandleSourceReference(uint32_t semantic, const char* text) {
    if (semantic == 0) {
        SetMessage("Semantic not recognized.");
        return false;
    }
    if (semantic == 1) {
        SetMessage("For semantic VERTEX, must use function HandleSourceReferenceIndexed.");
        return false;
    }
    DOM::SourceRecord* source = FindSource(text);
    if (!source) {
        SetMessage("URL not found (unsupported, if it was external).");
        return false;
    }
    return ReadSourceBySemantic(semantic, *source);
}

bool DaeReader::HandleSourceReferenceIndexed(uint32_t semantic, const char* text, uint32_t offset,
                                             Array<DaeInput>& list) {
    if (offset >= 32) {
        SetMessage("Element uses more than 32 inputs.");
        return false;
    }
    if (semantic == 0) {
        SetMessage("Semantic not recognized.");
        return false;
    }
    if (semantic == 1) {
        const char* verticesId = EntryText(verticesIdEntry);
        if (!text || text[0] != '#' || !verticesId || std::strcmp(text + 1, verticesId) != 0) {
            SetMessage("VERTEX does not refer to a source in the same mesh.");
            return false;
        }
        list.Append(DaeInput{semantic, offset, nullptr, SharedRef()});
        return true;
    }
    DOM::SourceRecord* source = FindSource(text);
    if (!source) {
        SetMessage("URL not found (unsupported, if it was external).");
        return false;
    }
    if (!ReadSourceBySemantic(semantic, *source))
        return false;
    DtMeshdata* mesh = currentMesh.As<DtMeshdata>();
    Array<uint32_t>* target = nullptr;
    if (mesh) {
        switch (semantic) {
        case 2: target = &mesh->positionIndices; break;
        case 3: target = &mesh->texcoordIndices; break;
        case 4: target = &mesh->normalIndices; break;
        case 5: target = &mesh->colorIndices; break;
        default: break;
        }
    }
    list.Append(DaeInput{semantic, offset, target, SharedRef(source)});
    return true;
}

namespace {

// Semantics whose destination belongs to one sampler, skin or morph: a source shared between
// several of them is read again for each (and keeps its values for the next).
bool ReadForEachUser(uint32_t semantic) {
    return semantic == 6 || semantic == 7 || (semantic >= 9 && semantic <= 12) || semantic == 14 || semantic == 15;
}

// A pool of names moved into a controller's name records and bytes.
void TakeNames(BlobPool& names, Array<uint32_t>& records, Array<uint8_t>& bytes) {
    records = std::move(names.Spans());
    bytes = std::move(names.Bytes());
}

}  // namespace

bool DaeReader::ReadSourceBySemantic(uint32_t semantic, DOM::SourceRecord& source) {
    if (source.semantic != 0) {
        if (source.semantic != semantic) {
            SetMessage("Multiple semantics for same source.");
            return false;
        }
        if (!ReadForEachUser(semantic))
            return true;
    }
    DtMeshdata* mesh = currentMesh.As<DtMeshdata>();
    DtSkinController* skin = currentSkin.As<DtSkinController>();
    DtMorphController* morph = currentMorph.As<DtMorphController>();
    bool read;
    // Controller data goes to the controller being read; elsewhere it has nowhere to go.
    if (((semantic == 6 || semantic == 7) && !skin) || (semantic == 14 && !morph)) {
        SetMessage("Controller input outside a controller.");
        return false;
    }
    switch (semantic) {
    case 2: case 3: case 4: case 5:
        if (!mesh) {  // mesh data outside a mesh has nowhere to go
            SetMessage("Mesh input outside a mesh.");
            return false;
        }
        read = semantic == 2   ? ReadAccessorVec3(mesh->positions, source, false)
               : semantic == 3 ? ReadAccessorVec2(mesh->texcoords, source, false)
               : semantic == 4 ? ReadAccessorVec3(mesh->normals, source, false)
                               : ReadAccessorVec4(mesh->colors, source, false);
        break;
    case 6: case 14: {
        Array<uint32_t>& records = semantic == 6 ? skin->jointNameRecords : morph->targetNameRecords;
        Array<uint8_t>& bytes = semantic == 6 ? skin->jointNameBytes : morph->targetNameBytes;
        if (!records.IsEmpty()) {
            SetMessage("Multiple sources for same semantic.");
            return false;
        }
        BlobPool names;
        read = ReadAccessorNames(names, source);
        if (read)
            TakeNames(names, records, bytes);
        break;
    }
    case 7: {
        // Copied, not taken over: another skin may name the same matrices.
        Array<Mat4> matrices;
        read = ReadAccessorMat4(matrices, source, true);
        if (read) {
            skin->inverseBindMatrices.Clear();
            skin->inverseBindMatrices.Reserve(matrices.Count());
            for (const Mat4& m : matrices)
                skin->inverseBindMatrices.Append(Mat34FromRows(m.m));
        }
        break;
    }
    case 8:
        read = true;
        break;
    case 9: case 10: case 11: case 12: case 15:
        read = ReadAccessorFloats(scene->floatPool, source, true);
        break;
    default:
        SetMessage("Semantic not recognized.");
        return false;
    }
    if (read)
        source.semantic = semantic;
    return read;
}

// --- Accessor readers

namespace {

// Where an accessor's elements lie in its float array.
struct AccessorPlan {
    const DOM::ArrayRecord* array = nullptr;
    uint32_t mask = 0;
    uint32_t stride = 0;  // effective stride
    uint32_t start = 0;
    uint32_t count = 0;
};

}  // namespace

// Fills plan; false with a message on a refusal; true with plan.count 0 when nothing is to be read.
static bool PlanAccessor(DaeReader& reader, DOM::SourceRecord& source, bool floats, AccessorPlan& plan) {
    const DOM::AccessorRecord* accessor = source.accessor.As<DOM::AccessorRecord>();
    if (!accessor)
        return true;
    uint64_t count = StringView(reader.GetRecordAttribute(*accessor, "count")).ToUnsigned();
    if (count == 0)
        return true;
    const DOM::ArrayRecord* array = source.array.As<DOM::ArrayRecord>();
    if (floats) {
        if (!array || array->type != kDaeArray_Float) {
            reader.SetMessage("Source type is not float.");
            return false;
        }
    } else if (!array || (array->type != kDaeArray_Idref && array->type != kDaeArray_Name &&
                          array->type != kDaeArray_Sidref && array->type != kDaeArray_Token)) {
        return false;
    }
    plan.array = array;
    plan.mask = accessor->paramMask;
    if (plan.mask == 0)  // nothing used: a stride of 0 would divide by zero
        return true;
    uint32_t values = array->values.Count();
    uint32_t offset = StringView(reader.GetRecordAttribute(*accessor, "offset")).ToUnsigned();
    uint32_t stride = floats ? StringView(reader.GetRecordAttribute(*accessor, "stride")).ToUnsigned() : 0;
    uint32_t highest = HighestBitCount(plan.mask);
    plan.stride = stride > highest ? stride : highest;
    if (offset >= values) {
        plan.start = values;
        plan.count = 0;
    } else {
        uint64_t fit = (values - offset) / plan.stride;
        plan.start = offset;
        plan.count = uint32_t(count < fit ? count : fit);
    }
    return true;
}

// Elements of n floats: the shortcut for tight arrays, else the used params of each group. Unused
// components are 0 (and a fourth component, a colour's alpha, 1).
template <typename T>
static bool ReadElements(DaeReader& reader, Array<T>& out, DOM::SourceRecord& source, bool append) {
    const uint32_t n = sizeof(T) / sizeof(float);
    if (!append && out.Count() != 0) {
        reader.SetMessage("Multiple sources for same semantic.");
        return false;
    }
    AccessorPlan plan;
    if (!PlanAccessor(reader, source, true, plan))
        return false;
    if (!plan.array || plan.mask == 0)
        return true;
    DOM::ArrayRecord& array = *const_cast<DOM::ArrayRecord*>(plan.array);
    const uint32_t tight = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    uint32_t first = out.Count();
    if (plan.start == 0 && plan.stride == n && plan.mask == tight) {
        // The array's values become the elements as they are (count whatever "count" says).
        uint32_t elements = append ? plan.count : array.values.Count() / n;
        out.Resize(first + elements);
        if (elements)
            std::memcpy(reinterpret_cast<float*>(out.Data() + first), array.values.Data(), size_t(elements) * n * 4);
        if (!append)
            array.values.Clear();
        return true;
    }
    out.Resize(first + plan.count);
    for (uint32_t i = 0; i < plan.count; ++i) {
        float element[16] = {0};
        if (n == 4)
            element[3] = 1.0f;
        uint32_t filled = 0;
        const uint32_t* group = array.values.Data() + plan.start + uint64_t(i) * plan.stride;
        for (uint32_t j = 0; j < plan.stride && filled < n; ++j)
            if (j < 32 && (plan.mask >> j) & 1)
                element[filled++] = BitsFloat(group[j]);
        std::memcpy(reinterpret_cast<float*>(out.Data() + first + i), element, n * 4);
    }
    return true;
}

bool DaeReader::ReadAccessorVec2(Array<Vec2>& out, DOM::SourceRecord& source, bool append) {
    return ReadElements(*this, out, source, append);
}
bool DaeReader::ReadAccessorVec3(Array<Vec3>& out, DOM::SourceRecord& source, bool append) {
    return ReadElements(*this, out, source, append);
}
bool DaeReader::ReadAccessorVec4(Array<Vec4>& out, DOM::SourceRecord& source, bool append) {
    return ReadElements(*this, out, source, append);
}
bool DaeReader::ReadAccessorMat4(Array<Mat4>& out, DOM::SourceRecord& source, bool append) {
    return ReadElements(*this, out, source, append);
}

bool DaeReader::ReadAccessorFloats(Array<float>& out, DOM::SourceRecord& source, bool append) {
    if (!append && out.Count() != 0) {
        SetMessage("Multiple sources for same semantic.");
        return false;
    }
    AccessorPlan plan;
    if (!PlanAccessor(*this, source, true, plan))
        return false;
    if (!plan.array || plan.mask == 0)
        return true;
    const uint32_t n = append ? BitCount(plan.mask) : 1;
    for (uint32_t i = 0; i < plan.count; ++i) {
        const uint32_t* group = plan.array->values.Data() + plan.start + uint64_t(i) * plan.stride;
        uint32_t filled = 0;
        for (uint32_t j = 0; j < plan.stride && filled < n; ++j)
            if (j < 32 && (plan.mask >> j) & 1) {
                out.Append(BitsFloat(group[j]));
                ++filled;
            }
    }
    return true;
}

bool DaeReader::ReadAccessorNames(BlobPool& out, DOM::SourceRecord& source) {
    if (out.EntryCount() != 0) {
        SetMessage("Multiple sources for same semantic.");
        return false;
    }
    AccessorPlan plan;
    if (!PlanAccessor(*this, source, false, plan))
        return false;
    if (!plan.array || plan.mask == 0)
        return true;
    out.Reset(plan.count);
    for (uint32_t i = 0; i < plan.count; ++i) {
        const uint32_t* group = plan.array->values.Data() + plan.start + uint64_t(i) * plan.stride;
        for (uint32_t j = 0; j < plan.stride; ++j) {
            if (j >= 32 || !((plan.mask >> j) & 1))
                continue;
            const char* text = EntryText(group[j]);
            if (text && *text)
                out.AddString(text);
        }
    }
    return true;
}
