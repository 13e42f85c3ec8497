// DtMeshObjParser: lexical rules, the OBJ and MTL line loops, faces as fans, and material finishing.
#include "scene/data/DtMeshObjParser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// Turns OBJ text into index and value arrays and MTL text into material records. ParseText hands
// memory-held text straight to ParseObjLines and feeds other streams to it in pieces; each line
// goes to ParseObjStatement, and faces pass on through ReadFace, ReadCorner, AddCorner and
// AddTriangleAttributes. The rules share scratch members such as intValue, vector and the text
// range, so a result has to be used before the next read overwrites it. Materials get their names
// from "usemtl" lines, so ParseMtlText has to run after ParseText to find any. FinishMesh then
// derives the primitive count and evens out the index arrays.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Tabs and the bytes 0x20..0x7F: what a text run and the rest of a line are made of.
bool IsTextByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7F);
}

// Does not cross a continuation, unlike SkipBlanks: it serves the start of a line and the text
// after "#", where a backslash has no joining role.
void SkipPlainBlanks(const char*& p, const char* end) {
    while (p < end && IsBlank(*p))
        ++p;
}

// Takes a backslash like any other text byte, so a comment ending in one still stops at its line
// end. A byte of 0x80 or above stops it too, and the caller's EndLine then fails the line.
void SkipRestOfLine(const char*& p, const char* end) {
    while (p < end && IsTextByte(*p))
        ++p;
}

// True and past the keyword when the text at p starts with it.
bool Keyword(const char*& p, const char* end, const char* keyword) {
    size_t n = std::strlen(keyword);
    // The length test comes first so that memcmp cannot read past the end. On a mismatch the
    // cursor stays where it was, which lets callers try one keyword after another.
    if (size_t(end - p) < n || std::memcmp(p, keyword, n) != 0)
        return false;
    p += n;
    return true;
}

void GrowWithZeros(Array<uint32_t>& values, uint32_t n) {
    // Nothing shrinks: the test also keeps the unsigned difference from wrapping when the array
    // already holds more than n values.
    if (values.Count() < n)
        values.AppendRepeated(n - values.Count(), 0u);
}

// A 1-based OBJ index (negative: counted back from the values defined so far) made 0-based.
uint32_t ZeroBased(int32_t index, uint32_t defined) {
    // With 8 values defined, 3 becomes 2 and -1 becomes 7. A negative index that reaches too far
    // back wraps: -9 gives 4294967295, which the bounds checks of DtMeshdata::Validate reject.
    // Index 0 does not get here from a face, because ReadCorner refuses it and AddCorner skips
    // absent entries.
    if (index > 0)
        return uint32_t(index) - 1;
    return uint32_t(int64_t(index) + int64_t(defined));
}

// What stands where a line could not be read: its printable rest (cut to 32 bytes), or the byte
// that no statement reads.
std::string Unexpected(const char* p, const char* end) {
    // Reads the byte at p at once, so p must lie before end; both line loops test that before they
    // call.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c > 0x7E) {
        char text[24];
        std::snprintf(text, sizeof text, "unexpected byte 0x%02X", c);
        return text;
    }
    const char* stop = p;
    while (stop < end && stop - p < 32 && *stop >= 0x20 && *stop <= 0x7E)
        ++stop;
    return "unexpected \"" + std::string(p, stop) + (stop < end && stop - p == 32 ? "...\"" : "\"");
}

// The text of the stream as one memory block; null when there is none.
SharedRef TextBlock(SharedRef stream) {
    if (!stream)
        return SharedRef();
    return ToMemoryStream(static_cast<SharedRef&&>(stream), kObjTextLimit);
}

}  // namespace

void DtMeshObjParser::SkipBlanks(Cursor& p, Cursor end) {
    while (p < end) {
        if (IsBlank(*p)) {
            ++p;
            continue;
        }
        // A backslash that is not directly before a line end is no blank and stays for the caller.
        // The joined line end is passed here without touching lineNumber, so a statement spread
        // over continuations counts as one line.
        if (*p != '\\' || p + 1 >= end || (p[1] != '\n' && p[1] != '\r'))
            return;
        p += 2;
        // p[-1] is the line-end byte just passed; "\r\n" after the backslash has to go as a pair,
        // or the '\n' left behind would end the statement.
        if (p[-1] == '\r' && p < end && *p == '\n')
            ++p;
        while (p < end && *p == 0)
            ++p;
    }
}

bool DtMeshObjParser::ReadText(Cursor& p, Cursor end) {
    Cursor start = p;
    while (p < end && IsTextByte(*p))
        ++p;
    if (p == start)
        return false;
    // The range points into the text itself, so callers copy it before the buffer moves on. Blanks
    // count as text, so "usemtl red " yields a name with its trailing blank. When nothing is read
    // the old range stays, which is why callers test the result first.
    textBegin = start;
    textEnd = p;
    return true;
}

bool DtMeshObjParser::ReadNumber(Cursor& p, Cursor end, float& value) {
    SkipBlanks(p, end);
    // The scan state is reset for each number, since floatValue is shared by all reads. When no
    // number follows, the blanks stay consumed and value keeps what it held.
    floatValue.mantissa = 0;
    floatValue.divisor = 1;
    if (!ScanFloat(floatValue, p, end))
        return false;
    value = floatValue.mantissa / floatValue.divisor;
    return true;
}

bool DtMeshObjParser::ReadInteger(Cursor& p, Cursor end) {
    SkipBlanks(p, end);
    return ScanInt(intValue, p, end);
}

bool DtMeshObjParser::EndLine(Cursor& p, Cursor end) {
    if (p >= end || (*p != '\n' && *p != '\r'))
        return false;
    // "\r\n" counts as one line, while "\n\r" counts as two, because just a '\r' may take a
    // following '\n' with it.
    if (*p++ == '\r' && p < end && *p == '\n')
        ++p;
    while (p < end && *p == 0)
        ++p;
    ++lineNumber;
    return true;
}

void DtMeshObjParser::ReadComment(Cursor& p, Cursor end, bool mtl) {
    ++p;  // '#'
    SkipPlainBlanks(p, end);
    if (p < end && *p == '@') {
        ++p;
        // In OBJ text, or outside a definition that the mesh uses, a directive is read past
        // without effect. Otherwise it changes the working record, which reaches the mesh in
        // FinishMaterial.
        const bool active = mtl && currentMaterial != -1;
        if (Keyword(p, end, "twosided")) {
            if (active)
                working.flags |= kMaterialFlag_TwoSided;
        } else if (Keyword(p, end, "blended")) {
            // A mode other than 0 also keeps FinishMaterial from choosing one by opacity.
            if (active)
                working.blendingMode = 2;
        } else {
            Keyword(p, end, "calcnormals");  // recognised, no effect
        }
    }
    SkipRestOfLine(p, end);
}

bool DtMeshObjParser::ParseText(SharedRef stream) {
    // Line, material and failure text start anew here, but the corner and triangle counters,
    // group, smoothing value and name maps do not. A second text given to the same parser would
    // continue from them.
    lineNumber = 1;
    currentMaterial = -1;
    failure.clear();
    if (!stream) {
        failure = "no text to read";
        return false;
    }
    Stream* source = stream.As<Stream>();
    // The type name is what justifies the cast below; text already in memory is then parsed in
    // place without a copy.
    if (source->TypeName().Compare("MemoryStream") == 0) {
        MemoryStream& memory = *static_cast<MemoryStream*>(source);
        Cursor p = reinterpret_cast<Cursor>(memory.Data());
        if (!p)
            return true;  // an empty text parses
        return ParseObjLines(p, p + memory.Size());
    }
    return ParseStreamInPieces(*source);
}

// Whole lines at a time through one reused buffer: the same result as parsing the text as one
// block (at most kObjTextLimit bytes from the stream's position), without holding it all. A piece
// ends after a line end that does not close a continuation, so no statement spans two pieces.
bool DtMeshObjParser::ParseStreamInPieces(Stream& stream) {
    const uint32_t start = stream.Tell();
    // The floor of 16 matters for growth as well: doubling a buffer of size 0 would leave it at 0.
    std::vector<char> buffer(pieceSize < 16 ? 16 : pieceSize);
    size_t held = 0;
    uint64_t taken = 0;
    bool ok = true;
    // Set after a piece ends at a line end: the NUL bytes after it belong to that line end, also
    // when they run on past the bytes read so far.
    bool afterLineEnd = false;
    auto skipNulsAfterLineEnd = [&] {
        if (!afterLineEnd)
            return;
        size_t nuls = 0;
        while (nuls < held && buffer[nuls] == 0)
            ++nuls;
        std::memmove(buffer.data(), buffer.data() + nuls, held - nuls);
        held -= nuls;
        // If everything held was NUL, the run may go on in the next read, so the flag stays set
        // until another byte turns up.
        afterLineEnd = held == 0;
    };
    for (;;) {
        if (held == buffer.size())
            buffer.resize(buffer.size() * 2);  // a line longer than the buffer
        uint64_t want = buffer.size() - held;
        // Reading stops exactly at the limit. Since the loop ends once taken reaches it, the
        // subtraction cannot go below zero.
        if (want > kObjTextLimit - taken)
            want = kObjTextLimit - taken;
        const uint32_t got = want ? stream.Read(buffer.data() + held, 1, uint32_t(want), true) : 0;
        taken += got;
        held += got;
        skipNulsAfterLineEnd();
        const bool last = got < want || taken == kObjTextLimit;
        size_t cut = held;
        if (!last) {
            // After the last '\n' that is not part of a continuation (backslash, optional '\r').
            cut = 0;
            // Searches backwards for the latest usable cut. With "v 1 2 3\nv 4 \\\n" held, the
            // final '\n' closes a continuation, so the cut falls after the 3 and "v 4 \\\n" waits
            // for more text. Without any cut the next round reads on, doubling the buffer if it is
            // full; text whose lines end in '\r' alone therefore collects until the last read.
            for (size_t i = held; i-- > 0;) {
                if (buffer[i] != '\n')
                    continue;
                size_t before = i;
                if (before > 0 && buffer[before - 1] == '\r')
                    --before;
                if (before == 0 || buffer[before - 1] != '\\') {
                    cut = i + 1;
                    break;
                }
            }
        }
        if (cut > 0) {
            Cursor p = buffer.data();
            ok = ParseObjLines(p, buffer.data() + cut);
            if (!ok)
                break;
            // The unfinished line moves to the front so that the next read appends to it. Text
            // ranges from the piece just parsed are stale from here on.
            std::memmove(buffer.data(), buffer.data() + cut, held - cut);
            held -= cut;
            afterLineEnd = true;
            skipNulsAfterLineEnd();
        }
        if (last) {
            if (held > 0) {
                Cursor p = buffer.data();
                ok = ParseObjLines(p, p + held);
            }
            break;
        }
    }
    // The position is put back after success and failure alike, since every way out of the loop
    // leads here.
    stream.Seek(int32_t(start), kSeekStart);
    return ok;
}

// A statement reports no error itself: it stops at what it cannot read, and the demand for a line
// end afterwards is what fails the line. An unknown line such as "q 1" consumes nothing and so
// ends in the failure text for "q 1". Values appended before the stop remain in the mesh.
bool DtMeshObjParser::ParseObjLines(Cursor& p, Cursor end) {
    while (p < end) {
        SkipPlainBlanks(p, end);
        if (p < end && *p == '#')
            ReadComment(p, end, false);
        else
            ParseObjStatement(p, end);
        SkipBlanks(p, end);
        // A last line without a line end still counts, so lineNumber ends one past it, as it does
        // when EndLine closed the line.
        if (p >= end) {
            ++lineNumber;
            return true;
        }
        if (!EndLine(p, end)) {
            failure = Unexpected(p, end);
            return false;
        }
    }
    return true;
}

void DtMeshObjParser::ParseObjStatement(Cursor& p, Cursor end) {
    // Blanks at the very end of the text leave nothing to look at.
    if (p >= end)
        return;
    switch (*p) {
    case 'v': {
        ++p;
        const char kind = p < end ? *p : 0;
        // Any byte other than 'n' or 't' is left in place, and the statement is read as a
        // position.
        if (kind == 'n' || kind == 't')
            ++p;
        if (!ReadNumber(p, end, vector.x) || !ReadNumber(p, end, vector.y))
            return;
        if (kind == 't') {
            float w;
            // The second coordinate is flipped: "vt 0.25 0.2" is stored as (0.25, 0.8). The append
            // comes before the optional third number so that its absence costs nothing.
            mesh.texcoords.Append({vector.x, 1.0f - vector.y});
            ReadNumber(p, end, w);  // an optional third coordinate, read and ignored
            return;
        }
        if (!ReadNumber(p, end, vector.z))
            return;
        // A quarter turn about the x axis: (1, 2, 3) becomes (1, -3, 2). Being a rotation and not
        // a mirror, it keeps the winding of the faces, and normals take the same turn as
        // positions.
        Vec3 v = {vector.x, -vector.z, vector.y};
        if (kind == 'n') {
            float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A zero normal stays zero instead of being divided by its length; "vn 0 3 4" turns
            // into (0, -4, 3) and is stored as (0, -0.8, 0.6).
            v = length == 0.0f ? Vec3{0, 0, 0} : Vec3{v.x / length, v.y / length, v.z / length};
            mesh.normals.Append(v);
        } else {
            mesh.positions.Append(v);
        }
        return;
    }
    case 'f':
        ++p;
        // "fo" is read exactly like "f".
        if (p < end && *p == 'o')
            ++p;
        ReadFace(p, end);
        return;
    case 'g': {
        ++p;
        SkipBlanks(p, end);
        // The whole rest of the line is one name, so "g a b" selects a single group "a b", and a
        // bare "g" selects the group with the empty name.
        std::string name = ReadText(p, end) ? Text() : std::string();
        auto found = groupByName.find(name);
        if (found == groupByName.end()) {
            uint32_t index = mesh.groupNames.Append(String(name.data(), uint32_t(name.size())));
            found = groupByName.emplace(name, index).first;
        }
        // Holds for the triangles that follow. A repeated name returns to its first index, so
        // groupNames gets no duplicates from the text.
        currentGroup = int32_t(found->second);
        return;
    }
    case 's':
        ++p;
        if (ReadInteger(p, end)) {
            currentSmoothing = intValue;
        } else {
            // "s off" stores the same value as "s 0". Any other word stays unread and fails the
            // line.
            SkipBlanks(p, end);
            if (Keyword(p, end, "off"))
                currentSmoothing = 0;
        }
        return;
    case 'u': {
        if (!Keyword(p, end, "usemtl"))
            return;
        SkipBlanks(p, end);
        std::string name = ReadText(p, end) ? Text() : std::string();
        auto found = materialByName.find(name);
        if (found == materialByName.end()) {
            // The first use of a name creates a record that holds little more than that name.
            // ParseMtlText fills it later; a name that no library defines keeps the record as
            // created here.
            uint32_t index = mesh.materials.Count();
            mesh.materials.Resize(index + 1);
            mesh.materials[index].name = String(name.data(), uint32_t(name.size()));
            found = materialByName.emplace(name, index).first;
        }
        currentMaterial = int32_t(found->second);
        return;
    }
    case 'm':
        if (!Keyword(p, end, "mtllib"))
            return;
        SkipBlanks(p, end);
        // Each "mtllib" line adds one entry made of the whole rest of the line, blanks included,
        // and an empty entry when nothing follows.
        mesh.libraries.Append(ReadText(p, end) ? String(textBegin, uint32_t(textEnd - textBegin)) : String());
        return;
    case 'o':
        SkipRestOfLine(p, end);
        return;
    case 'l':
        ++p;
        // Line and point elements are read past and leave nothing in the mesh: up to two integers
        // here, one for 'p'.
        if (ReadInteger(p, end))
            ReadInteger(p, end);
        return;
    case 'p':
        ++p;
        ReadInteger(p, end);
        return;
    default:
        // Empty lines come through here as well: their line end is left for the caller to consume.
        return;
    }
}

void DtMeshObjParser::ReadFace(Cursor& p, Cursor end) {
    // The counter and array sizes are kept so that a face with too few corners can be undone
    // completely.
    const uint32_t start = cornerCount;
    const uint32_t sizes[3] = {mesh.positionIndices.Count(), mesh.texcoordIndices.Count(),
                               mesh.normalIndices.Count()};
    Array<uint32_t>* arrays[3] = {&mesh.positionIndices, &mesh.texcoordIndices, &mesh.normalIndices};
    uint32_t corners = 0;
    for (;;) {
        Cursor before = p;
        SkipBlanks(p, end);
        if (!ReadCorner(p, end)) {
            // ReadCorner may have moved past part of a corner it refused. In "f 1 2 3 0" the
            // cursor returns to before the 0, the triangle 1 2 3 stays, and the line then fails at
            // the 0.
            p = before;
            break;
        }
        ++corners;
        // Where the face's first corner sits in the index arrays; AddCorner pads each array to
        // cornerCount before appending, so one number fits all three.
        if (corners == 1)
            faceStart = cornerCount;
        AddCorner();
        if (corners == 3) {
            AddTriangleAttributes();
        } else if (corners > 3) {
            // Make the corner's entries the triangle (first corner, previous corner, this corner).
            for (int k = 0; k < 3; ++k) {
                // An attribute this corner lacks is left alone; its array falls behind and is
                // padded with zeros by a later corner or by FinishMesh.
                if (cornerIndices[k] == 0)
                    continue;
                Array<uint32_t>& a = *arrays[k];
                const uint32_t n = a.Count();
                if (n < 2 || faceStart >= n - 1)
                    continue;
                const uint32_t last = a[n - 1], previous = a[n - 2];
                a[n - 1] = a[faceStart];
                a.Append(previous);
                a.Append(last);
            }
            // AddCorner counted one entry and the fan added two more, so cornerCount stays at
            // three per triangle.
            cornerCount += 2;
            AddTriangleAttributes();
        }
    }
    // Cutting back to the saved sizes also removes zeros that AddCorner padded in for this face.
    // The line itself can still pass: "f 1 2" adds nothing and is no error.
    if (corners < 3) {
        // One or two corners make no triangle: nothing of them stays.
        for (int k = 0; k < 3; ++k)
            arrays[k]->Resize(sizes[k]);
        cornerCount = start;
    }
}

// Accepts "7", "7/2", "7//3" and "7/2/3". On false the cursor may already have moved, and ReadFace
// puts it back.
bool DtMeshObjParser::ReadCorner(Cursor& p, Cursor end) {
    cornerIndices[0] = cornerIndices[1] = cornerIndices[2] = 0;
    if (!ScanInt(intValue, p, end) || intValue == 0)
        return false;
    cornerIndices[0] = intValue;
    if (p >= end || *p != '/')
        return true;
    if (p + 1 < end && p[1] == '/') {
        Cursor q = p + 2;
        if (ScanInt(intValue, q, end)) {
            if (intValue == 0)
                return false;
            cornerIndices[2] = intValue;
            p = q;
        }
        return true;
    }
    // A separate cursor looks past the slash, so p moves on only with a number. In "f 1/ 2 3" the
    // corner 1 is accepted, p stays at the slash, the next corner cannot start there, and the line
    // fails at "/ 2 3".
    Cursor q = p + 1;
    if (!ScanInt(intValue, q, end))
        return true;
    if (intValue == 0)
        return false;
    cornerIndices[1] = intValue;
    p = q;
    if (p < end && *p == '/') {
        q = p + 1;
        if (ScanInt(intValue, q, end)) {
            if (intValue == 0)
                return false;
            cornerIndices[2] = intValue;
            p = q;
        }
    }
    return true;
}

void DtMeshObjParser::AddCorner() {
    Array<uint32_t>* arrays[3] = {&mesh.positionIndices, &mesh.texcoordIndices, &mesh.normalIndices};
    // Taken per corner, so a negative index counts back from the values defined up to this face
    // and not from the end of the text.
    const uint32_t defined[3] = {mesh.positions.Count(), mesh.texcoords.Count(), mesh.normals.Count()};
    for (int k = 0; k < 3; ++k) {
        if (cornerIndices[k] == 0)
            continue;
        // Keeps the arrays in step when corners differ in what they name. If the first triangle
        // has no texture coordinates and the second has, the fourth corner first puts three zeros
        // in the array and then its own index.
        GrowWithZeros(*arrays[k], cornerCount);
        arrays[k]->Append(ZeroBased(cornerIndices[k], defined[k]));
    }
    ++cornerCount;
}

void DtMeshObjParser::AddTriangleAttributes() {
    // Triangles before the first "usemtl" get material 0 once a later one appends. Within one OBJ
    // text a selected material or group is not unset again, so these two arrays need no padding at
    // the end.
    if (currentMaterial != -1) {
        GrowWithZeros(mesh.materialIndices, triangleCount);
        mesh.materialIndices.Append(uint32_t(currentMaterial));
    }
    if (currentGroup != -1) {
        GrowWithZeros(mesh.groupIndices, triangleCount);
        mesh.groupIndices.Append(uint32_t(currentGroup));
    }
    if (currentSmoothing != -1) {
        GrowWithZeros(mesh.smoothingValues, triangleCount);
        mesh.smoothingValues.Append(uint32_t(currentSmoothing));
    }
    // Must come last: the padding above relies on the count of triangles before this one.
    ++triangleCount;
}

void DtMeshObjParser::FinishMesh() {
    mesh.primitiveType = kPrimitive_Triangles;
    mesh.primitiveCount = mesh.positionIndices.Count() / 3;
    const uint32_t corners = mesh.primitiveCount * 3;
    // An array without any entry stays empty, meaning the attribute is absent; a partly filled one
    // must reach three entries per triangle to pass DtMeshdata::Validate. Corners that named
    // nothing end up using value 0.
    if (!mesh.texcoordIndices.IsEmpty())
        GrowWithZeros(mesh.texcoordIndices, corners);
    if (!mesh.normalIndices.IsEmpty())
        GrowWithZeros(mesh.normalIndices, corners);
}

// --- MTL libraries ---

bool DtMeshObjParser::ParseMtlText(SharedRef stream) {
    lineNumber = 1;
    currentMaterial = -1;
    // Set in advance for the case that no text block comes back, and cleared as soon as there is
    // one.
    failure = "no text to read";
    bool ok = false;
    SharedRef block = TextBlock(std::move(stream));
    if (block) {
        failure.clear();
        MemoryStream& memory = *block.As<MemoryStream>();
        Cursor p = reinterpret_cast<Cursor>(memory.Data());
        ok = !p || ParseMtlLines(p, p + memory.Size());
    }
    // A definition ends at the next "newmtl" or here, so the last one would be lost without this
    // call. It also runs after a failed line, keeping what was read up to there.
    FinishMaterial();
    currentMaterial = -1;
    return ok;
}

bool DtMeshObjParser::ParseMtlLines(Cursor& p, Cursor end) {
    while (p < end) {
        SkipPlainBlanks(p, end);
        if (p < end && *p == '#')
            ReadComment(p, end, true);
        else
            ParseMtlStatement(p, end);  // a statement that does not parse is ignored
        // This is what makes the MTL loop lenient: unread arguments and unknown statements are
        // dropped, and a line fails only at a byte that is neither text nor a line end.
        SkipRestOfLine(p, end);
        if (p >= end)
            return true;
        if (!EndLine(p, end)) {
            failure = Unexpected(p, end);
            return false;
        }
    }
    return true;
}

namespace {

// Several spellings share a kind. The ignored kinds keep a shorter keyword from claiming their
// line: without "decal" in the table, such a line would match "d" and be tried as an opacity.
enum MtlStatement {
    kMtl_New, kMtl_Illum, kMtl_Exponent, kMtl_Ignored, kMtl_Diffuse, kMtl_Specular, kMtl_Emissive,
    kMtl_IgnoredColour, kMtl_Dissolve, kMtl_Map0, kMtl_Map1, kMtl_Map2, kMtl_Map4, kMtl_IgnoredText
};

struct MtlKeyword {
    const char* text;
    MtlStatement kind;
};

// The accepted spellings, longer ones before their prefixes.
const MtlKeyword kMtlKeywords[] = {
    {"newmtl", kMtl_New},         {"illum", kMtl_Illum},        {"Ns", kMtl_Exponent},
    {"NS", kMtl_Exponent},        {"Ni", kMtl_Ignored},         {"Kd", kMtl_Diffuse},
    {"kd", kMtl_Diffuse},         {"Ks", kMtl_Specular},        {"ks", kMtl_Specular},
    {"Ke", kMtl_Emissive},        {"ke", kMtl_Emissive},        {"Ka", kMtl_IgnoredColour},
    {"ka", kMtl_IgnoredColour},   {"decal", kMtl_IgnoredText},  {"d", kMtl_Dissolve},
    {"D", kMtl_Dissolve},         {"Tr", kMtl_Ignored},         {"tr", kMtl_Ignored},
    {"Tf", kMtl_IgnoredColour},   {"tf", kMtl_IgnoredColour},   {"map_Ka", kMtl_Map0},
    {"map_KA", kMtl_Map0},        {"map_ka", kMtl_Map0},        {"map_kA", kMtl_Map0},
    {"map_Kd", kMtl_Map1},        {"map_kd", kMtl_Map1},        {"map_Ks", kMtl_Map2},
    {"map_KS", kMtl_Map2},        {"map_ks", kMtl_Map2},        {"map_kS", kMtl_Map2},
    {"bump", kMtl_Map4},          {"map_bump", kMtl_Map4},      {"refl", kMtl_IgnoredText},
    {"map_opacity", kMtl_IgnoredText}, {"map_d", kMtl_IgnoredText}, {"map_Ns", kMtl_IgnoredText},
};

}  // namespace

bool DtMeshObjParser::ReadColour(Cursor& p, Cursor end) {
    if (!ReadNumber(p, end, vector.x))
        return false;
    if (!ReadNumber(p, end, vector.y)) {
        // One number makes a grey: "Kd 0.5" gives (0.5, 0.5, 0.5). With two numbers the third
        // component repeats the first, so "0.2 0.4" gives (0.2, 0.4, 0.2).
        vector.y = vector.z = vector.x;
        return true;
    }
    if (!ReadNumber(p, end, vector.z))
        vector.z = vector.x;
    return true;
}

void DtMeshObjParser::ParseMtlStatement(Cursor& p, Cursor end) {
    const MtlKeyword* match = nullptr;
    size_t matchLength = 0;
    for (const MtlKeyword& k : kMtlKeywords) {
        size_t n = std::strlen(k.text);
        // The longest matching spelling wins whatever the table order, and case counts except
        // where the table lists variants.
        if (n > matchLength && size_t(end - p) >= n && std::memcmp(p, k.text, n) == 0) {
            match = &k;
            matchLength = n;
        }
    }
    if (!match)
        return;
    p += matchLength;
    // False before the first "newmtl" and inside a definition that the mesh does not use;
    // arguments are then still read, but their values are dropped.
    const bool active = currentMaterial != -1;
    float number = 0;
    switch (match->kind) {
    case kMtl_New: {
        // Has to precede the resets, because it still needs the previous definition's record,
        // model and exponent.
        FinishMaterial();
        working.SetDefaults();
        illuminationModel = 0;
        specularExponent = 0;
        SkipBlanks(p, end);
        std::string name = ReadText(p, end) ? Text() : std::string();
        auto found = materialByName.find(name);
        // A library may define more materials than the mesh names; those get -1 and add no record.
        currentMaterial = found == materialByName.end() ? -1 : int32_t(found->second);
        // The filled material keeps its name, so that later definitions of it still find it.
        if (currentMaterial != -1)
            working.name = mesh.materials[uint32_t(currentMaterial)].name;
        return;
    }
    case kMtl_Illum:
        if (ReadInteger(p, end) && active)
            illuminationModel = uint32_t(intValue);
        return;
    case kMtl_Exponent:
        if (ReadNumber(p, end, number) && active)
            specularExponent = number;
        return;
    case kMtl_Ignored:
        ReadNumber(p, end, number);
        return;
    case kMtl_Dissolve:
        if (ReadNumber(p, end, number) && active)
            working.opacity = number;
        return;
    case kMtl_Diffuse:
    case kMtl_Specular:
    case kMtl_Emissive:
    case kMtl_IgnoredColour: {
        // A colour whose first argument is not a number (such as "Ks spectral ...") is ignored.
        if (!ReadColour(p, end) || !active)
            return;
        // Colours are converted before they are stored, so the specular scaling in FinishMaterial
        // works on linear values.
        Vec3 linear = DtGammaToLinear(vector);
        if (match->kind == kMtl_Diffuse)
            working.diffuse = linear;
        else if (match->kind == kMtl_Specular)
            working.specular = linear;
        else if (match->kind == kMtl_Emissive)
            working.emissive = linear;
        return;
    }
    case kMtl_Map0:
    case kMtl_Map1:
    case kMtl_Map2:
    case kMtl_Map4: {
        SkipBlanks(p, end);
        if (!ReadText(p, end) || !active)
            return;
        uint32_t slot = match->kind == kMtl_Map0   ? kMaterialSlot_Ambient
                        : match->kind == kMtl_Map1 ? kMaterialSlot_Diffuse
                        : match->kind == kMtl_Map2 ? kMaterialSlot_Specular
                                                   : kMaterialSlot_Bump;
        // The path is the whole rest of the line as written, blanks included; a later map of the
        // same kind replaces it.
        working.slots[slot].path = String(textBegin, uint32_t(textEnd - textBegin));
        working.slots[slot].flags |= 1;
        return;
    }
    case kMtl_IgnoredText:
        return;
    }
}

void DtMeshObjParser::FinishMaterial() {
    if (currentMaterial == -1 || uint32_t(currentMaterial) >= mesh.materials.Count())
        return;
    float n = specularExponent;
    // Written as a negated test so that a NaN becomes 1 too. With n in 1..4096, log2(n) / 12 stays
    // in 0..1: 64 gives 0.5 and 4096 gives 1.
    if (!(n >= 1.0f))
        n = 1.0f;
    if (n > 4096.0f)
        n = 4096.0f;
    const Vec3 black = {0.0f, 0.0f, 0.0f};
    const uint32_t model = illuminationModel;
    switch (model) {
    // Also the result of a definition without an "illum" line, since "newmtl" sets the model to 0.
    case 0:
        working.shadingMode = 1;
        working.specular = black;
        working.shininess = 0.0f;
        break;
    case 3:
    case 5:
    case 8:
        working.shadingMode = 3;
        working.shininess = std::log2(n) / 12.0f;
        break;
    case 2:
    case 4:
    case 6:
    case 7:
    case 9: {
        working.shadingMode = 3;
        // The specular colour is scaled down less for low exponents: 8 gives 2 / 10 = 0.2, while
        // 100 meets the cap and gives 2 / 60. The cap keeps the factor from falling below that.
        float divisor = n + 2.0f;
        if (divisor > 60.0f)
            divisor = 60.0f;
        working.specular = working.specular * (2.0f / divisor);
        working.shininess = std::log2(n) / 12.0f;
        break;
    }
    default:  // 1 and everything above 9 (a negative model counts as above 9)
        working.shadingMode = 2;
        working.specular = black;
        working.shininess = 0.0f;
        break;
    }
    // Decided here and not at the opacity line, since model, map and directive may come later in
    // the definition. Opacity 0.5 without a diffuse map gives mode 1 for model 4 and mode 2 for
    // model 2.
    if (working.opacity < 1.0f && working.blendingMode == 0 && working.slots[kMaterialSlot_Diffuse].path.IsEmpty())
        working.blendingMode = (model == 4 || model == 6 || model == 7 || model == 9) ? 1 : 2;
    // Replaces the whole record, so a second definition of the same name wins over the first.
    mesh.materials[uint32_t(currentMaterial)] = working;
}
