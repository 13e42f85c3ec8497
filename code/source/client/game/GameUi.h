// GameUi: what the game's drawing and colour built-ins ask of the user interface, registered by
// the user interface when it starts; before that nothing is drawn and no colour value is made.
#pragma once
#include <cstdint>

#include "core/String.h"

class DomContext;
class DomValue;

// A colour of the user interface: red, green, blue, alpha.
struct GameUiColor {
    float r, g, b, a;
};

// A screen rectangle from (x0, y0) to (x1, y1).
struct GameUiRect {
    float x0, y0, x1, y1;
};

// The user interface system's current frame as the game's built-ins draw into it.
class GameUi {
public:
    virtual ~GameUi() = default;

    // A new colour script value made in the context.
    virtual DomValue* NewColor(DomContext& context, const GameUiColor& color) = 0;
    // The colour of a colour script value; false for any other value.
    virtual bool ReadColor(DomValue* value, GameUiColor& color) = 0;
    // The canvas draw layer, and setting it.
    virtual int32_t GetLayer() = 0;
    virtual void SetLayer(int32_t layer) = 0;
    // A vertical gradient fill, the colours scaled by the frame's opacity.
    virtual void FillRectGradient(const GameUiRect& rect, const GameUiColor& top, const GameUiColor& bottom) = 0;
    // A line, with an arrow head when asked.
    virtual void DrawLine(float x0, float y0, float x1, float y1, const GameUiColor& color, bool arrowHead) = 0;
    // The rectangle's outline.
    virtual void DrawRectOutline(const GameUiRect& rect, const GameUiColor& color) = 0;
    // One text run in the top text style with the alignment flags.
    virtual void DrawText(const GameUiRect& rect, const String& text, int32_t align) = 0;
    // When the value is a reference to a label element: pushes a text style filled with the label's
    // style at opacity 1 and answers true; otherwise pushes nothing and answers false.
    virtual bool PushLabelStyle(DomValue* value) = 0;
    // Pops the style a PushLabelStyle pushed.
    virtual void PopStyle() = 0;
};

// The registered user interface, or null.
extern GameUi* g_gameUi;
