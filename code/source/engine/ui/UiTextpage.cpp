// UiTextpage: a label whose text is a short document of styled paragraphs and images, laid out on
// every paint and scrolled when taller than the page.
#include "ui/UiTextpage.h"

#include <algorithm>
#include <cstring>

#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

// Both ids come into play only on a paint that scrolls, where the frame is pushed before the bar
// is run inside it.
const uint32_t kPageFrameId = 256;
const uint32_t kPageBarId = 255;
const float kFullUv[4] = {0, 0, 1, 1};
// How an image block narrows for the scroll bar, in UI units: left and right edge moved left.
const float kImageNarrowLeft = 0.109375f;
const float kImageNarrowRight = 1.640625f;
// How a text block narrows: its right edge moves left by this many UI units.
const float kTextNarrow = 2.0f;

// The font of a style when it is loaded, else null.
UiFontmap* LoadedFont(const UiTextStyle& style) {
    UiFontmap* font = style.Font();
    return font && font->State() == kState_LoadSuccess ? font : nullptr;
}

// The element of that name in the page's document, else in every registered document.
UiElement* FindStyleElement(UiScriptRoot* root, StringView name) {
    // A page with a root looks nowhere else. The registry is searched only when root is null, and
    // there the first document holding the name wins.
    if (root)
        return root->FindTemplate(name);
    // A counted snapshot: documents may load and leave the registry on other threads meanwhile.
    Array<SharedRef> documents = UiScriptResource::Registry().Snapshot();
    for (SharedRef& ref : documents) {
        UiScriptRoot& other = ref.As<UiScriptResource>()->root;
        int32_t at = other.module.MemberIndex(name);
        if (at >= 0)
            return UiAsElement(other.module.Members()[uint32_t(at)]);
    }
    return nullptr;
}

// Lays a text block's words out in width w at the style's size; returns the block's height.
float LayoutText(UiTextLayout& layout, const UiTextStyle& style, const UiFontmap* font, float w, int32_t alignment) {
    // The words must already be tokenized and measured at this size, and font must not be null.
    // Narrow can therefore call this again with a smaller width without measuring anew. Lines are
    // broken before they are counted: 3 lines at line height 1.2 and size 20 give 72.
    const float s = style.size;
    layout.BreakLines(w, 0.2f * s);
    layout.PlaceHorizontally(w, 0.2f * s, alignment);
    layout.PlaceVertically(0, s, font, kUiAlign_Top);
    return font->GetLineHeight() * float(layout.lineCount) * s;
}

}  // namespace

UiTextpage::UiTextpage() : UiLabel(kUiType_Textpage) {}

UiTextpage::~UiTextpage() { images.clear(); }

// The blocks, their count and the scrolled flag are not copied, since the next visible paint works
// them out again.
void UiTextpage::CopyFrom(const UiTextpage& from) {
    UiLabel::CopyFrom(from);
    blockGap = from.blockGap;
    images = from.images;
    scrollPosition = from.scrollPosition;
    halfView = from.halfView;
}

void UiTextpage::ApplyTemplate(UiElement* templ) {
    if (!UiCopyFromTemplate<UiTextpage>(*this, templ, kUiType_Textpage))
        UiCopyFromTemplate<UiLabel>(*this, templ, kUiType_Label);
}

void UiTextpage::ReadIni(const IniDocument& ini, uint32_t section, UiElement* templ) {
    UiCopyFromTemplate<UiTextpage>(*this, templ, kUiType_Textpage);
    UiLabel::ReadIni(ini, section, templ);
}

// Slots are reused from paint to paint, so only the first blockCount entries are current. The
// rectangle and style keep their old contents until the caller sets them. The texture must be
// cleared, because its presence is what marks an image block in Narrow and Paint. The returned
// reference holds only until the next call, which may move the vector.
UiTextpage::Block& UiTextpage::NextBlock() {
    if (blockCount == blocks.size())
        blocks.emplace_back();
    Block& b = blocks[blockCount++];
    b.texture.Reset();
    b.aspect = 0;
    b.layout.Reset();
    return b;
}

GrTexture* UiTextpage::LoadImage(const char* path, size_t length) {
    String name;
    name.AppendBytes(path, uint32_t(length));
    SharedRef ref = GrTextureResource::FindOrCreate(name, kResource_Find | kResource_Create);
    GrTextureResource* resource = ref.As<GrTextureResource>();
    if (!resource)
        return nullptr;
    bool known = false;
    // Layout runs on every visible paint, so without this check the list would gain an entry per
    // image each time. A resource is listed before it loads, so one that fails is kept too.
    for (const SharedRef& image : images)
        known = known || image.Get() == resource;
    if (!known)
        images.push_back(ref);
    resource->Load();
    return resource->State() == kState_LoadSuccess ? resource->texture.As<GrTexture>() : nullptr;
}

void UiTextpage::Layout(UiSystem& ui, float x0, float x1, float y1) {
    blockCount = 0;
    const String& document = text.Text();
    if (document.IsEmpty())
        return;
    // The walk writes NULs over separators and line ends, so it needs a copy that leaves the
    // element's text untouched. The added NUL ends the last block.
    scratch.assign(document.Data(), document.Data() + document.Length());
    scratch.push_back(0);
    char* p = scratch.data();
    char* const end = p + document.Length();
    const int32_t alignment = int32_t(DomTruncate(textalign.Value()));
    float cursor = y1;
    for (;;) {
        // In "Hi:::big\nYo" the first block is "Hi", "big" names the style and "Yo" is the next
        // block. With no separator left, the search returns end and this block is the last.
        char* separator = std::search(p, end, kUiPageSeparator, kUiPageSeparator + 3);
        if (separator != end)
            std::memset(separator, 0, 3);
        const UiTextStyle& top = ui.TextStyle();
        // Without a loaded font the block and its gap are left out, but the style line after it is
        // still read, so later blocks can appear.
        if (UiFontmap* font = LoadedFont(top)) {
            const float s = top.size;
            if (std::strncmp(p, ".image", 6) == 0) {
                const char* path = p + 6;
                while (*path == ' ' || *path == '\t')
                    ++path;
                size_t length = std::strcspn(path, "\r\n");
                if (length > 0) {
                    GrTexture* texture = LoadImage(path, length);
                    if (texture) {
                        // A page from 0 to 160 places the image from 10 to 150. A 200 by 100
                        // texture has aspect 0.5 and so becomes 70 high. A texture of zero width
                        // gets height 0 instead of a division by zero.
                        const float e = 0.875f * (x1 - x0);
                        const float left = x0 + (x1 - x0) / 16.0f;
                        const float aspect = texture->width != 0 ? float(texture->height) / float(texture->width) : 0.0f;
                        const float height = e * aspect;
                        Block& b = NextBlock();
                        b.rect[0] = left;
                        b.rect[1] = cursor - height;
                        b.rect[2] = left + e;
                        b.rect[3] = cursor;
                        b.texture = SharedRef(texture);
                        b.aspect = aspect;
                        cursor -= height;
                    }
                }
            } else {
                Block& b = NextBlock();
                b.style = top;
                b.layout.Tokenize(p);
                b.layout.MeasureWords(s, font);
                const float height = LayoutText(b.layout, b.style, font, x1 - x0, alignment);
                b.rect[0] = x0;
                b.rect[1] = cursor - height;
                b.rect[2] = x1;
                b.rect[3] = cursor;
                cursor -= height;
            }
            // The gap also follows an image that did not load. With line height 1.2, blockGap 0.5
            // and size 20 it is 12 pixels.
            cursor -= font->GetLineHeight() * float(blockGap) * s;
        }
        if (separator == end)
            return;
        // The style line names the element whose label style the next block takes.
        char* line = separator + 3;
        size_t nameLength = std::strcspn(line, "\r\n");
        char* rest = line + nameLength;
        while (rest < end && (*rest == '\r' || *rest == '\n'))
            ++rest;
        if (nameLength > 0) {
            // The line breaks had to be skipped first, as that loop would stop at this NUL. An
            // empty or unknown name keeps the current style.
            line[nameLength] = 0;
            if (UiElement* found = FindStyleElement(root, StringView(line))) {
                UiLabel temporary;
                temporary.ApplyTemplate(found);
                ui.TextStyle() = temporary.GetTextStyle(1.0f);
            }
        }
        if (rest >= end)
            return;
        p = rest;
    }
}

// Y grows upward and blocks run from top to bottom. If a block at 70 to 170 shrinks to 90 high,
// its bottom rises to 80, and a next block at 40 to 60 moves to 50 to 70, keeping the gap of 10.
// Text that gains lines makes shift negative and pushes later blocks down.
void UiTextpage::Narrow(float u) {
    const int32_t alignment = int32_t(DomTruncate(textalign.Value()));
    float shift = 0;   // how far the blocks above grew shorter (pixels)
    for (size_t i = 0; i < blockCount; ++i) {
        Block& b = blocks[i];
        b.rect[1] += shift;
        b.rect[3] += shift;
        const float before = b.rect[3] - b.rect[1];
        float after = before;
        if (b.texture) {
            b.rect[0] -= kImageNarrowLeft * u;
            b.rect[2] -= kImageNarrowRight * u;
            after = (b.rect[2] - b.rect[0]) * b.aspect;
        } else if (const UiFontmap* font = LoadedFont(b.style)) {
            b.rect[2] -= kTextNarrow * u;
            after = LayoutText(b.layout, b.style, font, b.rect[2] - b.rect[0], alignment);
        }
        b.rect[1] = b.rect[3] - after;
        shift += before - after;
    }
}

// Layout first uses the full width, and only content that is too tall is narrowed and given a bar.
// Block rectangles are in pixels while placed and scrollPosition are in UI units, hence the
// factors of u.
void UiTextpage::Paint(UiSystem& ui) {
    if (hidden.ToBool())
        return;
    const int32_t layer = ui.GetLayer();
    ui.SetLayer(layer + int32_t(DomTruncate(priority.Value())));
    ui.PushStyle(style);
    float page[4] = {placed[0], placed[1], placed[2], placed[3]};
    ui.ToScreenRect(page);
    Layout(ui, page[0], page[2], page[3]);

    scrolled = false;
    float lift = 0;
    const float u = ui.uiScale;
    if (blockCount > 0) {
        float content = blocks[0].rect[3] - blocks[blockCount - 1].rect[1];
        const float pageHeight = placed[3] - placed[1];
        if (content > pageHeight * u) {
            scrolled = true;
            Narrow(u);
            // The narrowed blocks' own height: narrowing may add lines or shorten images, and the
            // scroll range must reach the last line.
            content = blocks[0].rect[3] - blocks[blockCount - 1].rect[1];
            const float zero[4] = {0, 0, 0, 0};
            ui.PushFrame(kPageFrameId, zero);
            const float o = content / u;
            const float w = std::min(o, pageHeight) / 2.0f;
            halfView = w;
            // The position is the middle of the view, measured from the content's bottom. Content
            // of 100 on a page of 40 gives w = 20 and a range of 20 to 80. The initial 1e36
            // becomes 80, where lift is 0 and the top shows; at 20 the lift is 60 units. If
            // narrowing made the content shorter than the page, w is half of it and the range is
            // one point.
            scrollPosition = std::min(std::max(scrollPosition, w), o - w);
            const float bar[4] = {placed[2] - 1.0f, placed[1], placed[2], placed[3]};
            scrollPosition = ui.DoVScrollbar(kPageBarId, bar, scrollPosition, w, 0.0f, o, placed, 0.125f);
            const float clip[4] = {placed[0], placed[1], placed[2] - 1.0f, placed[3]};
            ui.SetClipRect(clip);
            lift = content - (halfView + scrollPosition) * u;
        }
    }

    UiCanvas* canvas = ui.canvas.As<UiCanvas>();
    const Vec4 white{1, 1, 1, 1};
    for (size_t i = 0; i < blockCount; ++i) {
        const Block& b = blocks[i];
        if (GrTexture* texture = b.texture.As<GrTexture>()) {
            if (canvas && ui.error == 0) {
                float r[4] = {b.rect[0], b.rect[1] + lift, b.rect[2], b.rect[3] + lift};
                canvas->DrawImage(r, white, white, texture, kFullUv);
            }
            continue;
        }
        // Word offsets are relative to the block's top edge, so scrolling needs no new layout.
        const float top = b.rect[3] + lift;
        for (uint32_t k = 0; k < b.layout.wordCount; ++k) {
            const UiTextWord& word = b.layout.words[k];
            if (word.length == 0)
                continue;
            ui.DrawStyledBox(word.text, word.length, b.style, b.rect[0] + word.x, top + word.y, 0, 0, 2.0f, 0);
        }
    }

    // The flag was set in this same paint, so the clip and frame are undone exactly when they were
    // set up, in reverse order and before the style and layer.
    if (scrolled) {
        ui.ClearClipRect();
        ui.PopFrame();
    }
    ui.PopStyle();
    ui.SetLayer(layer);
}
