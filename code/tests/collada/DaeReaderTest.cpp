// DaeReader: the document pass, attribute pool and references, ids, sids, pending urls, index tuples and marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/collada/DaeReader.h"

using colladatest::StreamOf;

namespace {

// Root row with an empty body: the document is read when it is a bare COLLADA element.
struct BareRows {
    DaeRule root;
    BareRows() {
        root.name = kDae_COLLADA;
        root.form = kDaeContent_Scoped;
    }
};

struct ParseResult {
    bool read;
    std::string message;
    uint32_t line;
};

// Without a rule of its own a test gets the bare root, which is static and so outlives each reader
// that points to it. The scene and the reader are local; the result holds copies and stays valid
// after they are gone.
ParseResult Parse(const std::string& document, const DaeRule* root = nullptr) {
    static BareRows rows;
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    reader.rootRule = root ? root : &rows.root;
    bool read = reader.ParseDocument(StreamOf(document));
    return {read, reader.message.CStr(), reader.elementLine};
}

// A document with no content at all, or with blanks, comments and processing instructions alone,
// reads as success, while plain text or a foreign element does not. When the lexer fails outside
// the root, its message is added on a second line; inside the root the reader reports malformed
// XML instead.
TEST(DaeReaderTest, DocumentPass) {
    struct Row {
        const char* name;
        std::string document;
        bool read;
        const char* message;
    } rows[] = {
        {"bare root", "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\"></COLLADA>", true, ""},
        {"empty document", "", true, ""},
        {"only comments and blanks", " <!-- a -->\n<?pi x?> ", true, ""},
        {"first start tag is another element", "<a/><COLLADA></COLLADA>", false, "the root element is <a>, not <COLLADA>"},
        {"root name with more characters", "<COLLADAX></COLLADAX>", false,
         "the root element is <COLLADAX>, not <COLLADA>"},
        {"root as an empty-element tag", "<COLLADA/>", false, "cannot read <COLLADA>"},
        {"text after the root's end", "<COLLADA></COLLADA>x", false, "text after the end of <COLLADA>"},
        {"comment after the root's end", "<COLLADA></COLLADA><!-- x -->", true, ""},
        {"second root element", "<COLLADA></COLLADA><COLLADA></COLLADA>", false,
         "unexpected <COLLADA> after the end of <COLLADA>"},
        {"lexical error inside the document", "<COLLADA><1/></COLLADA>", false, "malformed XML inside <COLLADA>"},
        {"error as the very first token", "</x>", false, "no root element\nXML lexical error: ''"},
        {"error right after the root's end", "<COLLADA></COLLADA><", false,
         "unexpected end of file after the end of <COLLADA>\nXML lexical error: ''"},
        {"declaration values and DOCTYPE before the root",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE COLLADA><COLLADA></COLLADA>", true, ""},
        {"no element at all", "just text", false, "no root element"},
    };
    for (const Row& row : rows) {
        ParseResult r = Parse(row.document);
        EXPECT_EQ(r.read, row.read) << row.name;
        EXPECT_EQ(r.message, row.message) << row.name;
    }
    EXPECT_EQ(Parse("\n\n<COLLADA></COLLADA>").line, 3u) << "the root's line";
}

// n nines accumulated in 32 bits: the low byte equals the true value's low byte.
uint8_t WrappedNines(int n) {
    // Arithmetic modulo 2^32 keeps the low byte right because 256 divides 2^32. Three nines make
    // 999 = 0x3E7, whose low byte is 0xE7; with 23 nines the number wraps many times, and the byte
    // is still the true one.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10u + 9u;
    return uint8_t(v);
}

// A numeric reference is cut to its low byte: 321 is 256 + 65 and gives 'A', and so does 0x141.
// Digits are read up to the first character that is not one, so "#12ab" is 12, the byte 0x0C. With
// no digits the value is 0 and a zero byte is added, while an unknown name adds nothing.
TEST(DaeReaderTest, EntityReferencesAppendOneByte) {
    struct Row {
        const char* reference;
        std::string bytes;  // without the closing NUL
    } rows[] = {
        {"amp", "&"}, {"apos", "'"}, {"gt", ">"}, {"lt", "<"}, {"quot", "\""},
        {"ampere", "&"},  // recognised by its first characters
        {"#65", "A"}, {"#x41", "A"}, {"#x141", "A"}, {"#321", "A"}, {"#xff", "\xFF"},
        {"#99999999999999999999999", std::string(1, char(WrappedNines(23)))},
        {"#12ab", std::string(1, '\x0C')}, {"#", std::string(1, '\0')}, {"#x", std::string(1, '\0')},
        {"#X41", std::string(1, '\0')},  // only a lower-case x marks hexadecimal digits
        {"unknown", ""}, {"", ""},
    };
    for (const Row& row : rows) {
        DtScenedata scene;
        DaeReader reader(&scene, 0);
        const char* text = row.reference;
        reader.AppendEntityChar(text, text + std::strlen(text));
        uint32_t entry = reader.CloseString();
        // The stored length counts the closing NUL, hence the minus 1. The bytes are taken by
        // length because some rows expect a zero byte in the value, at which a plain C string
        // would stop.
        std::string stored(reinterpret_cast<const char*>(reader.pool.Bytes().Data() + reader.pool.EntryStart(entry)),
                           reader.pool.EntryLength(entry) - 1);
        EXPECT_EQ(stored, row.bytes) << row.reference;
    }
}

// Attribute values as the document stores them, captured by a start action.
std::vector<std::string> gValues;

// A missing attribute gets a marker of its own, so the log can tell it from an attribute whose
// value is empty.
bool CaptureValue(DaeReader& reader) {
    const char* v = reader.GetAttribute("v");
    gValues.push_back(v ? v : "(absent)");
    return true;
}

// A known reference joins the characters around it into one value. The unknown "&nope;" adds
// nothing and leaves the attribute present but empty, which differs from the fifth element, where
// v does not exist.
TEST(DaeReaderTest, AttributeValuesDecodeReferences) {
    DaeRule item;
    item.name = kDae_p;
    item.start = {{&CaptureValue, false}};
    DaeRule root;
    root.name = kDae_COLLADA;
    root.form = kDaeContent_Scoped;
    root.body = {dae::Any(dae::One(item))};
    gValues.clear();
    ParseResult r = Parse("<COLLADA><p v=\"a&amp;b\"/><p v='&#65;'/><p v=\"&nope;\"/><p v=\"\"/><p w=\"1\"/>"
                          "<p w=\"1\" v=\"x&lt;&gt;&quot;&apos;y\"/></COLLADA>",
                          &root);
    EXPECT_TRUE(r.read);
    EXPECT_EQ(gValues, (std::vector<std::string>{"a&b", "A", "", "", "(absent)", "x<>\"'y"}));
}

// Attributes lie in the pool as name and value in turn, and a lookup walks them in pairs from the
// base. The base is 2 here, so "id" is entry 2 and its value "g1" is entry 3; the second "id" is
// at 6. The search runs to the end of the pool, which is why entries added later are found.
TEST(DaeReaderTest, AttributeLookupOverTheCurrentAndRecordRanges) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    reader.pool.AddString("old");
    reader.pool.AddString("0");
    reader.attributeBase = reader.pool.EntryCount();
    for (const char* text : {"id", "g1", "name", "", "id", "second"})
        reader.pool.AddString(text);
    EXPECT_STREQ(reader.GetAttribute("id"), "g1") << "the first equal name wins";
    EXPECT_STREQ(reader.GetAttribute("name"), "");
    EXPECT_EQ(reader.GetAttribute("old"), nullptr) << "entries before the base are not searched";
    EXPECT_EQ(reader.GetAttributeEntry("missing"), kDaeNoEntry);
    reader.pool.AddString("late");
    reader.pool.AddString("1");
    EXPECT_STREQ(reader.GetAttribute("late"), "1") << "entries added after the base are part of the range";
    // The pool now has 11 entries, with this name last at index 10. A lookup has to check that a
    // value follows before it returns one.
    reader.pool.AddString("dangling");
    EXPECT_EQ(reader.GetAttribute("dangling"), nullptr) << "a name without its value entry";

    // The record covers entries 2 to 5, the first "id" and "name" with their values. Record
    // lookups use this range and take no notice of the reader's attribute base.
    DOM::ObjectRecord record(2, 4, kDaeRecord_Node);
    EXPECT_STREQ(reader.GetRecordAttribute(record, "name"), "");
    EXPECT_EQ(reader.GetRecordAttribute(record, "late"), nullptr) << "outside the record's range";
    // The range begins past the end of the pool, so the search finds nothing and reads no entry.
    DOM::ObjectRecord beyond(100, 4, kDaeRecord_Node);
    EXPECT_EQ(reader.GetRecordAttributeEntry(beyond, "id"), kDaeNoEntry);
    // The count runs far past the pool's end and is cut to what is there. Starting at entry 6, the
    // search meets the second "id" first.
    DOM::ObjectRecord tooLong(6, 0xFFFFFFF0u, kDaeRecord_Node);
    EXPECT_STREQ(reader.GetRecordAttribute(tooLong, "id"), "second") << "a range clipped to the pool";
    EXPECT_EQ(reader.EntryText(9999), nullptr);
}

// Records made the way actions make them: over the attributes in the pool from the base on.
SharedRef MakeRecord(DaeReader& reader, const std::vector<const char*>& attributes, uint32_t kind = kDaeRecord_Node) {
    // The start is taken before the strings are added, so the record covers exactly its own. The
    // list holds names and values in turn, and an empty list gives a record without attributes.
    // The returned reference holds the record.
    uint32_t start = reader.pool.EntryCount();
    for (const char* text : attributes)
        reader.pool.AddString(text);
    return SharedRef(new DOM::ObjectRecord(start, uint32_t(attributes.size()), kind));
}

// Passing kDaeNoEntry makes the reader take the record's own "id" attribute; another entry
// replaces it, as the end of the test shows. A record without an id, or with one already in use,
// is refused with a message. Its idEntry stays unset and the earlier holder keeps the id.
TEST(DaeReaderTest, RegisterIdKeepsTheFirstHolder) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    SharedRef anonymous = MakeRecord(reader, {"name", "x"});
    EXPECT_FALSE(reader.RegisterId(*anonymous.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids));
    EXPECT_EQ(reader.message, "Element without id.");
    EXPECT_TRUE(reader.sidScopes.IsEmpty());

    SharedRef first = MakeRecord(reader, {"id", "box"});
    SharedRef second = MakeRecord(reader, {"id", "box"});
    reader.message = "";
    EXPECT_TRUE(reader.RegisterId(*first.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids));
    // The entry stored is that of the value, one after the name: the record's attributes start
    // with "id", so "box" is at its start plus 1.
    EXPECT_EQ(first.As<DOM::ObjectRecord>()->idEntry, first.As<DOM::ObjectRecord>()->attributeStart + 1);
    EXPECT_FALSE(reader.RegisterId(*second.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids));
    EXPECT_EQ(reader.message, "Element with duplicate id.");
    EXPECT_EQ(second.As<DOM::ObjectRecord>()->idEntry, kDaeNoEntry);
    EXPECT_EQ(reader.FindUrlRecord("#box"), first.Get());
    EXPECT_EQ(reader.FindUrlRecord("box"), nullptr) << "only '#' urls resolve";
    EXPECT_EQ(reader.FindUrlRecord("file.dae#box"), nullptr);
    EXPECT_EQ(reader.FindUrlRecord(nullptr), nullptr);
    ASSERT_EQ(reader.sidScopes.Count(), 1u) << "the first registered record opens the outermost scope";
    EXPECT_EQ(reader.sidScopes[0], first);

    SharedRef scene2 = MakeRecord(reader, {"id", "box"}, kDaeRecord_VisualScene);
    EXPECT_TRUE(reader.RegisterId(*scene2.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.visualSceneIds))
        << "the visual-scene map is a map of its own";
    uint32_t entry = reader.pool.AddString("explicit");
    SharedRef third = MakeRecord(reader, {"id", "ignored"});
    // The explicit entry wins over the record's own attribute, so the record is found as
    // "explicit", and "ignored" does not get into the map.
    EXPECT_TRUE(reader.RegisterId(*third.As<DOM::ObjectRecord>(), entry, reader.ids));
    EXPECT_EQ(reader.FindUrlRecord("#explicit"), third.Get());
    EXPECT_EQ(reader.FindUrlRecord("#ignored"), nullptr);
}

// RegisterSid adds the record as a child of the innermost open scope and then opens a scope for
// it, so it has to be paired with a PopSidScope. RegisterId on the effect opens the outermost one.
// The pops below bring the reader back to the effect before the next parameter is added.
TEST(DaeReaderTest, SidScopesAndTheOutermostSearch) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    SharedRef early = MakeRecord(reader, {"sid", "s0"}, kDaeRecord_Param);
    reader.RegisterSid(*early.As<DOM::ObjectRecord>(), kDaeNoEntry);
    EXPECT_EQ(early.As<DOM::ObjectRecord>()->sidEntry, kDaeNoEntry) << "no scope open: not even stored";
    EXPECT_EQ(reader.FindSidRecord(kDaeNoEntry, "s0"), nullptr);

    SharedRef effect = MakeRecord(reader, {"id", "fx"}, kDaeRecord_Effect);
    ASSERT_TRUE(reader.RegisterId(*effect.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids));
    SharedRef a = MakeRecord(reader, {"sid", "tex"}, kDaeRecord_Param);
    reader.RegisterSid(*a.As<DOM::ObjectRecord>(), kDaeNoEntry);
    SharedRef inner = MakeRecord(reader, {"sid", "deep"}, kDaeRecord_Param);
    reader.RegisterSid(*inner.As<DOM::ObjectRecord>(), kDaeNoEntry);  // inside a's scope
    // Two pops are due here: the first closes the scope of "deep" and the second that of "tex",
    // which leaves the effect's scope open.
    reader.PopSidScope();
    reader.PopSidScope();
    SharedRef unnamed = MakeRecord(reader, {}, kDaeRecord_Param);
    reader.RegisterSid(*unnamed.As<DOM::ObjectRecord>(), kDaeNoEntry);
    // The unnamed parameter has opened a scope although it has no sid. Otherwise this pop would
    // close the effect's scope, and b below would have none to register in.
    reader.PopSidScope();
    SharedRef b = MakeRecord(reader, {"sid", "tex"}, kDaeRecord_Image);
    reader.RegisterSid(*b.As<DOM::ObjectRecord>(), kDaeNoEntry);
    reader.PopSidScope();

    EXPECT_EQ(reader.FindSidRecord(kDaeNoEntry, "tex"), b.Get()) << "the latest registration is first in the list";
    EXPECT_EQ(reader.FindSidRecord(kDaeRecord_Image, "tex"), b.Get());
    // The kind is checked after the sid has matched and the search does not go on from there. The
    // older record, a, is a Param with the same sid and is still not returned.
    EXPECT_EQ(reader.FindSidRecord(kDaeRecord_Param, "tex"), nullptr) << "the first equal sid decides";
    EXPECT_EQ(reader.FindSidRecord(kDaeNoEntry, "deep"), nullptr) << "only the outermost scope is searched";
    EXPECT_EQ(reader.FindSidRecord(kDaeNoEntry, nullptr), nullptr);
    // New children go to the front of the list, which is why the later of two equal sids is found
    // first.
    EXPECT_EQ(effect.As<DOM::ObjectRecord>()->firstChild, b);
}

// A record that resolves when its target is a node; counts its calls.
class ResolvingRecord : public DOM::ObjectRecord {
public:
    ResolvingRecord(uint32_t* calls) : DOM::ObjectRecord(0, 0, kDaeRecord_Controller), count(calls) {}
    bool Resolve(DaeReader&, DtScenedata&, DOM::ObjectRecord& target) override {
        // The counter belongs to the test, so calls can be counted over several passes, including
        // those whose result is false.
        ++*count;
        return target.kind == kDaeRecord_Node;
    }
    uint32_t* count;
};

// One record waits on four urls. A pass looks each url up, calls Resolve if the target is
// registered, and drops the entry if that returns true. The rest stay for a later pass, in their
// old order.
TEST(DaeReaderTest, PendingUrlsResolveOnceTheirTargetIsRegistered) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    uint32_t calls = 0;
    SharedRef waiting(new ResolvingRecord(&calls));
    uint32_t later = reader.pool.AddString("#later");
    uint32_t external = reader.pool.AddString("other.dae#later");
    uint32_t effectUrl = reader.pool.AddString("#fx");
    reader.pendingRefs.Append(DaePendingRef{later, waiting});
    reader.pendingRefs.Append(DaePendingRef{external, waiting});
    reader.pendingRefs.Append(DaePendingRef{effectUrl, waiting});
    reader.pendingRefs.Append(DaePendingRef{later, waiting});

    reader.ResolvePendingUrls();
    EXPECT_EQ(reader.pendingRefs.Count(), 4u);
    EXPECT_EQ(calls, 0u) << "no target registered yet";

    SharedRef effect = MakeRecord(reader, {"id", "fx"}, kDaeRecord_Effect);
    SharedRef node = MakeRecord(reader, {"id", "later"}, kDaeRecord_Node);
    ASSERT_TRUE(reader.RegisterId(*effect.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids));
    ASSERT_TRUE(reader.RegisterId(*node.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids));
    reader.ResolvePendingUrls();
    // Two entries name the node and one the effect, which makes three calls. The url with a file
    // name in front of '#' has no record to find and so makes no call.
    EXPECT_EQ(calls, 3u);
    ASSERT_EQ(reader.pendingRefs.Count(), 2u) << "both references to the node resolved and left";
    EXPECT_EQ(reader.pendingRefs[0].urlEntry, external);
    EXPECT_EQ(reader.pendingRefs[1].urlEntry, effectUrl) << "a target that does not resolve stays";
}

// A tuple holds one index per offset, and the second field of an input says which one it takes.
// The VERTEX input has no array of its own: it hands its index to the arrays of the vertices
// inputs, so positions and normals both get 4, 5, 6 while texcoords at offset 1 get 7, 8, 9. An
// input without an array stores nothing.
TEST(DaeReaderTest, IndexTuplesFillEveryArrayPerCorner) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    Array<uint32_t> positions, normals, texcoords, colors;
    reader.verticesInputs.Append(DaeInput{1, 0, &positions, SharedRef()});
    reader.verticesInputs.Append(DaeInput{2, 0, &normals, SharedRef()});
    reader.verticesInputs.Append(DaeInput{9, 0, nullptr, SharedRef()});
    reader.primitiveInputs.Append(DaeInput{0, 0, nullptr, SharedRef()});  // VERTEX fans out
    reader.primitiveInputs.Append(DaeInput{3, 1, &texcoords, SharedRef()});
    const uint32_t tuples[3][2] = {{4, 7}, {5, 8}, {6, 9}};
    for (const auto& tuple : tuples)
        reader.DistributeIndexTuple(tuple);
    EXPECT_EQ(reader.cornerCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(positions.begin(), positions.end()), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(std::vector<uint32_t>(normals.begin(), normals.end()), (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(std::vector<uint32_t>(texcoords.begin(), texcoords.end()), (std::vector<uint32_t>{7, 8, 9}));

    // Three corners are already done when this input arrives, so its array is first filled with
    // three zeros and then takes index 1 from the tuple {1, 2}. Without the padding its entries
    // would no longer line up with the corners.
    reader.primitiveInputs.Append(DaeInput{4, 0, &colors, SharedRef()});  // starts late
    const uint32_t last[2] = {1, 2};
    reader.DistributeIndexTuple(last);
    EXPECT_EQ(std::vector<uint32_t>(colors.begin(), colors.end()), (std::vector<uint32_t>{0, 0, 0, 1}));
    EXPECT_EQ(positions.Count(), 4u);
}

// PushMark saves the current values and leaves them in force, so a nested element starts from
// those of its parent. PopMark brings the saved ones back: here up axis 1 gives way to 3, and then
// to the default 2.
TEST(DaeReaderTest, MarksPushAndPop) {
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    EXPECT_EQ(reader.mark.meter, 1.0f);
    EXPECT_EQ(reader.mark.nameEntry, kDaeNoEntry);
    EXPECT_EQ(reader.mark.upAxis, 2u);
    reader.PopMark();
    EXPECT_EQ(reader.mark.upAxis, 2u) << "popping an empty stack does nothing";
    reader.PushMark();
    reader.mark.meter = 0.01f;
    reader.mark.upAxis = 3;
    reader.PushMark();
    reader.mark.upAxis = 1;
    reader.PopMark();
    EXPECT_EQ(reader.mark.upAxis, 3u);
    EXPECT_EQ(reader.mark.meter, 0.01f);
    uint32_t capacity = reader.marks.Capacity();
    reader.PopMark();
    EXPECT_EQ(reader.mark.meter, 1.0f);
    EXPECT_EQ(reader.marks.Count(), 0u);
    EXPECT_EQ(reader.marks.Capacity(), capacity) << "the capacity stays";
}

// The mark in force when the root body ends.
DaeElementMark gMark;
bool CaptureMark(DaeReader& reader) {
    // The copy has to be made while the root's content is still being read, because the reader
    // goes back to its default mark when the root ends.
    gMark = reader.mark;
    return true;
}

TEST(DaeReaderTest, UnitAndUpAxisHoldForTheirElementOnly) {
    DaeRule node;
    node.name = kDae_node;
    node.form = kDaeContent_Scoped;
    node.optionalContent = true;
    DaeRule root;
    root.name = kDae_COLLADA;
    root.form = kDaeContent_Scoped;
    // The action stands after the repeated nodes, so it sees the mark as it is once the node has
    // ended. The asset is not listed in either body and is still read, so rows with the Scoped
    // form take it by themselves.
    root.body = {dae::Any(dae::One(node)), dae::Do(&CaptureMark, true)};
    const std::string asset = "<asset><created/><modified/><unit name=\"centimeter\" meter=\"0.01\"/>"
                              "<up_axis>Z_UP</up_axis></asset>";
    const std::string nodeAsset = "<asset><created/><modified/><unit meter=\"2\"/><up_axis>X_UP</up_axis></asset>";
    // Zeros differ from both the default and the expected values, so the checks below cannot pass
    // unless the action has run.
    gMark = DaeElementMark{0, 0, 0};
    // The test keeps a reader of its own where Parse would drop it, because the name is held as a
    // pool entry and its text is read back from the pool after the parse.
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    reader.rootRule = &root;
    ASSERT_TRUE(reader.ParseDocument(StreamOf("<COLLADA>" + asset + "<node>" + nodeAsset + "</node></COLLADA>")));
    // The node sets a unit of 2 and X_UP for itself. Getting 0.01 and 3 here shows that both went
    // back to the values of the root's asset, and not to the defaults of 1 and 2.
    EXPECT_EQ(gMark.meter, 0.01f) << "the node's unit ended with the node";
    EXPECT_EQ(gMark.upAxis, 3u);
    ASSERT_NE(gMark.nameEntry, kDaeNoEntry);
    EXPECT_STREQ(reader.EntryText(gMark.nameEntry), "centimeter");
    EXPECT_EQ(reader.mark.meter, 1.0f) << "the root's content restored the default";

    ParseResult bad = Parse("<COLLADA><asset><created/><modified/><up_axis>up</up_axis></asset></COLLADA>");
    EXPECT_FALSE(bad.read) << "the rejected text stays unread, and the root meets it instead of its end";
    EXPECT_EQ(bad.message, "Wrong format in <up_axis>.");
}

}  // namespace
