// DaeReader: the parse state of one COLLADA load: document, attribute pool, ids, sids, marks, grammar.
#pragma once
#include <cstdint>
#include <string>

#include "core/Array.h"
#include "core/BlobPool.h"
#include "core/HashMap.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/collada/DaeRecords.h"
#include "scene/data/collada/DaeRule.h"
#include "scene/data/collada/XmlLexer.h"

// Documents are read into memory up to this size; a longer stream is cut there.
const uint32_t kDaeMaxDocumentBytes = 524288000;
// Elements read by rules nest at most this deep (node trees of 1000 levels and what surrounds
// them fit); deeper documents fail instead of exhausting the loading thread's stack.
const uint32_t kDaeMaxElementDepth = 1100;
// Nodes nest at most this deep.
const uint32_t kDaeMaxNodeDepth = 1000;

// The asset scope: unit and up axis in force for an element's content.
struct DaeElementMark {
    float meter;
    uint32_t nameEntry;  // "name" of the unit, -1 for none
    uint32_t upAxis;     // 1 X, 2 Y, 3 Z
};

// An input binding: semantic, index offset in each tuple, the array receiving its indices (null
// for an input that fans out to the vertices inputs) and the source it reads.
struct DaeInput {
    uint32_t semantic;
    uint32_t offset;
    Array<uint32_t>* indices;
    SharedRef source;
};

// A url waiting for its target's id.
struct DaePendingRef {
    uint32_t urlEntry;
    SharedRef record;
};

// A texture reference waiting for the document's end: the image id entry (-1 when none was
// found), the effect whose material receives the path, and the material's slot.
struct DaeTextureBinding {
    uint32_t imageEntry;
    SharedRef effect;
    uint32_t slot;
};

// Id maps: id texts (pool entries) to records.
typedef HashMap<PooledName, SharedRef> DaeIdMap;

// One reader serves one load, on the loading thread's stack. Every rule and action answers a
// bool; problems set the single message text, so the last one wins.
class DaeReader {
public:
    // Empty state over the scene (not owned); the option flags come from the scene's word.
    DaeReader(DtScenedata* scene, uint32_t importOptions);
    ~DaeReader();
    DaeReader(const DaeReader&) = delete;
    DaeReader& operator=(const DaeReader&) = delete;

    // Reads the stream into memory (at most kDaeMaxDocumentBytes), finds the root, runs the root
    // rule and requires the end of input after it. True when the document was read completely.
    // A failure that left the message empty gets one saying what was wrong where reading stopped.
    bool ParseDocument(SharedRef stream);

    // --- Messages and attributes
    // Replaces the message.
    void SetMessage(const char* text) { message.AssignCString(text); }
    // The value text of the current element's attribute, or null.
    const char* GetAttribute(const char* name) const;
    // The value entry of the current element's attribute, or -1.
    uint32_t GetAttributeEntry(const char* name) const;
    // The same over a record's stored attribute range.
    const char* GetRecordAttribute(const DOM::ElementRecord& record, const char* name) const;
    uint32_t GetRecordAttributeEntry(const DOM::ElementRecord& record, const char* name) const;
    // The text of a pool entry; null out of range or for an empty entry.
    const char* EntryText(uint32_t entry) const { return pool.Text(entry); }
    // Appends a text or name token's bytes to the entry being built.
    void AppendAttributeText(const char* begin, const char* end);
    // Appends the one byte an entity reference stands for; nothing for unknown or empty ones.
    void AppendEntityChar(const char* begin, const char* end);
    // Appends a NUL and closes the entry.
    uint32_t CloseString();

    // --- Ids and sids
    // Registers the record under its id (entry -1: the record's "id" attribute) in the map;
    // false with a message when it has none or the id is taken (the first holder keeps it).
    bool RegisterId(DOM::ObjectRecord& record, uint32_t entry, DaeIdMap& map);
    // Links the record into the innermost sid scope and makes it the innermost scope; nothing
    // when no scope is open.
    void RegisterSid(DOM::ObjectRecord& record, uint32_t entry);
    // The map node of the id text with the given hash, or null.
    DaeIdMap::Node* FindIdRecord(const DaeIdMap& map, uint32_t hash, const char* text) const;
    // The record of a "#id" url in the element id map, or null (external urls never resolve).
    DOM::ObjectRecord* FindUrlRecord(const char* url) const;
    // The first record with this sid in the outermost scope, when its kind is kind (or kind is
    // -1); null otherwise.
    DOM::ObjectRecord* FindSidRecord(uint32_t kind, const char* text) const;
    // Drops the innermost sid scope.
    void PopSidScope();
    // Resolves the pending urls whose targets are registered by now; the rest stay.
    void ResolvePendingUrls();

    // --- Index tuples
    // Appends tuple[offset] of every primitive input to its index array (fanning out through the
    // vertices inputs), zero-filling arrays that started late; one more corner.
    void DistributeIndexTuple(const uint32_t* tuple);

    // --- Asset scope
    void PushMark() { marks.Append(mark); }
    // The top of the stack becomes the current mark; nothing on an empty stack.
    void PopMark();

    // --- Actions of the document rows
    // unit: the mark's name entry from "name" (-1 when absent); "meter", when present, its meter.
    static bool OnUnit(DaeReader& reader);
    // up_axis: 'X', 'Y' or 'Z' first sets the mark's up axis; anything else fails with a message.
    static bool OnUpAxis(DaeReader& reader, const char* begin, const char* end);

    // --- Sources, arrays and accessors
    static bool OnFloatArray(DaeReader& reader, const char* begin, const char* end);
    static bool OnIntArray(DaeReader& reader, const char* begin, const char* end);
    static bool OnIdrefArray(DaeReader& reader, const char* begin, const char* end);
    static bool OnNameArray(DaeReader& reader, const char* begin, const char* end);
    static bool OnSidrefArray(DaeReader& reader, const char* begin, const char* end);
    static bool OnTokenArray(DaeReader& reader, const char* begin, const char* end);
    // A new source record registered by its id becomes the current source.
    static bool OnSourceStart(DaeReader& reader);
    // The current source goes to the front of the current geometry's source list.
    static bool LinkSourceToGeometry(DaeReader& reader);
    // A new accessor becomes the current source's; the param bit restarts at 1.
    static bool OnAccessorStart(DaeReader& reader);
    // Sets the accessor's mask bits for one param and moves the bit on.
    static bool OnParam(DaeReader& reader);
    // Up to n tokens of the text into the pool, their entries into out; true when n were read.
    bool ScanTokenArray(uint32_t* out, uint32_t n, const char*& cursor, const char* end);

    // --- Inputs and source reading
    // The semantic code of a "semantic" text; 0 for unknown or absent.
    static uint32_t SemanticCode(const char* text);
    bool HandleSourceReference(uint32_t semantic, const char* text);
    bool HandleSourceReferenceIndexed(uint32_t semantic, const char* text, uint32_t offset, Array<DaeInput>& list);
    bool ReadSourceBySemantic(uint32_t semantic, DOM::SourceRecord& source);
    // The source record a "#id" text names, or null.
    DOM::SourceRecord* FindSource(const char* text) const;
    bool ReadAccessorFloats(Array<float>& out, DOM::SourceRecord& source, bool append);
    bool ReadAccessorVec2(Array<Vec2>& out, DOM::SourceRecord& source, bool append);
    bool ReadAccessorVec3(Array<Vec3>& out, DOM::SourceRecord& source, bool append);
    bool ReadAccessorVec4(Array<Vec4>& out, DOM::SourceRecord& source, bool append);
    bool ReadAccessorMat4(Array<Mat4>& out, DOM::SourceRecord& source, bool append);
    bool ReadAccessorNames(BlobPool& out, DOM::SourceRecord& source);

    // --- Geometry
    static bool OnGeometryStart(DaeReader& reader);
    static bool OnMeshStart(DaeReader& reader);
    static bool OnMeshEnd(DaeReader& reader);
    static bool OnVerticesStart(DaeReader& reader);
    static bool OnVerticesInput(DaeReader& reader);
    static bool OnPrimitiveStart(DaeReader& reader);
    static bool OnPrimitiveInput(DaeReader& reader);
    static bool OnPrimitiveEnd(DaeReader& reader);
    static bool OnLinesIndices(DaeReader& reader, const char* begin, const char* end);
    static bool OnTrianglesIndices(DaeReader& reader, const char* begin, const char* end);
    static bool OnPolygonIndices(DaeReader& reader, const char* begin, const char* end);
    static bool OnPolylistIndices(DaeReader& reader, const char* begin, const char* end);
    static bool OnVcount(DaeReader& reader, const char* begin, const char* end);
    // The index of the current mesh's material of that name ("(dummy)" for none), added when new.
    uint32_t FindOrAddMeshMaterial(const char* name);
    bool ParseIndexTuples(uint64_t count, uint32_t n, const char*& cursor, const char* end);
    // One polygon of up to count corners (or all the text holds) as a fan; the corners read.
    bool ParsePolygonIndices(uint64_t count, uint32_t n, const char*& cursor, const char* end, uint64_t& corners);

    // --- Nodes, visual scenes, document end
    static bool OnNodeStart(DaeReader& reader);
    static bool OnNodeEnd(DaeReader& reader);
    static bool OnNodeTransformsEnd(DaeReader& reader);
    static bool OnNodeInstancesEnd(DaeReader& reader);
    static bool OnLookat(DaeReader& reader, const char* begin, const char* end);
    static bool OnMatrix(DaeReader& reader, const char* begin, const char* end);
    static bool OnRotate(DaeReader& reader, const char* begin, const char* end);
    static bool OnScale(DaeReader& reader, const char* begin, const char* end);
    static bool OnSkew(DaeReader& reader, const char* begin, const char* end);
    static bool OnTranslate(DaeReader& reader, const char* begin, const char* end);
    static bool OnInstanceGeometry(DaeReader& reader);
    static bool OnInstanceController(DaeReader& reader);
    static bool OnInstanceNode(DaeReader& reader);
    static bool OnInstanceEnd(DaeReader& reader);
    static bool OnSubsceneStart(DaeReader& reader);
    static bool OnSubsceneEnd(DaeReader& reader);
    static bool OnVisualSceneStart(DaeReader& reader);
    static bool OnInstanceVisualScene(DaeReader& reader);
    static bool OnDocumentEnd(DaeReader& reader);

    // --- Effects, images and materials
    static bool OnEffectStart(DaeReader& reader);
    static bool OnEffectEnd(DaeReader& reader);
    // The shading elements: mode word and the four colours cleared.
    static bool OnConstantStart(DaeReader& reader);
    static bool OnLambertStart(DaeReader& reader);
    static bool OnPhongStart(DaeReader& reader);
    static bool OnBlinnStart(DaeReader& reader);
    // transparent: bit 30, and bit 31 for an "opaque" other than "A_ONE".
    static bool OnTransparentStart(DaeReader& reader);
    static bool OnAmbientColor(DaeReader& reader, const char* begin, const char* end);
    static bool OnDiffuseColor(DaeReader& reader, const char* begin, const char* end);
    static bool OnSpecularColor(DaeReader& reader, const char* begin, const char* end);
    static bool OnEmissionColor(DaeReader& reader, const char* begin, const char* end);
    static bool OnTransparentColor(DaeReader& reader, const char* begin, const char* end);
    static bool OnShininess(DaeReader& reader, const char* begin, const char* end);
    static bool OnTransparency(DaeReader& reader, const char* begin, const char* end);
    static bool OnAmbientTexture(DaeReader& reader);
    static bool OnDiffuseTexture(DaeReader& reader);
    static bool OnSpecularTexture(DaeReader& reader);
    static bool OnEmissionTexture(DaeReader& reader);
    // newparam: requires "sid" ("Scoped id required.").
    static bool OnNewparamStart(DaeReader& reader);
    // surface / sampler2D: a new param record registered by sid under the newparam's sid.
    static bool OnSurfaceStart(DaeReader& reader);
    static bool OnSampler2DStart(DaeReader& reader);
    // The innermost sid scope goes, when there is one.
    static bool OnSidScopeEnd(DaeReader& reader);
    static bool OnSurfaceInitFrom(DaeReader& reader, const char* begin, const char* end);
    static bool OnSampler2DSource(DaeReader& reader, const char* begin, const char* end);
    static bool OnInstanceImage(DaeReader& reader);
    static bool OnImageStart(DaeReader& reader);
    static bool OnImageInitFrom(DaeReader& reader, const char* begin, const char* end);
    // material: requires "id" ("Anonymous material.").
    static bool OnMaterialStart(DaeReader& reader);
    // instance_effect: requires "url" ("Url required."); the material record is registered.
    static bool OnInstanceEffect(DaeReader& reader);
    static bool OnInstanceMaterial(DaeReader& reader);
    // The texture paths of the pending bindings go to their materials' slots.
    void AttachTexturePaths();

    // --- Controllers
    // controller: requires "id" ("Anonymous controller.").
    static bool OnControllerStart(DaeReader& reader);
    static bool OnSkinStart(DaeReader& reader);
    static bool OnSkinEnd(DaeReader& reader);
    static bool OnBindShapeMatrix(DaeReader& reader, const char* begin, const char* end);
    static bool OnJointsInput(DaeReader& reader);
    // vertex_weights: count, inputs per influence 0, the weight inputs emptied.
    static bool OnVertexWeightsStart(DaeReader& reader);
    static bool OnWeightsInput(DaeReader& reader);
    static bool OnWeightIndices(DaeReader& reader, const char* begin, const char* end);
    static bool OnMorphStart(DaeReader& reader);
    static bool OnMorphEnd(DaeReader& reader);
    static bool OnTargetsInput(DaeReader& reader);
    // The current source joins the current skin's or morph's source list.
    static bool LinkSourceToController(DaeReader& reader);
    // Completes the skin of a skin record with a pending url's target; see DOM::SkinRecord.
    bool ResolveSkinSource(DOM::OwnerRecord& skin, DtScenedata& scene, DOM::ObjectRecord& target);

    // --- Animations
    static bool OnAnimationStart(DaeReader& reader);
    static bool OnAnimationEnd(DaeReader& reader);
    static bool OnSamplerStart(DaeReader& reader);
    static bool OnSamplerInput(DaeReader& reader);
    static bool OnChannel(DaeReader& reader);

    // --- Grammar
    // The name test: true and advanced when the current token is a start tag of that name.
    bool MatchStartTag(uint16_t name);
    // Reads the attribute tokens of the current start tag into the pool; always true.
    bool ReadAttributes();
    // One text run or entity reference of an attribute value appended; true when consumed.
    bool ReadAttributeValueRun();
    // Consumes the attribute tokens, storing nothing; always true.
    bool SkipAttributes();
    // Consumes a ">"; always true.
    bool SkipOptionalTagClose();
    // Consumes an element end; true when there was one.
    bool MatchEndTag();
    // Consumes one text run or entity reference; true when consumed.
    bool SkipTextRun();
    // Consumes every text run and reference that follows; true when at least one.
    bool SkipTextRuns();
    // Skips to the element end of the enclosing element (left for the caller); always true.
    // A loop with a depth counter, whatever the nesting.
    bool SkipContent();
    // After ">": SkipContent; true when ">" was present.
    bool SkipOptionalContent();
    // After a matched name: attributes, content and the element end skipped; true when the end
    // was found.
    bool SkipElementRest();
    // ">", then the first text run given to the action, then the other runs skipped.
    bool ReadTextContent(DaeTextAction action);
    // The element rule of one row; true when it matched.
    bool MatchElement(const DaeRule& rule);

    // True when the token stream can yield nothing more (or reading was stopped).
    bool Exhausted() const { return halted || lexer.AtEnd(); }
    // The current token's kind, or kToken_EndOfInput once exhausted.
    uint32_t TokenKind() const { return Exhausted() ? uint32_t(kToken_EndOfInput) : lexer.kind; }

    // --- State
    uint8_t flags[8];
    DtScenedata* scene;
    String message;
    BlobPool pool;
    DaeIdMap ids;
    DaeIdMap visualSceneIds;
    uint32_t elementLine = 0;
    Array<DaeElementMark> marks;
    DaeElementMark mark;
    uint32_t attributeBase = 0;

    // Geometry inputs (read by DistributeIndexTuple).
    Array<DaeInput> verticesInputs;
    Array<DaeInput> primitiveInputs;
    uint32_t cornerCount = 0;

    // Source state.
    SharedRef currentSource;            // DOM::SourceRecord
    uint32_t paramBit = 1;              // 0 once 32 params were decided

    // Geometry state.
    uint32_t verticesIdEntry = kDaeNoEntry;
    uint32_t inputsPerCorner = 0;
    uint32_t primitiveCountAttribute = 0;
    Array<uint32_t> vcount;
    uint32_t materialIndex = 0;
    SharedRef currentMesh;              // DtMeshdata
    SharedRef currentGeometry;          // DOM::OwnerRecord
    uint32_t geometryIdEntry = kDaeNoEntry;

    // Node state.
    SharedRef currentNode;              // DOM::NodeRecord
    Array<SharedRef> nodeStack;
    DtSceneSubscene subscene = {kDaeNoEntry, 0, 0, 0};
    uint32_t instanceBindingStart = 0;  // the current instance's first material binding

    // Effect state.
    DtMaterialRecord effectMaterial;    // shadingMode carries bit 31 for phong while the effect is read
    SharedRef currentEffect;            // DOM::ObjectRecord, kind 6
    SharedRef currentImage;             // DOM::ObjectRecord, kind 9
    uint32_t materialIdEntry = kDaeNoEntry;
    uint32_t newparamSidEntry = kDaeNoEntry;
    Array<DaeTextureBinding> textureBindings;

    // Controller state.
    uint32_t controllerIdEntry = kDaeNoEntry;
    SharedRef currentSkin;              // DtSkinController
    SharedRef currentSkinRecord;        // DOM::SkinRecord
    SharedRef currentMorph;             // DtMorphController
    SharedRef currentMorphRecord;       // DOM::OwnerRecord, kind 10 value 2
    Array<DaeInput> weightInputs;
    uint32_t inputsPerInfluence = 0;
    uint32_t jointSourceEntry = kDaeNoEntry;

    // Animation state: the stack is not empty inside an animation (the param rule reads it).
    SharedRef currentAnimation;         // DOM::ObjectRecord, kind 11
    Array<SharedRef> animationStack;
    SharedRef currentSampler;           // DOM::ObjectRecord, kind 12

    Array<SharedRef> sidScopes;         // DOM::ObjectRecord, innermost last
    Array<DaePendingRef> pendingRefs;

    // The rule of the root element ("COLLADA"); the document table unless a caller supplies one.
    const DaeRule* rootRule;
    // The current token; valid from the first Next of ParseDocument on.
    XmlLexer<CharRange> lexer;

private:
    bool ReadElement(const DaeRule& rule);
    bool MatchElementRestoring(const DaeRule& rule);
    bool StopTooDeep();
    void OpenScope();
    void CloseScope(bool extras);
    bool MatchSequence(const DaeTerm* term, size_t n);
    bool MatchTerm(const DaeTerm& term);
    bool MatchItem(const DaeTerm& term);
    bool MatchContent(const DaeRule& rule);
    bool RunSteps(const std::vector<DaeStep>& steps, uint16_t name);
    uint32_t FindAttribute(uint32_t start, uint32_t count, const char* name) const;
    // The next token, remembering the farthest one the reading reached.
    void Advance() {
        lexer.Next();
        if (!farthest || lexer.tokenStart > farthest)
            farthest = lexer.tokenStart;
    }
    // The element end of a rule's element, noting the first end tag that names another element.
    bool MatchElementEnd(uint16_t name);
    // Remembers that a required action or a text refused at the current token, for the element
    // of that name (kDaeElementCount: the element the token stands in); always false.
    bool NoteRefusal(uint16_t name);
    // Sets the message for a failed read that left it empty: a second pass over the document
    // finds which elements were open where reading stopped and whether the input ends early.
    void DescribeFailure(const char* begin);

    const char* documentEnd = nullptr;  // the lexer's end reference points here
    uint32_t depth = 0;                 // elements read by rules, nested
    bool halted = false;                // set when the depth bound stops the reading
    const char* farthest = nullptr;     // start of the farthest token reached
    const char* refusedAt = nullptr;    // start of the farthest token an action refused
    const char* firstMismatch = nullptr;  // start of the first end tag taken for another element
    uint16_t refusedName = kDaeElementCount;
};

// A texture path as a model names it, made safe to join to the model's folder ("file://" dropped,
// drive forms, absolute paths and paths climbing above the folder reduced to their file name,
// percent escapes decoded up to one that gives byte 0).
std::string DaeTexturePath(const char* text);
// A digit of an index list: '0' to '9', and 'a' and 'A' as 10; -1 for anything else.
inline int DaeIndexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return c == 'a' || c == 'A' ? 10 : -1;
}

// An index of a p or v list: whitespace, one optional '+', digits with 'a' and 'A' as 10.
// 1: a number; 0: the text ended; -1: something that is not a number (cursor unmoved).
inline int DaeScanIndex(uint32_t& value, const char*& cursor, const char* end) {
    while (cursor != end && *cursor == ' ')  // the usual separator, before the general rule
        ++cursor;
    uint32_t line = 0;
    if (cursor != end && (*cursor == '\n' || *cursor == '\r' || *cursor == '\t'))
        MatchWhitespaceRange(line, cursor, end);
    if (cursor == end)
        return 0;
    const char* start = cursor;
    if (*cursor == '+')
        ++cursor;
    if (cursor == end || DaeIndexDigit(*cursor) < 0) {
        cursor = start;
        return -1;
    }
    uint32_t v = 0;
    for (; cursor != end; ++cursor) {
        const uint32_t d = uint32_t(*cursor - '0');
        if (d < 10)
            v = v * 10u + d;
        else if ((*cursor | 0x20) == 'a')
            v = v * 10u + 10u;
        else
            break;
    }
    value = v;
    return 1;
}

// One float of a number list after whitespace; false at the end or at something else.
bool ScanOneFloat(float& out, const char*& cursor, const char* end);
// Up to n floats of a number list (whitespace between them); true when n were read.
bool ScanFloatList(float* out, uint32_t n, const char*& cursor, const char* end);
// Up to n integers; true when n were read.
bool ScanIntList(int32_t* out, uint32_t n, const char*& cursor, const char* end);

// The rows of the document: the root rule and the asset rule tried by every scoped content.
const DaeRule& DaeDocumentRule();
const DaeRule& DaeAssetRule();
