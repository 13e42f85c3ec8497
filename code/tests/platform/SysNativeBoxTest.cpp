// The system's own warning and question boxes given texts as the game builds them: Strings, whose storage has no NUL.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PlatformTestSupport.h"
#include "core/String.h"

namespace {

// The text as the game makes its boxes' texts, appended to a String, in a block of its own with no
// NUL anywhere behind the text: the block is filled with '#' to its capacity and the string cut
// back. A box that reads on past the text's length takes the '#'s in and, finding no end, reads
// past the block (AddressSanitizer's report).
String Unterminated(const char* text) {
    String s;
    s.AppendCString(text);
    const uint32_t length = s.Length();
    while (s.Block() && s.Length() < s.Block()->capacity)
        s.AppendChar('#');
    s.Resize(length);
    return s;
}

std::string gSeenCaption, gSeenText;
int gBoxesSeen = 0;

void KeepBox(const char* caption, const char* text) {
    gSeenCaption = caption;
    gSeenText = text;
    ++gBoxesSeen;
}

// Every text reaches the system's box as it is, no byte behind it. SDL's backend breaks the text
// into lines before it asks for the box, which finds no display here and answers no; the Win32 box
// shows and is answered Cancel or No as soon as it does, its caption and text read back.
TEST(SysNativeBox, TakesEachTextOfAStringToItsLengthAndNoFurther) {
#ifndef _WIN32
    ScopedEnvironment display("DISPLAY", std::nullopt), wayland("WAYLAND_DISPLAY", std::nullopt),
        socket("WAYLAND_SOCKET", std::nullopt);
#endif
    const bool answered = SysTestAnswerBoxes(&KeepBox);
#ifdef _WIN32
    ASSERT_TRUE(answered) << "the Win32 box is answered from inside";
#endif
    struct Case {
        bool question;
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {false, "Aquasim: no game data",
         "The game's data was not found: there is no folder /home/Юрий/Рабочий стол/aquasim/repo/ beside the "
         "program. Install the game again."},
        {true, "Aquasim: quit the game",
         "Quit the game? Your tank is kept in /home/Юрий/.local/share/org.aquasim.aquasim/1/ and opens again "
         "when you come back."},
    };
    // Fresh blocks from the heap, not one parked by an earlier string with a NUL left in it.
    StringBlock::FreeSpare(1);
    for (const Case& c : cases) {
        const String caption = Unterminated(c.caption), text = Unterminated(c.text);
        const String yes = Unterminated("Quit the game now"), no = Unterminated("Go on playing the game");
        ASSERT_TRUE(caption.Block() && text.Block() && yes.Block() && no.Block()) << "texts beyond the inline store";
        gBoxesSeen = 0;
        EXPECT_FALSE(c.question ? SysQuestionBox(caption, text, yes, no) : SysMessageBox(caption, text))
            << "no display, or answered Cancel or No";
        EXPECT_EQ(SysMessageBoxDepth(), 0);
        if (answered) {
            EXPECT_EQ(gBoxesSeen, 1) << c.caption;
            EXPECT_EQ(gSeenCaption, c.caption);
            EXPECT_EQ(gSeenText, c.text);
        }
    }
    SysTestAnswerBoxes(nullptr);
}

}  // namespace
