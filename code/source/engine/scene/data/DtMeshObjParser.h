// DtMeshObjParser: the recursive-descent parser of OBJ text and MTL libraries over one memory block.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/NumberScan.h"
#include "scene/data/DtMeshObj.h"

// Size cap of the text block an OBJ or MTL file is parsed from (500 MiB).
const uint32_t kObjTextLimit = 0x1F400000;

// The state of one OBJ load: the mesh being filled, the face and triangle counters, the current
// material, group and smoothing group, and the MTL definition being read. Every rule takes the
// cursor and the end of the text and advances the cursor over what it accepted.
class DtMeshObjParser {
public:
    explicit DtMeshObjParser(DtMeshObj& target) : mesh(target) {}

    // Parses the stream's text (at most kObjTextLimit bytes) as OBJ; true when every line parsed.
    // A null stream or one that cannot be sized parses nothing and fails.
    bool ParseText(SharedRef stream);
    // Parses the stream's text as an MTL library into the materials the OBJ text named; true when
    // every line was read. The definition in progress is finished either way.
    bool ParseMtlText(SharedRef stream);
    // Bytes read at a time from a stream that is not held in memory (tests make it small).
    uint32_t pieceSize = 1u << 20;

    // The line the last parse stopped at (1-based; the line after the last one when it completed).
    uint32_t LineNumber() const { return lineNumber; }
    // What the last failed parse found where it stopped; empty after a parse that completed.
    const std::string& Failure() const { return failure; }

    // Fills in what a finished OBJ parse leaves open: triangle list type, primitive count and the
    // texture-coordinate and normal index arrays padded with 0 to three per triangle.
    void FinishMesh();

private:
    typedef const char* Cursor;

    bool ParseStreamInPieces(Stream& stream);
    bool ParseObjLines(Cursor& p, Cursor end);
    bool ParseMtlLines(Cursor& p, Cursor end);
    // Consumes a line end and the NUL bytes after it, counting the line; false at any other byte.
    bool EndLine(Cursor& p, Cursor end);
    // A comment from its "#": directives act on the MTL definition being read when mtl is set.
    void ReadComment(Cursor& p, Cursor end, bool mtl);

    void ParseObjStatement(Cursor& p, Cursor end);
    void ReadFace(Cursor& p, Cursor end);
    // One corner's indices; false at an index of 0, which names nothing: the face stops before
    // that corner and its line fails.
    bool ReadCorner(Cursor& p, Cursor end);
    void AddCorner();
    void AddTriangleAttributes();
    void ParseMtlStatement(Cursor& p, Cursor end);
    // Applies the definition being read to its mesh material by the illumination model.
    void FinishMaterial();

    // Blanks, and a backslash before a line end (a continuation) with the NUL bytes after it.
    static void SkipBlanks(Cursor& p, Cursor end);
    // One or more bytes that are tabs or in 0x20..0x7F, as [textBegin, textEnd).
    bool ReadText(Cursor& p, Cursor end);
    // SkipBlanks, then a number into value.
    bool ReadNumber(Cursor& p, Cursor end, float& value);
    // SkipBlanks, then a decimal integer into intValue.
    bool ReadInteger(Cursor& p, Cursor end);
    // One, two or three numbers as a colour; false when the first is not a number.
    bool ReadColour(Cursor& p, Cursor end);
    std::string Text() const { return std::string(textBegin, textEnd); }

    DtMeshObj& mesh;
    int32_t intValue = 0;
    FloatScan floatValue;
    uint32_t lineNumber = 1;
    std::string failure;
    Vec3 vector = {0, 0, 0};
    Cursor textBegin = nullptr;
    Cursor textEnd = nullptr;
    int32_t cornerIndices[3] = {0, 0, 0};  // position, texture coordinate, normal; 0 = none
    uint32_t cornerCount = 0;
    uint32_t triangleCount = 0;
    uint32_t faceStart = 0;
    int32_t currentMaterial = -1;
    int32_t currentGroup = -1;
    int32_t currentSmoothing = -1;
    uint32_t illuminationModel = 0;
    float specularExponent = 0;
    DtMaterialRecord working;
    std::unordered_map<std::string, uint32_t> materialByName;
    std::unordered_map<std::string, uint32_t> groupByName;
};
