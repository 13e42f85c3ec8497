// UiTextpage: a label whose text is a short document of styled paragraphs and images, laid out on
// every paint and scrolled when taller than the page.
#pragma once
#include <vector>

#include "core/SharedObj.h"
#include "ui/UiLabel.h"
#include "ui/UiTextStyle.h"

// The separator between the blocks of a page.
const char kUiPageSeparator[] = ":::";

class UiTextpage final : public UiLabel {
public:
    UiTextpage();
    // Releases the image references, then the label.
    ~UiTextpage() override;

    // The text-page template copy, then the label's keys.
    void ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) override;
    // Text-page or label templates.
    void ApplyTemplate(UiElement* templ) override;
    // Lays the document out in the page, narrows and scrolls it when it is taller, and draws it.
    void Paint(UiSystem& ui) override;

    // Copies the page's state (and the label's).
    void CopyFrom(const UiTextpage& from);

    // One laid-out block: window-pixel rectangle, the style it was laid out with, its words (text
    // blocks) or its texture (image blocks).
    struct Block {
        float rect[4];
        UiTextStyle style;
        UiTextLayout layout;
        SharedRef texture;   // GrTexture; none for text blocks
        float aspect = 0;    // image height over width
    };

    double blockGap = 0.5;                // lines of the current style after every block
    std::vector<SharedRef> images;        // every texture resource the document named
    float scrollPosition = 1e36f;         // units; the first paint shows the top
    float halfView = 0;

    // The blocks of the last paint (kept to reuse their storage) and how many it laid out.
    std::vector<Block> blocks;
    size_t blockCount = 0;
    // Whether the last paint scrolled.
    bool scrolled = false;

private:
    // Lays the document out into the blocks from the cursor y1 down.
    void Layout(UiSystem& ui, float x0, float x1, float y1);
    // The texture of an image block's path, entered in the image references; null when not loaded.
    GrTexture* LoadImage(const char* path, size_t length);
    // Narrows every block for the scroll bar, keeping them stacked.
    void Narrow(float u);
    Block& NextBlock();

    std::vector<char> scratch;
};
