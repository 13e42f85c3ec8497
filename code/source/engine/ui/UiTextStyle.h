// UiTextStyle: how a box and its text look (font, size, six colours, optional image and border);
// UiTextLayout: a text block laid out in a rectangle with word wrapping and alignment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/MathTypes.h"
#include "core/SharedObj.h"

class UiFontmap;
class GrTexture;

// Alignment: horizontal part (value & 7) and vertical part (value & 0x38).
const int32_t kUiAlign_Left = 1;
const int32_t kUiAlign_Right = 2;
const int32_t kUiAlign_Center = 3;
const int32_t kUiAlign_Block = 4;
const int32_t kUiAlign_Decimal = 5;
const int32_t kUiAlign_Top = 8;
const int32_t kUiAlign_Bottom = 16;
const int32_t kUiAlign_Middle = 24;
const int32_t kUiAlign_Fill = 32;

class UiTextStyle {
public:
    // No font, size 12, zero box colours, text (1, 0.78, 0.4, 1), text shadow (0, 0, 0, 1), no image.
    UiTextStyle();
    UiTextStyle(const UiTextStyle& other) { InitCopy(other); }
    UiTextStyle& operator=(const UiTextStyle& other) {
        Assign(other);
        return *this;
    }

    // Copies every field, taking references to the font and the image.
    void InitCopy(const UiTextStyle& other);
    // The same over an existing style, releasing its previous references.
    void Assign(const UiTextStyle& other);
    // The style takes the font reference (consumed); the previous one is released.
    void SetFont(SharedRef&& fontRef);
    // No font.
    void ClearFont();
    // The font, null when none.
    UiFontmap* Font() const;
    // The image's texture when the image resource is loaded, else null (nothing is loaded here).
    GrTexture* LoadedImage() const;

    SharedRef font;            // UiFontmap
    float size;
    Vec4 fillColor;
    Vec4 gradientColor;
    Vec4 fillShadowColor;
    Vec4 outlineColor;
    Vec4 textColor;
    Vec4 textShadowColor;
    SharedRef image;           // GrTextureResource
    float border;
};

// One word of a block: position relative to the block's left and bottom edges (y the baseline).
struct UiTextWord {
    const char* text;          // NUL-terminated, inside the caller's scratch copy
    uint32_t length;
    uint32_t offset;           // byte offset in the text
    uint32_t line;
    float x, y;
    float width, height;
    uint32_t lineBreaks;       // line feeds in the white space after the word
};

struct UiTextLine {
    uint32_t firstWord;
    uint32_t wordCount;
    float width;               // word widths, spaces left out
    bool paragraphEnd;
};

// The records grow as a text needs them and are kept between layouts, so laying out the same
// text every frame allocates nothing after the first.
class UiTextLayout {
public:
    // Splits the writable NUL-terminated text into words, overwriting white space with NULs.
    void Tokenize(char* text);
    // Word widths and heights in pixels at size (pixels per em).
    void MeasureWords(float size, const UiFontmap* font);
    // Breaks the words into lines of at most width, space pixels between words.
    void BreakLines(float width, float space);
    // Word x by the horizontal part of the alignment.
    void PlaceHorizontally(float width, float space, int32_t alignment);
    // Word baselines by the vertical part of the alignment.
    void PlaceVertically(float height, float size, const UiFontmap* font, int32_t alignment);
    // Byte offset of the text at (x, y) relative to the block; -1 past the last line's end, 0
    // above every line.
    int64_t HitTest(const UiFontmap* font, float size, float x, float y) const;
    // Forgets the words and lines (capacity kept).
    void Reset() { wordCount = lineCount = 0; }

    std::vector<UiTextWord> words;
    std::vector<UiTextLine> lines;
    uint32_t wordCount = 0;
    uint32_t lineCount = 0;

private:
    UiTextLine& NewLine(uint32_t firstWord);
};
