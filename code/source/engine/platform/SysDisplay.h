// SysDisplay: the display's modes and the full-screen state of a window.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "image/GrFormat.h"

struct SysWindow;

// One display mode: seven 32-bit fields.
struct SysDisplayMode {
    uint32_t index;          // 0 in every entry made here
    GrPixelLayout layout;    // pixel format of the mode's bit depth
    GrComponentType type;
    uint32_t width;
    uint32_t height;
    float refresh;           // Hz; 0 when not reported
    uint32_t flags;          // bits 1-2 fixed output: 0 default, 1 stretched, 2 centred
};
static_assert(sizeof(SysDisplayMode) == 28, "seven 32-bit fields");

// The pixel format of a bit depth: 8 palette, 15/16 packed sRGB, 24/32 8-bit sRGB, 30 10-10-10-2,
// other depths none; 0 bits (not reported) gives 0 and 0.
void SysDisplayModeFormat(uint32_t bitsPerPixel, GrPixelLayout* layout, GrComponentType* type);
// Fills the list (emptied first) with the primary display's modes in the system's order,
// duplicates kept.
void SysEnumDisplayModes(Array<SysDisplayMode>& list);

// What a full-screen switch asks of the display.
struct SysFullscreenRequest {
    uint32_t width;
    uint32_t height;
    int32_t refresh;        // whole Hz; 0 leaves the rate to the system
    int32_t fixedOutput;    // 0 default, 1 stretched, 2 centred
    uint32_t fields;        // the display-settings field flags the request sets (kDisplayField_*)
};
// Field flags of a display-settings record: which of its values are given.
const uint32_t kDisplayField_FixedOutput = 0x20000000;
const uint32_t kDisplayField_BitsPerPixel = 0x40000;
const uint32_t kDisplayField_Width = 0x80000;
const uint32_t kDisplayField_Height = 0x100000;
const uint32_t kDisplayField_Frequency = 0x400000;
// The request for a mode: 32 bits a pixel, its size, the refresh truncated toward zero when it is
// finite and within 1 to 1000 Hz (else 0, left to the system), the fixed output from flags bits
// 1-2; fields names the size and depth, the frequency when not 0, the fixed output when asked.
SysFullscreenRequest SysFullscreenRequestFor(const SysDisplayMode& mode);

// The place of a new window: the top left of its frame on the screen and its client size.
struct SysWindowPlacement {
    int32_t left;
    int32_t top;
    uint32_t width;
    uint32_t height;
};
// The largest size of the shape of width x height that fits areaWidth x areaHeight, rounded to
// the nearest pixel without ever passing the area, at least 1 x 1; a size that fits is kept, and so
// is any size when the area or the size is empty (nothing to fit).
void SysFitSize(uint32_t* width, uint32_t* height, uint32_t areaWidth, uint32_t areaHeight);
// Where a window whose client area asks width x height goes on a screen whose work area is area
// (left, top, right, bottom) and whose frame is frame thick (left, top, right, bottom): the client
// size fitted so that the framed window fits the work area, the frame at (0, 0) when it lies inside
// the work area there, else at the work area's top left.
SysWindowPlacement SysPlaceWindow(uint32_t width, uint32_t height, const int32_t area[4], const int32_t frame[4]);
// The primary display's work area (less the task bars and panels) as left, top, right, bottom in
// screen pixels; false when there is no screen to ask (a video driver that draws to memory).
bool SysDisplayWorkArea(int32_t area[4]);

// Switches the window held in the first field of *windowHolder (a SysGlContext or a SysWindow*
// variable) to full screen at the display mode matching the request; saves the window's rectangle
// and style unless it is already full screen. 0 on success; non-zero leaves the window unchanged.
int32_t SysEnterFullscreen(const void* windowHolder, const SysDisplayMode* mode);
// Restores the display and the saved rectangle and style when the window is full screen.
void SysLeaveFullscreen(const void* windowHolder);
