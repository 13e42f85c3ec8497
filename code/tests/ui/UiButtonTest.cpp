// Buttons with synthetic input: clicks, greyed buttons, toggles, hold times, radio clicks and the
// tutorial click; images with a prototype's thumbnail.
#include "UiDocumentSupport.h"

#include "ui/UiButton.h"
#include "ui/UiGroup.h"
#include "ui/UiImage.h"

namespace {

class UiButtonTest : public UiDocumentTest {
protected:
    // A document with one button b at (2, 2)-(8, 6) and the declaration given.
    UiButton* Button(const std::string& declaration) {
        doc = Load("button.ui", declaration +
                                    " b is id := 5; autosize := false; leftedge := 2; bottomedge := 2; width := 6; "
                                    "height := 4 end\n");
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        return static_cast<UiButton*>(Find(doc->root, "b"));
    }
    // Press and release over the button; a press lasts its frame, so the release shows in the
    // frame after the one it came in, and that frame's paint clicks.
    void Click() {
        Event(kEvent_MouseMove, 0, 4, 4);
        Frame(doc->root);
        Event(kEvent_ButtonDown, kKey_LeftButton, 4, 4);
        Frame(doc->root);
        Event(kEvent_ButtonUp, kKey_LeftButton, 4, 4);
        Frame(doc->root);
        Frame(doc->root);
    }
    UiScriptResource* doc = nullptr;
};

TEST_F(UiButtonTest, ClicksTogglesAndGreyedButtons) {
    UiButton* b = Button("UiToggleButton");
    Click();
    EXPECT_TRUE(b->clicked.ToBool());
    EXPECT_TRUE(b->selected.ToBool());
    Click();
    EXPECT_FALSE(b->selected.ToBool()) << "toggled twice";
    Frame(doc->root);
    EXPECT_FALSE(b->clicked.ToBool()) << "cleared by the next placement";

    UiSetBool(b->greyed, true);
    Click();
    EXPECT_FALSE(b->clicked.ToBool()) << "a greyed button never clicks";
    EXPECT_FALSE(b->selected.ToBool());
}

// A toggle button styled by a button template (ini or script) keeps toggling: the page's pattern
// "if clicked then store selected end; selected := stored" flips the stored value on one click.
TEST_F(UiButtonTest, StyledToggleButtonsFlipOnOneClick) {
    Load("styles.ini", "[button]\nname = IniStyle\nfontsize = 1\n");
    Load("styles.ui", "UiButton ScriptStyle is fontsize := 2 end\n");
    for (std::string style : {"IniStyle", "ScriptStyle"}) {
        SCOPED_TRACE(style);
        doc = Load("toggle" + style + ".ui",
                   "number stored := 0\n"
                   "UiToggleButton b with " + style + " is\n"
                   "  id := 5; autosize := false; leftedge := 2; bottomedge := 2; width := 6; height := 4\n"
                   "  if clicked then stored := if selected then 1 else 0 end end\n"
                   "  selected := stored <> 0\n"
                   "end\n");
        ASSERT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        UiButton* b = static_cast<UiButton*>(Find(doc->root, "b"));
        EXPECT_TRUE(b->autotoggle.ToBool()) << "the declaration's toggling outlives the template copy";
        Click();
        Frame(doc->root);   // the body sees the click in the next frame
        EXPECT_EQ(Number(&doc->root, "stored"), 1.0) << "one click stores the new state";
        EXPECT_TRUE(b->selected.ToBool()) << "and shows it";
        Click();
        Frame(doc->root);
        EXPECT_EQ(Number(&doc->root, "stored"), 0.0) << "a second click stores it back";
        EXPECT_FALSE(b->selected.ToBool());
    }
    doc = Load("plain.ui", "UiButton b with IniStyle is end\n");
    EXPECT_FALSE(static_cast<UiButton*>(Find(doc->root, "b"))->autotoggle.ToBool())
        << "a plain button styled the same does not toggle";
}

TEST_F(UiButtonTest, HoldTimeFiresOnceWhenReached) {
    UiButton* b = Button("UiButton");
    b->holdtime.SetValue(1);
    game.Set("dt", 0.4);
    Event(kEvent_MouseMove, 0, 4, 4);
    Frame(doc->root);
    Event(kEvent_ButtonDown, kKey_LeftButton, 4, 4);
    std::vector<bool> fired;
    for (int i = 0; i < 6; ++i) {
        Frame(doc->root);
        fired.push_back(b->clicked.ToBool());
    }
    // Timer 0, 0.4, 0.8 on the frames held: fires on the third, and not again while held.
    EXPECT_EQ(fired, (std::vector<bool>{false, false, true, false, false, false}));
    Event(kEvent_ButtonUp, kKey_LeftButton, 4, 4);
    Frame(doc->root);
    Frame(doc->root);
    Frame(doc->root);
    EXPECT_EQ(b->holdTimer, 0.0);
}

TEST_F(UiButtonTest, TutorialClickAndTooltip) {
    UiButton* b = Button("UiButton");
    b->tutorialid.SetValue(3);
    b->tooltip.Text() = String("press");
    game.Set("tutorialid", 3);
    Click();
    EXPECT_TRUE(game.Member("tutorialelementclicked")->ToBool());
    EXPECT_EQ(ui.tooltip, String("press"));
}

TEST_F(UiButtonTest, RadioGroupSelectsTheClickedButtonAndDeselectsOnASecondClick) {
    doc = Load("radio.ui",
               "UiGroup g is id := 256; radiogroup := 1; autosize := false; width := 20; height := 10\n"
               "  UiButton b is id := 5; autosize := false; leftedge := 2; bottomedge := 2; width := 6; height := 4 end\n"
               "  UiButton c is id := 6; autosize := false; leftedge := 12; bottomedge := 2; width := 6; height := 4 end\n"
               "end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    UiGroup* g = static_cast<UiGroup*>(Find(doc->root, "g"));
    UiButton* b = static_cast<UiButton*>(Find(doc->root, "b"));
    Click();
    EXPECT_EQ(g->radiostate.Value(), 5.0);
    EXPECT_EQ(g->groupresult.Value(), 5.0);
    Frame(doc->root);
    EXPECT_TRUE(b->selected.ToBool());
    Click();
    Frame(doc->root);
    EXPECT_EQ(g->radiostate.Value(), 0.0) << "a second click deselects without mustselect";
    EXPECT_FALSE(b->selected.ToBool());
}

TEST_F(UiButtonTest, ImageWithPidShowsTheThumbnailGreyedWhenAsked) {
    game.thumbnailPid = "fish";
    game.thumbnail = Font()->GetTexture();
    doc = Load("image.ui",
               "UiImage i is pid := \"fish\"; image := \"/doc/none.png\"; greyed := true end\n"
               "UiImage j is image := \"/doc/none.png\" end\n");
    ASSERT_EQ(doc->State(), kState_LoadSuccess);
    Frame(doc->root);
    EXPECT_EQ(game.thumbnailAsks, 1) << "only the image with a pid asks";
    auto buckets = Buckets(*canvas);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].Count(), 6u);
}

}  // namespace
