// Element grammar: content forms, composition, skipping, backtracking, option flags and the depth bound, over rows built here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ColladaTestSupport.h"
#include "core/Thread.h"
#include "scene/data/DtScenedata.h"
#include "scene/data/collada/DaeReader.h"

using colladatest::StreamOf;
using namespace dae;

namespace {

// Rule actions are plain functions with no place for state of their own, so they log to this
// global. Load empties it before a parse; a test that drives the reader itself has to do the same.
std::vector<std::string> gCalls;

// An absent attribute is logged as an empty string, so it cannot be told from an empty value: a
// node without n appears as "start ".
std::string Attribute(DaeReader& reader, const char* name) {
    const char* v = reader.GetAttribute(name);
    return v ? v : "";
}

bool OnStart(DaeReader& reader) {
    gCalls.push_back("start " + Attribute(reader, "n"));
    return true;
}
bool OnEnd(DaeReader&) {
    gCalls.push_back("end");
    return true;
}
bool OnAfter(DaeReader& reader) {
    gCalls.push_back("after " + Attribute(reader, "n"));
    return true;
}
// It logs before it refuses, so a test can see that it ran. What the refusal does depends on the
// row: an optional action is ignored, a required one fails the element.
bool Refuse(DaeReader&) {
    gCalls.push_back("refused");
    return false;
}
bool OnText(DaeReader&, const char* begin, const char* end) {
    gCalls.push_back("text " + std::string(begin, end));
    return true;
}
bool RefuseText(DaeReader&, const char*, const char*) {
    gCalls.push_back("text refused");
    return false;
}
// Accepts inputs whose "semantic" is "A".
bool AcceptA(DaeReader& reader) {
    bool ok = Attribute(reader, "semantic") == "A";
    // The verdict is logged in both cases, so a rejected input leaves a trace even though the
    // reader goes back over it afterwards.
    gCalls.push_back((ok ? "accepted " : "rejected ") + Attribute(reader, "semantic"));
    return ok;
}
bool OnOther(DaeReader& reader) {
    gCalls.push_back("other " + Attribute(reader, "semantic"));
    return true;
}

DaeRule Row(DaeElementName name, DaeContentForm form = kDaeContent_None) {
    DaeRule rule;
    rule.name = name;
    rule.form = form;
    return rule;
}

// The root is Scoped, as in the reader's own tests, and its body is the content model under test.
// Load supplies the COLLADA tags around the text.
DaeRule Root(std::vector<DaeTerm> body) {
    DaeRule root = Row(kDae_COLLADA, kDaeContent_Scoped);
    root.body = std::move(body);
    return root;
}

// Strings and calls are copies, because the reader and the scene are gone when Load returns and
// the next Load clears the log.
struct Outcome {
    bool read;
    std::string message;
    uint32_t line;
    std::vector<std::string> calls;
};

Outcome Load(const DaeRule& root, const std::string& body, uint32_t options = 0) {
    gCalls.clear();
    DtScenedata scene;
    DaeReader reader(&scene, options);
    // The reader keeps a pointer to the rule, so the root has to outlive the parse. The tests hold
    // their rules in local variables for that reason.
    reader.rootRule = &root;
    bool read = reader.ParseDocument(StreamOf("<COLLADA>" + body + "</COLLADA>"));
    return {read, reader.message.CStr(), reader.elementLine, gCalls};
}

TEST(DaeGrammarTest, ContentFormsNoneAndText) {
    DaeRule input = Row(kDae_input);
    input.after = {{&OnAfter, false}};
    DaeRule text = Row(kDae_float_array, kDaeContent_Text);
    text.text = &OnText;
    DaeRule root = Root({Any(Choice({One(input), One(text)}))});

    Outcome both = Load(root, "<input n=\"1\"/><input n=\"2\"></input>");
    EXPECT_TRUE(both.read);
    EXPECT_EQ(both.calls, (std::vector<std::string>{"after 1", "after 2"}));
    EXPECT_FALSE(Load(root, "<input n=\"1\">x</input>").read) << "text between the tags of a row without content";

    // A comment ends a text run and so does an entity reference. The first array therefore
    // delivers "1 2" and not "3 4", and the second delivers "5" and not the ampersand or the 6.
    Outcome runs = Load(root, "<float_array>1 2<!-- c -->3 4</float_array><float_array>5&amp;6</float_array>");
    EXPECT_TRUE(runs.read);
    EXPECT_EQ(runs.calls, (std::vector<std::string>{"text 1 2", "text 5"})) << "only the first run reaches the action";
    EXPECT_FALSE(Load(root, "<float_array/>").read) << "required text content";
    EXPECT_FALSE(Load(root, "<float_array></float_array>").read);

    // The row differs from the one above in two ways. Optional content lets the empty-element tag
    // pass without text, and the refusing action shows that text which is present still has to be
    // accepted.
    DaeRule refusing = Row(kDae_float_array, kDaeContent_Text);
    refusing.text = &RefuseText;
    refusing.optionalContent = true;
    DaeRule root2 = Root({Any(One(refusing))});
    EXPECT_TRUE(Load(root2, "<float_array/>").read) << "optional content: an empty-element tag goes on to its end";
    EXPECT_FALSE(Load(root2, "<float_array>x</float_array>").read) << "a refused run is left unread";
}

// The flag beside an action says whether it is required. With false, Refuse is logged and the
// element carries on through its end and after actions. With true, the element fails at once, so
// neither of those appears in the log.
TEST(DaeGrammarTest, ActionsRunInOrderAndRequiredOnesFail) {
    DaeRule item = Row(kDae_node, kDaeContent_Elements);
    item.optionalContent = true;
    item.start = {{&OnStart, false}, {&Refuse, false}};
    item.end = {{&OnEnd, false}};
    item.after = {{&OnAfter, false}};
    DaeRule root = Root({Any(One(item))});
    // The second node is an empty-element tag and still runs the same four actions in the same
    // order as the pair of tags.
    Outcome ok = Load(root, "<node n=\"a\"></node><node n=\"b\"/>");
    EXPECT_TRUE(ok.read);
    EXPECT_EQ(ok.calls, (std::vector<std::string>{"start a", "refused", "end", "after a", "start b", "refused", "end",
                                                  "after b"}));

    DaeRule strict = item;
    strict.start = {{&OnStart, false}, {&Refuse, true}};
    DaeRule root2 = Root({Any(One(strict))});
    Outcome failed = Load(root2, "<node n=\"a\"/>");
    EXPECT_FALSE(failed.read);
    EXPECT_EQ(failed.calls, (std::vector<std::string>{"start a", "refused"}));

    DaeRule withBodyAction = Row(kDae_node, kDaeContent_Elements);
    // Actions can stand between the terms of a body and run when the reader gets to them. Do
    // without a second argument is not required, so the one that decides here is the Refuse after
    // it.
    withBodyAction.body = {Any(Skip(kDae_extra)), Do(&OnEnd), Do(&Refuse, true)};
    DaeRule root3 = Root({One(withBodyAction)});
    Outcome body = Load(root3, "<node><extra/></node>");
    EXPECT_FALSE(body.read) << "a required action in the body fails the content";
    EXPECT_EQ(body.calls, (std::vector<std::string>{"end", "refused"}));
}

// The p inside linestrips and the one inside ph have the same name as a row with a text action.
// Their numbers 9 and 5 must stay out of the log, since a skipped element is passed over with all
// it contains.
TEST(DaeGrammarTest, SkippedElementsAndTheirContent) {
    DaeRule p = Row(kDae_p, kDaeContent_Text);
    p.text = &OnText;
    DaeRule polygons = Row(kDae_polygons, kDaeContent_Elements);
    polygons.body = {Any(One(p)), Any(Skip(kDae_ph)), Any(Skip(kDae_extra))};
    DaeRule mesh = Row(kDae_mesh, kDaeContent_Elements);
    mesh.body = {Any(Choice({Skip(kDae_linestrips), One(polygons), Skip(kDae_tristrips)}))};
    DaeRule root = Root({Any(Skip(kDae_library_lights)), One(mesh)});
    // The skipped library holds entity references, a comment, an empty element, nested elements
    // and trailing text, so the skip has to get past each of these and stop at the right end tag.
    const std::string lights =
        "<library_lights id=\"l\"><light a=\"x&amp;y\"><deep><deeper>text &lt; more<!--c--></deeper>"
        "<empty/></deep></light>tail</library_lights>";
    Outcome r = Load(root, lights +
                              "<mesh><linestrips><p>9</p></linestrips><polygons><p>1 2 3</p><p>4</p>"
                              "<ph><p>5</p><h>6</h></ph></polygons><tristrips/></mesh>");
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"text 1 2 3", "text 4"}));
    EXPECT_FALSE(Load(root, "<library_lights><a></library_lights><mesh/>").read) << "an unclosed skipped child";
}

TEST(DaeGrammarTest, EndTagsAreNotCompared) {
    DaeRule node = Row(kDae_node, kDaeContent_Elements);
    node.after = {{&OnAfter, false}};
    DaeRule root = Root({Any(One(node))});
    Outcome r = Load(root, "<node n=\"1\"></geometry>");
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"after 1"}));
}

// Unlike a row with restoreOnFailure, the strict row does not rewind. It has consumed the node's
// start tag when it finds extra instead of p, and the choice tries its next alternative from that
// point. Then </node> closes the root, and </COLLADA> is left over. The node's own after action
// does not run.
TEST(DaeGrammarTest, ChoiceGoesOnWhereAFailedAlternativeStopped) {
    DaeRule p = Row(kDae_p);
    DaeRule strict = Row(kDae_node, kDaeContent_Elements);
    strict.body = {One(p)};
    strict.after = {{&OnAfter, false}};
    DaeRule extra = Row(kDae_extra);
    extra.after = {{&OnAfter, false}};
    DaeRule root = Root({Any(Choice({One(strict), One(extra)}))});
    Outcome r = Load(root, "<node n=\"1\"><extra n=\"2\"/></node>");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"after 2"})) << "the extra alternative was tried at the <extra> tag";
    EXPECT_FALSE(r.read) << "the node's end tag was then taken for the root's, out of step";
}

TEST(DaeGrammarTest, RepetitionCounts) {
    DaeRule input = Row(kDae_input);
    input.after = {{&OnAfter, false}};
    DaeRule joints = Row(kDae_joints, kDaeContent_Elements);
    // The count is a lower bound with no upper one: one input fails, and three pass along with the
    // trailing extra.
    joints.body = {AtLeast(2, One(input)), Any(Skip(kDae_extra))};
    DaeRule root = Root({One(joints)});
    EXPECT_FALSE(Load(root, "<joints><input/></joints>").read) << "input{2,} with one input";
    EXPECT_TRUE(Load(root, "<joints><input/><input/><input/><extra/></joints>").read);
    DaeRule plus = joints;
    plus.body = {AtLeast(1, One(input))};
    DaeRule root2 = Root({One(plus)});
    EXPECT_FALSE(Load(root2, "<joints></joints>").read) << "input+ with none";
    EXPECT_FALSE(Load(root2, "<joints><p/></joints>").read) << "an element the model does not list is not consumed";

    DaeRule pair = Row(kDae_visual_scene, kDaeContent_Elements);
    DaeRule node = Row(kDae_node);
    node.after = {{&OnAfter, false}};
    // The model reads as extra? node (extra? node)*. In the document below node 1 uses up the
    // leading extra, node 2 is a group without one, and node 3 is a group with one.
    pair.body = {Optional(Skip(kDae_extra)), One(node), Any(Group({Optional(Skip(kDae_extra)), One(node)}))};
    DaeRule root3 = Root({One(pair)});
    Outcome r = Load(root3, "<visual_scene><extra/><node n=\"1\"/><node n=\"2\"/><extra/><node n=\"3\"/></visual_scene>");
    EXPECT_TRUE(r.read);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"after 1", "after 2", "after 3"}));
    EXPECT_FALSE(Load(root3, "<visual_scene><extra/></visual_scene>").read) << "the first node is required";

    // A repeated item that matches without consuming anything ends its repetition.
    DaeRule loop = Row(kDae_node, kDaeContent_Elements);
    // An action consumes no input, so repeating it would go on without end. The repetition stops
    // after the first pass that leaves the position unchanged, which is why one call is logged.
    loop.body = {Any(Do(&OnEnd))};
    DaeRule root4 = Root({One(loop)});
    Outcome once = Load(root4, "<node></node>");
    EXPECT_TRUE(once.read);
    EXPECT_EQ(once.calls.size(), 1u);
}

// Both rows match the same element name. The first accepts "A" and refuses "B"; its required
// action fails, restoreOnFailure puts the reader back before the tag, and the repetition ends. The
// second row then reads the same tag again.
TEST(DaeGrammarTest, RejectedInputIsUnreadAndTheRepetitionEnds) {
    DaeRule accepting = Row(kDae_input);
    accepting.after = {{&AcceptA, true}};
    accepting.restoreOnFailure = true;
    DaeRule other = Row(kDae_input);
    other.after = {{&OnOther, false}};
    DaeRule sampler = Row(kDae_sampler, kDaeContent_Elements);
    sampler.body = {Any(One(accepting)), Optional(One(other))};
    DaeRule root = Root({One(sampler)});
    // Load does not hand out its reader, and this test has to look at the pool afterwards, so the
    // steps are repeated here.
    gCalls.clear();
    DtScenedata scene;
    DaeReader reader(&scene, 0);
    reader.rootRule = &root;
    ASSERT_TRUE(reader.ParseDocument(
        StreamOf("<COLLADA><sampler><input semantic=\"A\"/><input semantic=\"B\"/></sampler></COLLADA>")));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"accepted A", "rejected B", "other B"}));
    // Three reads of an input with one attribute, A once and B twice, add a name and a value each
    // time: 3 * 2 = 6. Going back moves the read position and leaves the pool as it is.
    EXPECT_EQ(reader.pool.EntryCount(), 6u) << "the pool keeps the entries of the un-read input";
}

TEST(DaeGrammarTest, OptionFlagsSkipWholeElements) {
    DaeRule node = Row(kDae_node, kDaeContent_Elements);
    node.optionalContent = true;
    // The number is a bit position in the options word, so this row is skipped when 1u << 6 is
    // set.
    node.flag = 6;
    node.start = {{&OnStart, true}};
    node.body = {Any(One(node))};
    DaeRule scene = Row(kDae_visual_scene, kDaeContent_Elements);
    scene.body = {One(node), Any(One(node))};
    scene.after = {{&OnEnd, false}};
    DaeRule root = Root({One(scene)});
    const std::string doc = "<visual_scene><node n=\"1\"><node/></node><node n=\"2\"/></visual_scene>";
    Outcome read = Load(root, doc);
    EXPECT_TRUE(read.read);
    EXPECT_EQ(read.calls, (std::vector<std::string>{"start 1", "start ", "start 2", "end"}));
    Outcome skipped = Load(root, doc, 1u << 6);
    EXPECT_TRUE(skipped.read);
    EXPECT_EQ(skipped.calls, (std::vector<std::string>{"end"})) << "no action runs for skipped nodes";
    // Skipping does not make an element optional. The scene needs one node, and the option changes
    // what happens to a node that is present, not whether there has to be one.
    EXPECT_FALSE(Load(root, "<visual_scene></visual_scene>", 1u << 6).read) << "a skipped element is still required";
    EXPECT_TRUE(Load(root, doc, 0xFFFFFF00u).read) << "only eight flags exist";
}

TEST(DaeGrammarTest, ElementLineIsTheLastComparedStartTag) {
    DaeRule p = Row(kDae_p);
    DaeRule node = Row(kDae_node, kDaeContent_Elements);
    node.body = {One(p)};
    DaeRule root = Root({One(node)});
    Outcome r = Load(root, "\n<node>\n\n<q/></node>");
    EXPECT_FALSE(r.read);
    EXPECT_EQ(r.line, 4u);
}

bool OpenScope(DaeReader& reader) {
    // The record covers the pool entries from the current element's attribute base to the end, so
    // it has to be made while that element's attributes are the latest in the pool. Registering it
    // opens the scope that the row's popSidScope later removes.
    SharedRef record(new DOM::ObjectRecord(reader.attributeBase, reader.pool.EntryCount() - reader.attributeBase,
                                           kDaeRecord_Effect));
    reader.RegisterId(*record.As<DOM::ObjectRecord>(), kDaeNoEntry, reader.ids);
    gCalls.push_back("scopes " + std::to_string(reader.sidScopes.Count()));
    return true;
}
bool CountScopes(DaeReader& reader) {
    gCalls.push_back("scopes " + std::to_string(reader.sidScopes.Count()));
    return true;
}

TEST(DaeGrammarTest, SidScopeGoesAfterTheContent) {
    DaeRule technique = Row(kDae_technique, kDaeContent_Elements);
    technique.optionalContent = true;
    technique.popSidScope = true;
    technique.start = {{&OpenScope, false}};
    technique.end = {{&CountScopes, false}};
    DaeRule root = Root({One(technique)});
    Outcome r = Load(root, "<technique id=\"t\"/>");
    EXPECT_TRUE(r.read);
    // One scope is open after the start action and none at the end action, so the pop comes before
    // the end actions. A lookup by sid has to be done earlier than that.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"scopes 1", "scopes 0"}));
}

// Runs the body on a thread with the worker's 1 MiB stack.
class WorkerStackThread : public Thread {
public:
    explicit WorkerStackThread(std::function<void()> work) : body(std::move(work)) { SetStackSize(0x100000); }
    uint32_t Run() override {
        body();
        return 0;
    }

private:
    std::function<void()> body;
};

// Join has to come before the return: the thread object is local, and the work refers to variables
// of the caller. A failed ASSERT_NE leaves this helper and not the test that called it.
void OnWorkerStack(std::function<void()> work) {
    WorkerStackThread thread(std::move(work));
    ASSERT_NE(thread.Start(), 0u);
    thread.Join();
}

// For depth 2 and "node" this gives <node><node></node></node>. The size is reserved up front
// because one caller asks for 100000 levels.
std::string Nested(const char* name, uint32_t depth) {
    std::string open = std::string("<") + name + ">", close = std::string("</") + name + ">";
    std::string out;
    out.reserve((open.size() + close.size()) * depth);
    for (uint32_t i = 0; i < depth; ++i)
        out += open;
    for (uint32_t i = 0; i < depth; ++i)
        out += close;
    return out;
}

TEST(DaeGrammarTest, DepthIsBoundedOnTheWorkerStack) {
    DaeRule node = Row(kDae_node, kDaeContent_Scoped);
    node.optionalContent = true;
    node.extras = false;
    // The body names the rule it belongs to, which is how a node nests in itself. The after action
    // set on the next line still counts at each depth, so the term refers to the rule and not to a
    // snapshot. The rule must therefore stay alive and in place while it is used.
    node.body = {Any(Group({Optional(Skip(kDae_extra)), One(node)}))};
    node.after = {{&OnEnd, false}};
    DaeRule library = Row(kDae_library_nodes, kDaeContent_Scoped);
    library.optionalContent = true;
    library.body = {Any(One(node))};
    DaeRule root = Root({Any(Choice({Skip(kDae_library_lights), One(library)}))});

    Outcome deepest, tooDeep, skipped;
    OnWorkerStack([&] {
        // COLLADA and library_nodes take up two levels, so this is the deepest nesting of nodes
        // that still fits the bound.
        deepest = Load(root, "<library_nodes>" + Nested("node", kDaeMaxElementDepth - 2) + "</library_nodes>");
        tooDeep = Load(root, "<library_nodes>" + Nested("node", kDaeMaxElementDepth + 500) + "</library_nodes>");
        // Skipping is not held to the depth bound. 1 MiB shared by 100000 levels would be about
        // ten bytes each, so this passes only if a skip does without a stack frame per level.
        skipped = Load(root, Nested("library_lights", 100000));
    });
    EXPECT_TRUE(deepest.read) << deepest.message;
    // Each node logs one call from its after action, so the count shows that the innermost node
    // was reached and read.
    EXPECT_EQ(deepest.calls.size(), size_t(kDaeMaxElementDepth - 2));
    EXPECT_FALSE(tooDeep.read);
    EXPECT_EQ(tooDeep.message, "Elements nested too deeply.");
    EXPECT_TRUE(skipped.read);
}

}  // namespace
