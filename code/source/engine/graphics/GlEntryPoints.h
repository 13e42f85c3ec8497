// GlEntryPoints: the process-wide table of the OpenGL functions beyond version 1.1, loaded by name.
#pragma once
#include <cstdint>

#include "graphics/GlApi.h"

// The entries in load order: the member name (the function's name without "gl") and its type.
#define GL_ENTRY_POINTS(X) \
    X(ActiveTexture, PFNGLACTIVETEXTUREPROC) \
    X(AttachShader, PFNGLATTACHSHADERPROC) \
    X(BindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC) \
    X(BindBuffer, PFNGLBINDBUFFERPROC) \
    X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC) \
    X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC) \
    X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC) \
    X(BlendEquation, PFNGLBLENDEQUATIONPROC) \
    X(BlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC) \
    X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC) \
    X(BufferData, PFNGLBUFFERDATAPROC) \
    X(BufferSubData, PFNGLBUFFERSUBDATAPROC) \
    X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC) \
    X(ClientActiveTexture, PFNGLCLIENTACTIVETEXTUREARBPROC) \
    X(CompileShader, PFNGLCOMPILESHADERPROC) \
    X(CompressedTexImage1D, PFNGLCOMPRESSEDTEXIMAGE1DPROC) \
    X(CompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC) \
    X(CompressedTexImage3D, PFNGLCOMPRESSEDTEXIMAGE3DPROC) \
    X(CopyTexSubImage3D, PFNGLCOPYTEXSUBIMAGE3DPROC) \
    X(CreateProgram, PFNGLCREATEPROGRAMPROC) \
    X(CreateShader, PFNGLCREATESHADERPROC) \
    X(DeleteBuffers, PFNGLDELETEBUFFERSPROC) \
    X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC) \
    X(DeleteProgram, PFNGLDELETEPROGRAMPROC) \
    X(DeleteShader, PFNGLDELETESHADERPROC) \
    X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC) \
    X(DetachShader, PFNGLDETACHSHADERPROC) \
    X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
    X(DrawRangeElements, PFNGLDRAWRANGEELEMENTSPROC) \
    X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC) \
    X(FogCoordPointer, PFNGLFOGCOORDPOINTERPROC) \
    X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC) \
    X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC) \
    X(GenBuffers, PFNGLGENBUFFERSPROC) \
    X(GenerateMipmap, PFNGLGENERATEMIPMAPPROC) \
    X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC) \
    X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC) \
    X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC) \
    X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC) \
    X(GetProgramiv, PFNGLGETPROGRAMIVPROC) \
    X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC) \
    X(GetShaderiv, PFNGLGETSHADERIVPROC) \
    X(GetStringi, PFNGLGETSTRINGIPROC) \
    X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC) \
    X(LinkProgram, PFNGLLINKPROGRAMPROC) \
    X(MapBuffer, PFNGLMAPBUFFERPROC) \
    X(SecondaryColorPointer, PFNGLSECONDARYCOLORPOINTERPROC) \
    X(ProgramParameteri, PFNGLPROGRAMPARAMETERIPROC) \
    X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC) \
    X(SampleCoverage, PFNGLSAMPLECOVERAGEPROC) \
    X(ShaderSource, PFNGLSHADERSOURCEPROC) \
    X(TexImage3D, PFNGLTEXIMAGE3DPROC) \
    X(TexSubImage3D, PFNGLTEXSUBIMAGE3DPROC) \
    X(Uniform1i, PFNGLUNIFORM1IPROC) \
    X(Uniform4fv, PFNGLUNIFORM4FVPROC) \
    X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC) \
    X(UnmapBuffer, PFNGLUNMAPBUFFERPROC) \
    X(UseProgram, PFNGLUSEPROGRAMPROC) \
    X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)

const uint32_t kGlEntryPointCount = 59;

// One pointer per entry, null until loaded. Written only while a device initialises (on the main
// thread, before other threads draw); afterwards every thread reads it without a lock.
struct GlEntryPoints {
#define GL_ENTRY_MEMBER(name, type) type name;
    GL_ENTRY_POINTS(GL_ENTRY_MEMBER)
#undef GL_ENTRY_MEMBER
};

// The table shared by every device and device object.
extern GlEntryPoints gGl;
// The OpenGL names of the entries, in load order.
extern const char* const kGlEntryPointNames[kGlEntryPointCount];

// Fills every entry that is still null with the driver's address for its name; entries loaded by an
// earlier device stay. A name the driver does not offer stays null. Needs a current context.
void LoadGlEntryPoints();
