// UI documents the tests write: .ui scripts and ini documents built into element trees, bodies
// run each frame, templates across documents, errors and reloads, placeholders and groups.
#include "UiDocumentSupport.h"

#include "ui/UiButton.h"
#include "ui/UiGroup.h"
#include "ui/UiLabel.h"
#include "ui/UiPlaceholder.h"

namespace {

// The pointer and length together keep a NUL inside the text, and std::string gives failures a
// readable print and the tests below their prefix search.
std::string Str(const String& s) { return std::string(s.Data(), s.Length()); }

TEST_F(UiDocumentTest, ScriptDocumentBuildsTheTreeAndRunsBodiesEachFrame) {
    // The counter frames is a global of the document, so it keeps its value between frames, while
    // the assignments inside the two bodies are made again in each one. The last line stands
    // outside any body and so runs at load, on the root.
    UiScriptResource* doc = Load("page.ui",
                                 "number frames := 0\n"
                                 "UiGroup outer is\n"
                                 "  width := 30; height := 20\n"
                                 "  frames := frames + 1\n"
                                 "  UiLabel inner is\n"
                                 "    text := \"n\"; bottomedge := frames\n"
                                 "    textalign := TEXTALIGN_LEFT_VERTICAL_TOP\n"
                                 "  end\n"
                                 "  UiToggleButton is end\n"
                                 "end\n"
                                 "fillcolor := UiColor(1, 0)\n");
    // An assertion rather than an expectation, because the lines after it follow pointers into the
    // tree; the parser's message is printed if the load fails.
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
    UiScriptRoot& root = doc->root;
    EXPECT_EQ(root.name.Text(), String("/doc/page.ui"));
    EXPECT_EQ(root.fillcolor.Get().y, 0.0f) << "the top level ran once, on the root's own members";
    // With two arguments the third component becomes 0 and the fourth 1, so UiColor(1, 0) gives
    // (1, 0, 0, 1).
    EXPECT_EQ(root.fillcolor.Get().w, 1.0f);
    UiElement* outer = Find(root, "outer");
    UiElement* inner = Find(root, "inner");
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(outer->Parent(), &root);
    EXPECT_EQ(inner->Parent(), outer);
    // The toggle button has no name to be found by, so it is reached as the next sibling of the
    // label declared before it.
    UiElement* toggle = inner->nextSibling;
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(Find(root, ""), nullptr) << "an unnamed element is in the namespace without a name";
    EXPECT_EQ(root.module.Members()[uint32_t(toggle->namespaceIndex)], toggle);
    // A toggle button has no type code of its own: it is a button whose autotoggle starts out
    // true.
    EXPECT_EQ(toggle->typeCode, kUiType_Button);
    EXPECT_TRUE(static_cast<UiButton*>(toggle)->autotoggle.ToBool());
    // Two frames tell a body that runs each frame from one that ran only at load, which would
    // leave the counter at 1 or 0.
    Frame(root);
    Frame(root);
    EXPECT_EQ(Str(static_cast<UiLabel*>(inner)->text.Text()), "n");
    // The outer body raises frames before the inner body reads it, so the values seen are 1 and
    // then 2. A body run twice in a frame would give 4.
    EXPECT_EQ(Number(inner, "bottomedge"), 2.0) << "each frame ran the bodies once";
    EXPECT_EQ(Number(inner, "textalign"), 9.0);
    EXPECT_EQ(Number(outer, "width"), 30.0);
    // The label sets no width, so its 30 can only come from the group, whose body must have run
    // before the label's extents were worked out.
    EXPECT_EQ(Number(inner, "width"), 30.0) << "the child's extents follow the parent's body";
    EXPECT_EQ(inner->placed[2], 30.0f);
    EXPECT_EQ(root.context.ValueCount(), 0u) << "the bodies' temporaries are released every frame";
}

TEST_F(UiDocumentTest, ErrorsShowTheBoxAndAReloadMendsThem) {
    UiScriptResource* doc = Load("bad.ui", "UiLabel first is end\nUiPanel p is end\n");
    // The first line compiles and the second does not, so the document ends up failed but with one
    // element in its tree.
    EXPECT_EQ(doc->State(), kState_LoadFailure);
    // Not a type name: the parser tries it as a statement.
    EXPECT_EQ(Str(doc->root.error).rfind("Error in line 2: Undefined symbol 'UiPanel'.\n", 0), 0u);
    EXPECT_NE(Find(doc->root, "first"), nullptr) << "declarations before the error stay";
    // Never placed: no error box.
    ui.BeginFrame(canvas);
    // Painted directly instead of through Frame, so that the root has no rectangle yet when it is
    // asked to paint.
    doc->root.Paint(ui);
    ui.EndFrame();
    EXPECT_TRUE(Buckets(*canvas).empty());
    Frame(doc->root);
    EXPECT_FALSE(Buckets(*canvas).empty()) << "the red box with its edges and diagonals";
    canvas->Submit(nullptr);

    // The same path is written again, then the same resource is unloaded and loaded, so doc stays
    // valid while its elements are built anew. That is why the label is looked up again below.
    Write("bad.ui", "UiLabel first is text := \"fixed\" end\n");
    doc->Unload();
    doc->Load();
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    EXPECT_TRUE(doc->root.error.IsEmpty());
    Frame(doc->root);
    EXPECT_EQ(Str(static_cast<UiLabel*>(Find(doc->root, "first"))->text.Text()), "fixed");
}

TEST_F(UiDocumentTest, CompileFailuresAndEdgeCases) {
    // The error is compared as a whole, so a row that loads must also leave the message empty.
    struct Row { const char* text; bool ok; const char* error; };
    // The rows cover an unknown symbol in a body, which fails the load before any body runs; a
    // repeated name; an element naming itself as its template; bodies that call themselves or each
    // other; statements with no separator between them; an empty document; and a type name used as
    // a variable, where the parser already expects a declaration.
    const Row rows[] = {
        {"UiGroup g is x := 1 end", false, "Error in line 1: Undefined symbol 'x'.\n"},
        {"UiGroup g is this.width := 3 end UiLabel g is end", true, ""},
        {"UiLabel A with A is end", true, ""},
        {"UiGroup g is g() end", true, ""},
        {"UiGroup a is UiGroup b is a() end end", true, ""},
        {"width := 3 center(self)", true, ""},
        {"", true, ""},
        {"UiButton := 1", false, "Error in line 1: Unexpected token ':=', expected to see 'is'.\n"},
    };
    int i = 0;
    for (const Row& row : rows) {
        // Each row gets a file name of its own, case0.ui to case7.ui, so that no row meets the
        // resource of an earlier one.
        UiScriptResource* doc = Load("case" + std::to_string(i++) + ".ui", row.text);
        EXPECT_EQ(doc->State() == kState_LoadSuccess, row.ok) << row.text;
        EXPECT_EQ(Str(doc->root.error), row.error) << row.text;
        // Failed documents go through the frames as well, so a broken tree must be as fit to run
        // as a whole one. The second frame shows that a body kept from entering itself can still
        // be run again.
        Frame(doc->root);   // bodies calling themselves or each other are not entered again
        Frame(doc->root);
    }
}

TEST_F(UiDocumentTest, BodiesReachElementsThroughSelfParentAndNames) {
    // The label sets no width, so it takes the 12 of its parent. The three assignments then read
    // that number by three routes: through parent, through self and through the group's name.
    UiScriptResource* doc = Load("refs.ui",
                                 "UiGroup outer is width := 12; autosize := false\n"
                                 "  UiLabel inner is\n"
                                 "    leftedge := parent.width / 4\n"
                                 "    bottomedge := self.width\n"
                                 "    stretch := outer.width + self.nothing\n"
                                 "  end\n"
                                 "end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
    Frame(doc->root);
    UiElement* inner = Find(doc->root, "inner");
    // The parent's width over four: 12 / 4 = 3.
    EXPECT_EQ(Number(inner, "leftedge"), 3.0);
    EXPECT_EQ(Number(inner, "bottomedge"), 12.0) << "self reads the element's own width";
    // 12 + nil stays 12; reading an unknown member neither fails the load nor stops the body.
    EXPECT_EQ(Number(inner, "stretch"), 12.0) << "a member the element lacks is nil, which adds nothing";
}

TEST_F(UiDocumentTest, BodiesDeclareLocalsOfTheirOwn) {
    // Each body holds its own locals after "this"; they start afresh every frame, and a nested
    // body's local of the same name is another variable.
    UiScriptResource* doc = Load("locals.ui",
                                 "number frames := 0\n"
                                 "UiGroup outer is width := 12; autosize := false\n"
                                 "  number n := 2\n"
                                 "  var twice := n * 2\n"
                                 "  frames := frames + 1\n"
                                 "  height := twice + frames\n"
                                 "  UiLabel inner is\n"
                                 "    number n := 5\n"
                                 "    string word := \"w\" ~ n\n"
                                 "    text := word\n"
                                 "    leftedge := this.width / 4\n"
                                 "  end\n"
                                 "end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
    // After the first frame the height is 2 * 2 + 1 = 5 and after the second 2 * 2 + 2 = 6. Only
    // frames grows, since it belongs to the document, while n and twice are set afresh.
    Frame(doc->root);
    Frame(doc->root);
    UiElement* outer = Find(doc->root, "outer");
    UiElement* inner = Find(doc->root, "inner");
    EXPECT_EQ(Number(outer, "height"), 6.0) << "n * 2 plus two frames";
    // The inner n is 5 although the enclosing body has an n of 2, and joining it to the string
    // writes it without decimals.
    EXPECT_EQ(Str(static_cast<UiLabel*>(inner)->text.Text()), "w5");
    EXPECT_EQ(Number(inner, "leftedge"), 3.0) << "this is the element itself";
}

TEST_F(UiDocumentTest, DisplayDelayEmptiesOnePaint) {
    // An element's init is true until it has been placed once. The body therefore reads true in
    // the first frame and false in the second, which delays just one paint. The fill colour gives
    // the group something to paint once it is shown.
    UiScriptResource* doc = Load("delay.ui", "UiGroup l is fillcolor := UiColor(1); displaydelay := init end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
    Frame(doc->root);
    EXPECT_TRUE(Buckets(*canvas).empty());
    // Submitting between the frames keeps the two checks apart, so what the second one finds was
    // painted by the second frame.
    canvas->Submit(nullptr);
    Frame(doc->root);
    EXPECT_FALSE(Buckets(*canvas).empty());
}

TEST_F(UiDocumentTest, TemplatesFromAnotherDocumentCopyTheirStateButNotTheirBody) {
    // The last lines run at load and change the label itself, while its body waits for a frame
    // that this document is never given. The text is thus "styled" when the page copies it.
    UiScriptResource* styles = Load("styles.ui",
                                    "UiLabel caption is text := \"from body\" end\n"
                                    "caption.fontsize := 22\ncaption.text := \"styled\"\n"
                                    "number notAnElement := 1\n");
    ASSERT_EQ(styles->State(), kState_LoadSuccess) << Str(styles->root.error);
    // The page names its templates without naming their document. A name that is no element, or
    // that is found nowhere, does not fail the load: the element simply keeps its defaults.
    UiScriptResource* page = Load("page.ui",
                                  "UiButton b with caption is end\n"
                                  "UiLabel c with notAnElement is end\n"
                                  "UiLabel d with nowhere is end\n");
    ASSERT_EQ(page->State(), kState_LoadSuccess) << Str(page->root.error);
    UiButton* b = static_cast<UiButton*>(Find(page->root, "b"));
    EXPECT_EQ(Str(b->text.Text()), "styled");
    EXPECT_EQ(b->fontsize.Value(), 22.0);
    // The name and the root are the button's own; only the look comes from the template.
    EXPECT_EQ(b->name.Text(), String("b"));
    EXPECT_EQ(b->root, &page->root);
    Frame(page->root);
    EXPECT_EQ(Str(b->text.Text()), "styled") << "the other document's body is not copied";
    // 14 is the default size, so the number used as a template left no trace.
    EXPECT_EQ(Number(Find(page->root, "c"), "fontsize"), 14.0);
    // Reloading the template's document leaves the copy sound.
    styles->Unload();
    Frame(page->root);
}

TEST_F(UiDocumentTest, IniDocumentsBuildParentsTemplatesAndNestedSections) {
    // Sections are built in the order they stand, so a parent or template must come before the
    // section that names it. An unknown section such as panel is passed over without failing the
    // load, and braces make the sections inside them children of the one before.
    UiScriptResource* doc = Load("page.ini",
                                 "[group]\nname = box\nwidth = 20\nheight = 10\nlayout = horizontal-left\n"
                                 "layoutgap = 1\n"
                                 "[label]\nname = early\nparent = later\nwidth = 2\n"
                                 "[group]\nname = later\n"
                                 "[label]\nname = a\nparent = box\nwidth = 2\ntext = A\n"
                                 "[button]\nname = b\nparent = box\nwidth = 3\ntemplate = a\n"
                                 "[label]\nname = a\nwidth = 9\n"
                                 "[panel]\nname = skipped\n"
                                 "[group]\nname = nest\n{\n[label]\nname = inside\nwidth = 4\n}\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    UiScriptRoot& root = doc->root;
    UiElement* box = Find(root, "box");
    EXPECT_EQ(Find(root, "early")->Parent(), &root) << "a parent defined later is not found";
    EXPECT_EQ(Find(root, "a")->Parent(), box);
    UiButton* b = static_cast<UiButton*>(Find(root, "b"));
    EXPECT_EQ(Str(b->text.Text()), "A") << "the button took the label template";
    // The section's own width of 3 wins over the template's 2, even though the template key comes
    // after it.
    EXPECT_EQ(Number(b, "width"), 3.0);
    EXPECT_EQ(Number(Find(root, "a"), "width"), 2.0) << "a duplicate name keeps the first element";
    EXPECT_EQ(Find(root, "skipped"), nullptr);
    EXPECT_EQ(Find(root, "inside")->Parent(), Find(root, "nest"));
    Frame(root);
    EXPECT_EQ(Find(root, "a")->placed[0], 0.0f);
    // The layout sets the children side by side: a starts at 0 and is 2 wide, and the gap of 1
    // puts b at 0 + 2 + 1 = 3.
    EXPECT_EQ(b->placed[0], 3.0f);
}

TEST_F(UiDocumentTest, IniParentChainsStayWithinTheTreeDepth) {
    std::string text = "[group]\nname = g0\n";
    // Each group names the one before it as its parent, so followed to the end the chain would put
    // g999 a full 999 levels below g0.
    for (int i = 1; i < 1000; ++i)
        text += "[group]\nname = g" + std::to_string(i) + "\nparent = g" + std::to_string(i - 1) + "\n";
    UiScriptResource* doc = Load("deep.ini", text);
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    // The last group must still exist, though not under the whole chain: the depth limit holds
    // however many parents the file asks for.
    EXPECT_LT(Find(doc->root, "g999")->Depth(), kUiMaxTreeDepth);
    Frame(doc->root);
}

TEST_F(UiDocumentTest, HandlesReachTheDocumentsGlobalsAndElements) {
    // The text is set at the top level, so it is there as soon as this document has loaded,
    // without a frame of its own.
    Load("inner.ui", "number count := 5\nUiLabel shown is end\nshown.text := \"in\"\n");
    // The two numbers are read through the handle while the outer document loads, by member and by
    // index, whereas the label's text is read in its body and so needs a frame.
    UiScriptResource* doc = Load("outer.ui",
                                 "UiScriptResourceHandle h := \"/doc/inner.ui\"\n"
                                 "number got := h.count\n"
                                 "number viaIndex := h[\"count\"]\n"
                                 "UiLabel copy is text := h.shown.text end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
    Frame(doc->root);
    EXPECT_EQ(Str(static_cast<UiLabel*>(Find(doc->root, "copy"))->text.Text()), "in");
    // A document's globals are members of its root, which is how they are read here.
    EXPECT_EQ(Number(&doc->root, "got"), 5.0);
    EXPECT_EQ(Number(&doc->root, "viaIndex"), 5.0);
    EXPECT_EQ(DOM_UI_SCRIPT_RESOURCE_HANDLE->ToString(), String("DOM_UI_SCRIPT_RESOURCE_HANDLE"));
    EXPECT_EQ(DOM_UI_ELEMENT->ToString(), String("DOM_UI_ELEMENT"));
}

TEST_F(UiDocumentTest, PlaceholdersShowTheirDocumentAtTheirOrigin) {
    Load("part.ui", "UiLabel bit is leftedge := 1; width := 2; height := 3; autosize := false end\n");
    UiScriptResource* doc = Load("page.ui",
                                 "UiGroup g is leftedge := 10; bottomedge := 5; width := 20; height := 20\n"
                                 "  autosize := false\n"
                                 "  UiPlaceholder p is resource := \"/doc/part.ui\"\n"
                                 "    leftedge := 3; bottomedge := 2; width := 8; height := 6; autosize := false\n"
                                 "  end\n"
                                 "end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess) << Str(doc->root.error);
    Frame(doc->root);
    Frame(doc->root);
    // Looks up the document the placeholder already uses, and the reference held in part keeps it
    // alive while bit is examined.
    SharedRef part = UiScriptResource::FindOrCreate(String("/doc/part.ui"), kResource_Find);
    UiElement* bit = Find(part.As<UiScriptResource>()->root, "bit");
    ASSERT_NE(bit, nullptr);
    EXPECT_EQ(bit->placed[0], 14.0f) << "group origin 10 + placeholder 3 + its own 1";
    // Vertically the group adds 5, the placeholder 2 and the label nothing.
    EXPECT_EQ(bit->placed[1], 7.0f);
    EXPECT_EQ(part.As<UiScriptResource>()->root.width.Value(), 8.0) << "the document gets the placeholder's size";
}

TEST_F(UiDocumentTest, DocumentsShowingThemselvesDoNotRecurse) {
    // The body naming b.ui first runs in a frame, by which time that document has been loaded
    // below.
    UiScriptResource* a = Load("a.ui", "UiPlaceholder p is resource := \"/doc/b.ui\" end\n");
    Load("b.ui", "UiPlaceholder q is resource := \"/doc/a.ui\" end\n");
    UiScriptResource* self = Load("self.ui", "UiPlaceholder p is resource := \"/doc/self.ui\" end\n");
    // There is nothing to compare: the test passes by coming back. Showing a leads to b and from
    // there to a again, and self leads straight to itself, so without a stop the calls would use
    // up the stack.
    for (int i = 0; i < 3; ++i) {
        Frame(a->root);
        Frame(self->root);
    }
}

}  // namespace
