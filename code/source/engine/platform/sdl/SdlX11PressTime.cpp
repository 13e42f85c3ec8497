// SdlX11PressTime: the X server's time of a mouse button press, read from SDL's window-system event.
// Kept apart from the rest of the backend: Xlib's headers define names such as None and Bool.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "platform/sdl/SdlPlatform.h"

bool SdlX11PressTime(const SDL_Event& event, uint8_t* button, uint32_t* timeMs) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const SDL_SysWMmsg* message = event.type == SDL_SYSWMEVENT ? event.syswm.msg : nullptr;
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != ButtonPress)
        return false;
    const XButtonEvent& press = message->msg.x11.event.xbutton;
    if (press.button < Button1 || press.button > Button3)   // 4 to 7 are wheel notches
        return false;
    *button = uint8_t(press.button);
    *timeMs = uint32_t(press.time);   // the server's milliseconds, wrapping at 32 bits
    return true;
#else
    static_cast<void>(event), static_cast<void>(button), static_cast<void>(timeMs);
    return false;
#endif
}
