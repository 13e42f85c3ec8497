// DaeReader: the document pass, the attribute pool, id and sid registration, pending urls, index tuples, marks.
#include "scene/data/collada/DaeReader.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
    if (!memoryRef) {
        SetMessage("cannot read the stream");
        return false;
    }
    MemoryStream* memory = memoryRef.As<MemoryStream>();
    const char* begin = reinterpret_cast<const char*>(memory->Data());
    documentEnd = begin ? begin + memory->Size() : begin;
    lexer = XmlLexer<CharRange>(begin, &documentEnd);
    Advance();
    const XmlLexer<CharRange> restorePoint = lexer;

    while (!lexer.AtEnd() && lexer.kind != kToken_StartTag)
        Advance();
    bool read = !lexer.AtEnd() && MatchElement(*rootRule);
    if (!read)
        lexer = restorePoint;
    bool complete = lexer.AtEnd();
    if (!complete && message.IsEmpty())
        DescribeFailure(begin);
    if (lexer.kind == kToken_LexicalError && !lexer.AtEnd()) {
        message.AppendCString("\nXML lexical error: '");
        message.AppendBytes(lexer.textBegin, uint32_t(lexer.textEnd - lexer.textBegin));
        message.AppendCString("'");
    }
    // The lexer's positions point into the document, which goes with the stream.
    lexer = XmlLexer<CharRange>(nullptr, &documentEnd);
    documentEnd = nullptr;
    return complete;
}

// --- Failure description

namespace {

// Element names in messages are cut to this many bytes.
const uint32_t kNameShown = 48;
// Open elements whose names the second pass keeps; deeper ones are only counted.
const uint32_t kNamesKept = 4096;
// How many open elements an end tag's name is looked for among; one that closes an element
// further out is taken for a stray one, which keeps the pass linear.
const size_t kEndTagReach = 64;

struct ElementName {
    const char* text;
    uint32_t length;
};

bool SameName(const ElementName& a, const ElementName& b) {
    return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

std::string Bracketed(const ElementName& name, const char* open = "<") {
    std::string out = open;
    out.append(name.text, name.length < kNameShown ? name.length : kNameShown);
    if (name.length > kNameShown)
        out += "...";
    return out + ">";
}

// Where a token stands: inside the innermost open element, before the root or after its end.
struct Place {
    uint32_t depth = 0;
    ElementName innermost = {nullptr, 0};  // text null when deeper than the kept names
    bool rootSeen = false;

    std::string Describe(const ElementName& root) const {
        if (depth > 0)
            return innermost.text ? " inside " + Bracketed(innermost) : std::string(" inside an element");
        return rootSeen ? " after the end of " + Bracketed(root) : std::string(" before the root element");
    }
};

}  // namespace

void DaeReader::DescribeFailure(const char* begin) {
    // Where the reading went wrong: where it left the document's structure (an element that
    // failed leaves its end tag to an element around it), else the farthest token it reached.
    const char* stop = firstMismatch ? firstMismatch : farthest;
    std::vector<ElementName> open;
    Place place;
    ElementName root = {"", 0};
    // The token where reading stopped, and the place it stands in.
    bool found = false;
    uint32_t kind = kToken_EndOfInput;
    ElementName text = {"", 0};
    const char* start = nullptr;
    Place at;
    // Where the last lexical error stopped scanning.
    const char* lastError = nullptr;

    XmlLexer<CharRange> scan(begin, &documentEnd);
    for (;;) {
        scan.Next();
        if (!found && stop && scan.tokenStart >= stop) {
            found = true;
            kind = scan.kind;
            text = {scan.textBegin, uint32_t(scan.textEnd - scan.textBegin)};
            start = scan.tokenStart;
            at = place;
        }
        if (scan.kind == kToken_EndOfInput)
            break;
        if (scan.kind == kToken_LexicalError)
            lastError = scan.textBegin;
        if (scan.kind == kToken_StartTag) {
            ElementName name = {scan.textBegin, uint32_t(scan.textEnd - scan.textBegin)};
            if (place.depth == 0 && !place.rootSeen)
                root = name;
            place.rootSeen = true;
            if (open.size() < kNamesKept)
                open.push_back(name);
            ++place.depth;
        } else if (scan.kind == kToken_EndTag && place.depth > 0) {
            // An end tag closes the innermost element of its name and those inside it; one that
            // names no open element closes nothing (an empty-element tag's end closes its own).
            const ElementName name = {scan.textBegin, uint32_t(scan.textEnd - scan.textBegin)};
            if (open.size() != place.depth || name.length == 0) {
                if (open.size() == place.depth)
                    open.pop_back();
                --place.depth;
            } else {
                const size_t nearest = open.size() > kEndTagReach ? open.size() - kEndTagReach : 0;
                for (size_t i = open.size(); i-- > nearest;) {
                    if (SameName(open[i], name)) {
                        open.resize(i);
                        place.depth = uint32_t(i);
                        break;
                    }
                }
            }
        } else {
            continue;
        }
        place.innermost = place.depth > 0 && open.size() == place.depth ? open.back() : ElementName{nullptr, 0};
    }

    // Markup that failed with no '>' left after it was cut off by the end of the input.
    const bool endsInMarkup =
        lastError && std::memchr(lastError, '>', size_t(documentEnd - lastError)) == nullptr;
    std::string reason;
    if (place.depth > 0 || endsInMarkup) {
        // A start tag whose name runs to the end may be a name cut short: the element around it
        // is the one the input ends in.
        if (place.depth > 0 && place.innermost.text && place.innermost.text + place.innermost.length == documentEnd) {
            const bool wasRoot = place.innermost.text == root.text;
            open.pop_back();
            --place.depth;
            place.innermost = place.depth > 0 && open.size() == place.depth ? open.back() : ElementName{nullptr, 0};
            place.rootSeen = !wasRoot;
        }
        reason = "unexpected end of file" + place.Describe(root);
    } else if (start && start == refusedAt) {
        const ElementName named = refusedName < kDaeElementCount
                                      ? ElementName{kDaeElementNames[refusedName], kDaeElementNameLengths[refusedName]}
                                      : at.innermost;
        reason = named.text && (at.depth > 0 || refusedName < kDaeElementCount) ? "cannot read " + Bracketed(named)
                                                                                 : "cannot read the document";
    } else {
        switch (kind) {
        case kToken_LexicalError:
            reason = "malformed XML" + at.Describe(root);
            break;
        case kToken_StartTag:
            if (at.depth == 0 && !at.rootSeen) {
                const ElementName expected = {kDaeElementNames[rootRule->name], kDaeElementNameLengths[rootRule->name]};
                reason = "the root element is " + Bracketed(text) + ", not " + Bracketed(expected);
            } else {
                reason = "unexpected " + Bracketed(text) + at.Describe(root);
            }
            break;
        case kToken_EndTag:
            if (at.depth > 0 && at.innermost.text && text.length == 0)
                reason = "cannot read " + Bracketed(at.innermost);
            else if (at.depth > 0 && at.innermost.text && SameName(text, at.innermost))
                reason = "incomplete " + Bracketed(at.innermost);
            else if (at.depth > 0 && at.innermost.text)
                reason = "unexpected " + Bracketed(text, "</") + " inside " + Bracketed(at.innermost);
            else
                reason = "unexpected end tag" + at.Describe(root);
            break;
        case kToken_StartTagClose:
        case kToken_AttributeName:
            reason = at.innermost.text ? "cannot read " + Bracketed(at.innermost) : "cannot read an element";
            break;
        case kToken_Text:
        case kToken_EntityRef:
            reason = at.depth == 0 && at.rootSeen ? "text" + at.Describe(root) : "unexpected text" + at.Describe(root);
            break;
        default:
            reason = at.rootSeen ? "unexpected end of file" + at.Describe(root) : std::string("no root element");
            break;
        }
    }
    SetMessage(reason.c_str());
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
