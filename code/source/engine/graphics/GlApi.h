// GlApi: the system's OpenGL headers (1.1 functions, later types and constants), without <windows.h>.
#pragma once
// On Windows the headers want only the two calling-convention macros: given them, they leave out
// <windows.h>, whose macros would rename engine functions (SetCurrentDirectory and the like).
#if defined(_WIN32) && !defined(APIENTRY) && !defined(WINGDIAPI)
#define APIENTRY __stdcall
#define WINGDIAPI __declspec(dllimport)
#include <GL/gl.h>
#include <GL/glext.h>
#undef APIENTRY
#undef WINGDIAPI
#else
#include <GL/gl.h>
#include <GL/glext.h>
#endif
