// DaeReader: the document pass, the attribute pool, id and sid registration, pending urls, index tuples, marks.
#include "scene/data/collada/DaeReader.h"

#include <cstring>
#include <utility>

#include "core/MemoryStream.h"
#include "core/Stream.h"

namespace {

// Text of a pool entry, an absent one reading as empty.
const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}

bool BeginsWith(const char* begin, const char* end, const char* prefix) {
    size_t n = std::strlen(prefix);
    return size_t(end - begin) >= n && std::memcmp(begin, prefix, n) == 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

DaeReader::DaeReader(DtScenedata* target, uint32_t importOptions)
    : scene(target), ids(&pool), visualSceneIds(&pool), mark{1.0f, kDaeNoEntry, 2},
      rootRule(&DaeDocumentRule()), lexer(nullptr, &documentEnd) {
    for (int i = 0; i < 8; ++i)
        flags[i] = uint8_t((importOptions >> i) & 1);
}

DaeReader::~DaeReader() {
    // Scopes and pending urls hold records that hold each other; the maps go with their nodes.
    pendingRefs.Clear();
    sidScopes.Clear();
    textureBindings.Clear();
    weightInputs.Clear();
    verticesInputs.Clear();
    primitiveInputs.Clear();
    ids.Clear();
    visualSceneIds.Clear();
}

bool DaeReader::ParseDocument(SharedRef stream) {
    SharedRef memoryRef = ToMemoryStream(std::move(stream), kDaeMaxDocumentBytes);
    if (!memoryRef)
        return false;
    MemoryStream* memory = memoryRef.As<MemoryStream>();
    const char* begin = reinterpret_cast<const char*>(memory->Data());
    documentEnd = begin ? begin + memory->Size() : begin;
    lexer = XmlLexer<CharRange>(begin, &documentEnd);
    lexer.Next();
    const XmlLexer<CharRange> restorePoint = lexer;

    while (!lexer.AtEnd() && lexer.kind != kToken_StartTag)
        lexer.Next();
    bool read = !lexer.AtEnd() && MatchElement(*rootRule);
    if (!read)
        lexer = restorePoint;
    if (lexer.kind == kToken_LexicalError && !lexer.AtEnd()) {
        message.AppendCString("\nXML lexical error: '");
        message.AppendBytes(lexer.textBegin, uint32_t(lexer.textEnd - lexer.textBegin));
        message.AppendCString("'");
    }
    bool complete = lexer.AtEnd();
    // The lexer's positions point into the document, which goes with the stream.
    lexer = XmlLexer<CharRange>(nullptr, &documentEnd);
    documentEnd = nullptr;
    return complete;
}

// --- Attributes

uint32_t DaeReader::FindAttribute(uint32_t start, uint32_t count, const char* name) const {
    for (uint32_t j = 0; j + 1 < count; j += 2)
        if (std::strcmp(TextOrEmpty(pool.Text(start + j)), name) == 0)
            return start + j + 1;
    return kDaeNoEntry;
}

const char* DaeReader::GetAttribute(const char* name) const {
    return pool.Text(GetAttributeEntry(name));
}

uint32_t DaeReader::GetAttributeEntry(const char* name) const {
    uint32_t entries = pool.EntryCount();
    return attributeBase < entries ? FindAttribute(attributeBase, entries - attributeBase, name) : kDaeNoEntry;
}

const char* DaeReader::GetRecordAttribute(const DOM::ElementRecord& record, const char* name) const {
    return pool.Text(GetRecordAttributeEntry(record, name));
}

uint32_t DaeReader::GetRecordAttributeEntry(const DOM::ElementRecord& record, const char* name) const {
    uint32_t entries = pool.EntryCount();
    if (record.attributeStart >= entries)
        return kDaeNoEntry;
    uint32_t count = record.attributeCount < entries - record.attributeStart ? record.attributeCount
                                                                              : entries - record.attributeStart;
    return FindAttribute(record.attributeStart, count, name);
}

void DaeReader::AppendAttributeText(const char* begin, const char* end) {
    pool.AppendBytes(begin, uint32_t(end - begin));
}

void DaeReader::AppendEntityChar(const char* begin, const char* end) {
    if (begin == end)
        return;
    if (*begin == '#') {
        // Unsigned accumulation up to the first character that is not a digit: the byte is the
        // value modulo 256 however long the digits run.
        uint32_t value = 0;
        const char* p = begin + 1;
        if (p != end && *p == 'x') {
            for (++p; p != end && HexValue(*p) >= 0; ++p)
                value = value * 16u + uint32_t(HexValue(*p));
        } else {
            for (; p != end && *p >= '0' && *p <= '9'; ++p)
                value = value * 10u + uint32_t(*p - '0');
        }
        pool.AppendByte(uint8_t(value));
        return;
    }
    static const struct {
        const char* name;
        char byte;
    } kReferences[] = {{"amp", '&'}, {"apos", '\''}, {"gt", '>'}, {"lt", '<'}, {"quot", '"'}};
    for (const auto& reference : kReferences) {
        if (BeginsWith(begin, end, reference.name)) {
            pool.AppendByte(uint8_t(reference.byte));
            return;
        }
    }
}

uint32_t DaeReader::CloseString() {
    pool.AppendByte(0);
    return pool.CloseEntry();
}

// --- Ids and sids

bool DaeReader::RegisterId(DOM::ObjectRecord& record, uint32_t entry, DaeIdMap& map) {
    if (entry == kDaeNoEntry)
        entry = GetRecordAttributeEntry(record, "id");
    if (entry == kDaeNoEntry) {
        SetMessage("Element without id.");
        return false;
    }
    const char* text = TextOrEmpty(pool.Text(entry));
    uint32_t hash = StringView(text).Hash();
    if (FindIdRecord(map, hash, text)) {
        SetMessage("Element with duplicate id.");
        return false;
    }
    record.idEntry = entry;
    DaeIdMap::Node* node = map.NewNode(hash);
    node->key = PooledName{entry};
    node->value = SharedRef(&record);
    if (sidScopes.IsEmpty())
        sidScopes.Append(SharedRef(&record));
    return true;
}

void DaeReader::RegisterSid(DOM::ObjectRecord& record, uint32_t entry) {
    if (entry == kDaeNoEntry)
        entry = GetRecordAttributeEntry(record, "sid");
    if (sidScopes.IsEmpty())
        return;
    DOM::ObjectRecord* scope = sidScopes.Last().As<DOM::ObjectRecord>();
    if (scope == &record)  // a scope never holds itself
        return;
    record.sidEntry = entry;
    record.nextSibling = scope->firstChild;
    scope->firstChild = SharedRef(&record);
    sidScopes.Append(SharedRef(&record));
}

DaeIdMap::Node* DaeReader::FindIdRecord(const DaeIdMap& map, uint32_t hash, const char* text) const {
    return map.FindNode(hash, TextOrEmpty(text));
}

DOM::ObjectRecord* DaeReader::FindUrlRecord(const char* url) const {
    if (!url || url[0] != '#')
        return nullptr;
    const char* id = url + 1;
    DaeIdMap::Node* node = FindIdRecord(ids, StringView(id).Hash(), id);
    return node ? node->value.As<DOM::ObjectRecord>() : nullptr;
}

DOM::ObjectRecord* DaeReader::FindSidRecord(uint32_t kind, const char* text) const {
    if (!text || sidScopes.IsEmpty())
        return nullptr;
    const DOM::ObjectRecord* scope = sidScopes[0].As<DOM::ObjectRecord>();
    for (DOM::ObjectRecord* r = scope->firstChild.As<DOM::ObjectRecord>(); r;
         r = r->nextSibling.As<DOM::ObjectRecord>()) {
        if (r->sidEntry == kDaeNoEntry)
            continue;
        if (std::strcmp(TextOrEmpty(pool.Text(r->sidEntry)), text) == 0)
            return kind == kDaeNoEntry || kind == r->kind ? r : nullptr;
    }
    return nullptr;
}

void DaeReader::PopSidScope() {
    if (!sidScopes.IsEmpty())
        sidScopes.RemoveLast();
}

void DaeReader::ResolvePendingUrls() {
    uint32_t bound = pendingRefs.Count();
    for (uint32_t i = 0; i < bound && i < pendingRefs.Count();) {
        DOM::ObjectRecord* target = FindUrlRecord(EntryText(pendingRefs[i].urlEntry));
        SharedRef waiting = pendingRefs[i].record;
        if (target && waiting && waiting.As<DOM::ObjectRecord>()->Resolve(*this, *scene, *target)) {
            pendingRefs.Erase(i, 1);
            --bound;
            continue;
        }
        ++i;
    }
}

// --- Index tuples

void DaeReader::DistributeIndexTuple(const uint32_t* tuple) {
    for (const DaeInput& input : primitiveInputs) {
        uint32_t v = tuple[input.offset];
        if (input.indices) {
            if (input.indices->Count() < cornerCount)
                input.indices->AppendRepeated(cornerCount - input.indices->Count(), 0u);
            input.indices->Append(v);
            continue;
        }
        for (const DaeInput& vertexInput : verticesInputs) {
            if (!vertexInput.indices)
                continue;
            if (vertexInput.indices->Count() < cornerCount)
                vertexInput.indices->AppendRepeated(cornerCount - vertexInput.indices->Count(), 0u);
            vertexInput.indices->Append(v);
        }
    }
    ++cornerCount;
}

// --- Asset scope

void DaeReader::PopMark() {
    if (marks.IsEmpty())
        return;
    mark = marks.Last();
    marks.RemoveLast();
}
