// GlTestFunctions: the OpenGL functions beyond 1.1 that tests call by name, on every host.
#pragma once
#ifdef _WIN32
// opengl32 exports only the 1.1 functions: each later one is looked up through the platform
// layer in the context current at the call (the addresses belong to a context on Windows).
#include "graphics/GlApi.h"
#include "platform/SysGlContext.h"

template <typename Proc>
Proc GlTestFunction(const char* name) {
    return reinterpret_cast<Proc>(SysGlGetProcAddress(name));
}

#define glActiveTexture GlTestFunction<PFNGLACTIVETEXTUREPROC>("glActiveTexture")
#define glBeginQuery GlTestFunction<PFNGLBEGINQUERYPROC>("glBeginQuery")
#define glClientActiveTexture GlTestFunction<PFNGLCLIENTACTIVETEXTUREPROC>("glClientActiveTexture")
#define glDeleteQueries GlTestFunction<PFNGLDELETEQUERIESPROC>("glDeleteQueries")
#define glEndQuery GlTestFunction<PFNGLENDQUERYPROC>("glEndQuery")
#define glGenQueries GlTestFunction<PFNGLGENQUERIESPROC>("glGenQueries")
#define glGetAttribLocation GlTestFunction<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation")
#define glGetBufferParameteriv GlTestFunction<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv")
#define glGetFramebufferAttachmentParameteriv \
    GlTestFunction<PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC>("glGetFramebufferAttachmentParameteriv")
#define glGetProgramiv GlTestFunction<PFNGLGETPROGRAMIVPROC>("glGetProgramiv")
#define glGetQueryObjectui64v GlTestFunction<PFNGLGETQUERYOBJECTUI64VPROC>("glGetQueryObjectui64v")
#define glGetShaderSource GlTestFunction<PFNGLGETSHADERSOURCEPROC>("glGetShaderSource")
#define glGetUniformfv GlTestFunction<PFNGLGETUNIFORMFVPROC>("glGetUniformfv")
#define glGetUniformiv GlTestFunction<PFNGLGETUNIFORMIVPROC>("glGetUniformiv")
#define glGetVertexAttribPointerv GlTestFunction<PFNGLGETVERTEXATTRIBPOINTERVPROC>("glGetVertexAttribPointerv")
#define glGetVertexAttribiv GlTestFunction<PFNGLGETVERTEXATTRIBIVPROC>("glGetVertexAttribiv")
#define glIsFramebuffer GlTestFunction<PFNGLISFRAMEBUFFERPROC>("glIsFramebuffer")
#define glIsRenderbuffer GlTestFunction<PFNGLISRENDERBUFFERPROC>("glIsRenderbuffer")
#define glProgramParameteri GlTestFunction<PFNGLPROGRAMPARAMETERIPROC>("glProgramParameteri")
#define glVertexAttribPointer GlTestFunction<PFNGLVERTEXATTRIBPOINTERPROC>("glVertexAttribPointer")
#else
// The system's GL library exports them all.
#define GL_GLEXT_PROTOTYPES 1
#include "graphics/GlApi.h"
#endif
