// UiTextStyle and UiTextLayout: style copies and the text block's layout steps.
#include "ui/UiTextStyle.h"

#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "ui/UiFontmap.h"

// Copies and reads text styles, and turns a character buffer into positioned words that can be
// hit-tested. Layout runs in a fixed order: Tokenize fills the word records, MeasureWords sizes
// them, BreakLines groups them into lines, and the two Place methods, in either order, write x and
// y. HitTest then reads those results, so it needs the font and size used for measuring. Words
// point into the caller's buffer, which must stay alive and unchanged until the last measuring or
// hit test. The live records are bounded by wordCount and lineCount, not by the vector sizes.
UiTextStyle::UiTextStyle()
    : size(12.0f), fillColor{0, 0, 0, 0}, gradientColor{0, 0, 0, 0}, fillShadowColor{0, 0, 0, 0},
      outlineColor{0, 0, 0, 0}, textColor{1.0f, 0.78f, 0.4f, 1.0f}, textShadowColor{0, 0, 0, 1.0f}, border(0) {}

// The copy constructor has no initializer list and relies on this alone, so a new field must be
// added here or copies will miss it.
void UiTextStyle::InitCopy(const UiTextStyle& other) {
    font = other.font;
    image = other.image;
    size = other.size;
    fillColor = other.fillColor;
    gradientColor = other.gradientColor;
    fillShadowColor = other.fillShadowColor;
    outlineColor = other.outlineColor;
    textColor = other.textColor;
    textShadowColor = other.textShadowColor;
    border = other.border;
}

void UiTextStyle::Assign(const UiTextStyle& other) {
    if (this != &other)
        InitCopy(other);
}

void UiTextStyle::SetFont(SharedRef&& fontRef) { font = std::move(fontRef); }

void UiTextStyle::ClearFont() { font.Reset(); }

UiFontmap* UiTextStyle::Font() const { return font.As<UiFontmap>(); }

GrTexture* UiTextStyle::LoadedImage() const {
    const GrTextureResource* resource = image.As<GrTextureResource>();
    if (!resource || resource->State() != kState_LoadSuccess)
        return nullptr;
    return resource->texture.As<GrTexture>();
}

static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void UiTextLayout::Tokenize(char* text) {
    wordCount = 0;
    lineCount = 0;
    if (!text)
        return;
    char* p = text;
    // Each pass takes a run of non-blanks and then the blanks after it. Text that starts with a
    // blank gives a first word of length 0, which carries any leading line feeds.
    while (*p) {
        char* start = p;
        while (*p && !IsBlank(*p))
            p++;
        if (words.size() <= wordCount)
            words.resize(words.size() < 64 ? 64 : words.size() * 2);
        UiTextWord& word = words[wordCount];
        word = UiTextWord{start, uint32_t(p - start), uint32_t(start - text), 0, 0, 0, 0, 0, 0};
        while (*p && IsBlank(*p)) {
            // Counted before the byte is overwritten, as BreakLines can no longer see the line
            // feeds. In "ab\n\ncd" the first word gets 2 and the second has offset 4.
            if (*p == '\n')
                word.lineBreaks++;
            *p++ = 0;
        }
        wordCount++;
    }
}

void UiTextLayout::MeasureWords(float size, const UiFontmap* font) {
    float height = font ? (font->GetAscent() + font->GetDescent()) * size : 0.0f;
    for (uint32_t i = 0; i < wordCount; ++i) {
        UiTextWord& word = words[i];
        word.width = font ? font->MeasureWidth(word.text, word.length) * size : 0.0f;
        word.height = height;
    }
}

// Growing the vector can move the records, so line pointers or references taken before this call
// must not be used after it.
UiTextLine& UiTextLayout::NewLine(uint32_t firstWord) {
    if (lines.size() <= lineCount)
        lines.resize(lines.size() < 64 ? 64 : lines.size() * 2);
    UiTextLine& line = lines[lineCount++];
    line = UiTextLine{firstWord, 0, 0.0f, false};
    return line;
}

void UiTextLayout::BreakLines(float width, float space) {
    lineCount = 0;
    // Guarantees one line even without words, which keeps every lineCount - 1 index valid.
    NewLine(0);
    for (uint32_t j = 0; j < wordCount; ++j) {
        if (j > 0) {
            // Two line feeds after a word add two lines: the first stays empty as a blank line,
            // the second receives word j.
            for (uint32_t k = 0; k < words[j - 1].lineBreaks; ++k) {
                lines[lineCount - 1].paragraphEnd = true;
                NewLine(j);
            }
        }
        UiTextLine* line = &lines[lineCount - 1];
        uint32_t n = line->wordCount;
        float w = words[j].width;
        float needed = line->width + w + (n > 0 ? float(n - 1) * space : 0.0f);
        if (width < needed)
            line = &NewLine(j);
        words[j].line = lineCount - 1;
        line->wordCount++;
        line->width += w;
    }
    lines[lineCount - 1].paragraphEnd = true;
}

void UiTextLayout::PlaceHorizontally(float width, float space, int32_t alignment) {
    int32_t horizontal = alignment & 7;
    for (uint32_t k = 0; k < lineCount; ++k) {
        const UiTextLine& line = lines[k];
        float n = float(line.wordCount);
        float x = 0.0f, gap = 0.0f;
        switch (horizontal) {
        case kUiAlign_Left:
            gap = space;
            break;
        case kUiAlign_Right:
            x = width - line.width - n * space;
            gap = space;
            break;
        case kUiAlign_Center:
            x = (width - line.width - n * space) / 2.0f;
            gap = space;
            break;
        // Stretches the gaps to fill the width: at width 100, three words totalling 70 get gaps of
        // 15. A paragraph's last line keeps the normal space.
        case kUiAlign_Block:
            // One word has no gap to stretch; it stays at 0 either way.
            gap = line.paragraphEnd || line.wordCount < 2 ? space : (width - line.width) / (n - 1.0f);
            break;
        default:
            break;
        }
        for (uint32_t i = 0; i < line.wordCount; ++i) {
            UiTextWord& word = words[line.firstWord + i];
            word.x = x;
            x += word.width + gap;
        }
    }
}

void UiTextLayout::PlaceVertically(float height, float size, const UiFontmap* font, int32_t alignment) {
    float h = font ? font->GetLineHeight() * size : 0.0f;
    float a = font ? font->GetAscent() * size : 0.0f;
    float d = font ? font->GetDescent() * size : 0.0f;
    float n = float(lineCount);
    float total = a - d + (n - 1.0f) * h;
    float first = 0.0f, step = 0.0f;
    switch (alignment & 0x38) {
    case kUiAlign_Top:
        first = height - a;
        step = h;
        break;
    case kUiAlign_Bottom:
        first = (n - 1.0f) * h - d;
        step = h;
        break;
    case kUiAlign_Middle:
        // Half of total plus height is the top edge of the centred block. With height 100, a 8, d
        // -2, h 12 and three lines, total is 34, the top is 67 and the baselines are 59, 47 and
        // 35.
        first = (total + height) / 2.0f - a;
        step = h;
        break;
    case kUiAlign_Fill:
        first = height - a;
        // One line has nothing to spread over.
        step = lineCount > 1 ? h + (height - total) / (n - 1.0f) : h;
        break;
    default:
        break;
    }
    for (uint32_t k = 0; k < lineCount; ++k) {
        const UiTextLine& line = lines[k];
        for (uint32_t i = 0; i < line.wordCount; ++i)
            words[line.firstWord + i].y = first - float(k) * step;
    }
}

int64_t UiTextLayout::HitTest(const UiFontmap* font, float size, float x, float y) const {
    // Since y grows upwards, the scan starts at the lowest line and stops at the first whose top
    // is above the point. Points below the block therefore hit the last line that has words.
    for (uint32_t k = lineCount; k-- > 0;) {
        const UiTextLine& line = lines[k];
        if (line.wordCount == 0)
            continue;
        const UiTextWord& first = words[line.firstWord];
        if (!(y < first.y + first.height))
            continue;
        if (x < first.x)
            return first.offset;
        for (uint32_t i = 0; i < line.wordCount; ++i) {
            const UiTextWord& word = words[line.firstWord + i];
            int64_t index = font ? font->HitTest(word.text, word.length, (x - word.x) / size) : -1;
            if (index >= 0)
                return index + word.offset;
            // A point in the gap between words maps to the byte just before the next word: 2 in
            // "ab cd".
            if (i + 1 < line.wordCount && words[line.firstWord + i + 1].x > x)
                return int64_t(words[line.firstWord + i + 1].offset) - 1;
        }
        if (k + 1 < lineCount && lines[k + 1].firstWord < wordCount)
            return int64_t(words[lines[k + 1].firstWord].offset) - 1;
        return -1;
    }
    return 0;
}
