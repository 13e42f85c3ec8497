// Text pages on documents the tests write: blocks and separators, style lines looked up in the
// page's document and in others, image blocks scaled to the page, the block gap, and scrolling
// with narrowing once the document is taller than the page.
#include "UiDocumentSupport.h"

#include <cmath>

#include "ui/UiTextpage.h"

namespace {

const char kFont[] = "/libkrt/fonts/micr.png";

class UiTextpageTest : public UiDocumentTest {
protected:
    void SetUp() override {
        UiDocumentTest::SetUp();
        ASSERT_TRUE(UiFontmap::RegisterFinder());
    }
    // A 24-bit BMP of w x h grey pixels written under the folder.
    void WriteBmp(const std::string& file, int w, int h) {
        const int row = (w * 3 + 3) & ~3;
        std::string bytes(size_t(54 + row * h), '\x80');
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
        };
        std::memset(&bytes[0], 0, 54);
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, uint32_t(bytes.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, uint32_t(w));
        put32(22, uint32_t(h));
        bytes[26] = 1;
        bytes[28] = 24;
        put32(34, uint32_t(row * h));
        Write(file, bytes);
    }
    // A document with the style labels Heading (size 2) and Body (size 1) and a page p of w x h
    // units at the bottom left showing the text (script string syntax).
    UiTextpage* Page(const std::string& text, float w = 20, float h = 25, const std::string& extra = "") {
        std::string file = "page" + std::to_string(++documentCount) + ".ui";
        doc = Load(file, std::string("UiLabel Heading is fontname := \"") + kFont + "\"; fontsize := 2; hidden := true end\n" +
                             "UiLabel Body is fontname := \"" + kFont + "\"; fontsize := 1; hidden := true end\n" +
                             "UiTextpage p is autosize := false; fontname := \"" + kFont + "\"; fontsize := 0.5; width := " +
                             std::to_string(w) + "; height := " + std::to_string(h) + "; text := \"" + text + "\"; " +
                             extra + " end\n");
        EXPECT_EQ(doc->State(), kState_LoadSuccess) << std::string(doc->root.error.Data(), doc->root.error.Length());
        UiTextpage* page = static_cast<UiTextpage*>(Find(doc->root, "p"));
        Frame(doc->root);
        return page;
    }
    // The words of block i, joined by blanks.
    static std::string Words(const UiTextpage& page, size_t i) {
        std::string out;
        const UiTextLayout& layout = page.blocks[i].layout;
        for (uint32_t k = 0; k < layout.wordCount; ++k) {
            if (layout.words[k].length == 0)
                continue;
            if (!out.empty())
                out += ' ';
            out.append(layout.words[k].text, layout.words[k].length);
        }
        return out;
    }
    // Content height in pixels: the first block's top to the last one's bottom.
    static float Content(const UiTextpage& page) {
        return page.blocks[0].rect[3] - page.blocks[page.blockCount - 1].rect[1];
    }
    UiScriptResource* doc = nullptr;
    int documentCount = 0;
};

TEST_F(UiTextpageTest, BlocksSeparatorsAndStyleLines) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
        std::vector<float> sizes;   // pixels per em of each block
    };
    const Case cases[] = {
        {"One block\\nin the page style", {"One block in the page style"}, {10}},
        {"a::b c:d", {"a::b c:d"}, {10}},   // two colons stay text
        {"Intro:::Heading\\nTitle:::Body\\nMore", {"Intro", "Title", "More"}, {10, 40, 20}},
        {"Intro:::Heading\\r\\n\\r\\nTitle:::Nobody\\nStill heading", {"Intro", "Title", "Still heading"}, {10, 40, 40}},
        {"Intro:::\\nPlain", {"Intro", "Plain"}, {10, 10}},   // an empty style line keeps the style
        {"Intro:::Body", {"Intro"}, {10}},                     // nothing after the style line
        {":::Body\\nFirst", {"", "First"}, {10, 20}},           // an empty first block takes its place
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UiTextpage* page = Page(c.text);
        ASSERT_EQ(page->blockCount, c.words.size());
        float cursor = 25 * 20;
        for (size_t i = 0; i < page->blockCount; ++i) {
            const UiTextpage::Block& b = page->blocks[i];
            EXPECT_EQ(Words(*page, i), c.words[i]);
            EXPECT_EQ(b.style.size, c.sizes[i]);
            EXPECT_EQ(b.rect[0], 0.0f);
            EXPECT_EQ(b.rect[2], 400.0f);
            EXPECT_EQ(b.rect[3], cursor) << "blocks stack down from the page's top";
            const float lineHeight = b.style.Font()->GetLineHeight();
            EXPECT_FLOAT_EQ(b.rect[3] - b.rect[1], lineHeight * float(b.layout.lineCount) * b.style.size);
            cursor = b.rect[1] - lineHeight * 0.5f * b.style.size;   // the block gap
        }
        EXPECT_FALSE(page->scrolled);
    }
}

TEST_F(UiTextpageTest, StyleFromAnotherDocumentAndNoFont) {
    UiScriptResource* styles =
        Load("styles.ui", std::string("UiLabel Caption is fontname := \"") + kFont + "\"; fontsize := 3 end\n");
    Frame(styles->root);   // the body sets the font
    UiTextpage* page = Page("Intro:::Caption\\nBig");
    ASSERT_EQ(page->blockCount, 2u);
    EXPECT_EQ(page->blocks[1].style.size, 60.0f) << "found in another loaded document";

    // A style element without a font: its blocks are skipped and take no space.
    doc = Load("nofont.ui", "UiLabel Bare is fontsize := 3 end\n"
                            "UiTextpage p is autosize := false; fontname := \"" + std::string(kFont) +
                                "\"; width := 20; height := 25; text := \"A:::Bare\\nB:::Bare\\nC\" end\n");
    UiTextpage* bare = static_cast<UiTextpage*>(Find(doc->root, "p"));
    Frame(doc->root);
    EXPECT_EQ(bare->blockCount, 1u);
}

TEST_F(UiTextpageTest, ImageBlocksScaleToThePageAndStayReferenced) {
    WriteBmp("wide.bmp", 100, 50);
    // A page 200 pixels wide (10 units).
    UiTextpage* page = Page("Above:::\\n.image  /doc/wide.bmp\\nnot shown:::\\n.image /doc/missing.bmp:::\\nBelow", 10, 25);
    ASSERT_EQ(page->blockCount, 3u);
    const UiTextpage::Block& image = page->blocks[1];
    ASSERT_TRUE(image.texture);
    EXPECT_EQ(image.rect[0], 12.5f);
    EXPECT_EQ(image.rect[2] - image.rect[0], 175.0f);
    EXPECT_EQ(image.rect[3] - image.rect[1], 87.5f);
    EXPECT_EQ(Words(*page, 2), "Below");
    // The missing image takes no space; its gap is still added.
    const float gap = page->blocks[0].style.Font()->GetLineHeight() * 0.5f * 10.0f;
    EXPECT_FLOAT_EQ(page->blocks[2].rect[3], image.rect[1] - 2 * gap);
    EXPECT_EQ(page->images.size(), 2u) << "every image named, loaded or not";
    Frame(doc->root);
    EXPECT_EQ(page->images.size(), 2u) << "each entered once";
    // The image is drawn at the page layer without opacity: white corners.
    bool drawn = false;
    for (const UiBucket& b : Buckets(*canvas))
        if (b.state && b.state->texture.Get() == image.texture.Get())
            drawn = true;
    EXPECT_TRUE(drawn);
}

TEST_F(UiTextpageTest, ScrollsOnePixelTallerNarrowedWithTheTopShown) {
    const char text[] = "First words of a page:::Body\\nA body that is long enough to wrap over a few lines "
                        "of the narrow page.";
    UiTextpage* tall = Page(text, 20, 29);
    ASSERT_FALSE(tall->scrolled);
    const float content = Content(*tall);
    // A page exactly as tall as the content.
    float units = content / 20.0f;
    while (units * 20.0f < content)
        units = std::nextafter(units, 1e9f);
    UiTextpage* exact = Page(text, 20, units);
    EXPECT_FALSE(exact->scrolled) << "exactly as tall";
    EXPECT_EQ(exact->blocks[0].rect[2], 400.0f);

    const float smaller = units - 1.0f / 20.0f;
    UiTextpage* page = Page(text, 20, smaller);
    ASSERT_TRUE(page->scrolled) << "one pixel taller";
    for (size_t i = 0; i < page->blockCount; ++i)
        EXPECT_EQ(page->blocks[i].rect[2], 400.0f - 40.0f) << "narrowed by 2 units";
    EXPECT_FLOAT_EQ(page->halfView, smaller / 2.0f);
    const float o = Content(*page) / 20.0f;
    EXPECT_FLOAT_EQ(page->scrollPosition, o - page->halfView) << "the top first";
    // Drawn lifted by content - (half view + position) x u = 0: the first block's top at the page top.
    const float lift = Content(*page) - (page->halfView + page->scrollPosition) * 20.0f;
    EXPECT_NEAR(page->blocks[0].rect[3] + lift, smaller * 20.0f, 1e-3f);
    // Blocks stay stacked after narrowing: no overlap and the same gaps.
    for (size_t i = 1; i < page->blockCount; ++i)
        EXPECT_LT(page->blocks[i].rect[3], page->blocks[i - 1].rect[1]);
}

TEST_F(UiTextpageTest, WheelScrollsTheNarrowedPageToItsEnd) {
    std::string text = "Top";
    for (int i = 0; i < 40; ++i)
        text += " word" + std::to_string(i);
    text += " End";
    UiTextpage* page = Page(text, 10, 4);
    ASSERT_TRUE(page->scrolled);
    const float o = Content(*page) / 20.0f;
    for (int i = 0; i < 400; ++i) {
        Event(kEvent_MouseMove, 0, 5, 2);
        ui.AddWheel(0, -1, false);
        Frame(doc->root, 40, 30);
    }
    EXPECT_FLOAT_EQ(page->scrollPosition, page->halfView) << "at the bottom";
    const float lift = Content(*page) - (page->halfView + page->scrollPosition) * 20.0f;
    EXPECT_NEAR(page->blocks[page->blockCount - 1].rect[1] + lift, 0.0f, 1e-2f) << "the last line reaches the bottom";
    EXPECT_GT(o, 4.0f);
}

}  // namespace
