// GrProgram: attaching, linking with the fixed attribute names, the link log and uniform lookups.
#include "graphics/GrProgram.h"

#include <vector>

#include "core/Log.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GrShader.h"

// Wraps one OpenGL program object, reached through the entry points in gGl. Shaders are attached
// first, then Link runs the BeforeLink hook and the link itself, and uniform locations are looked
// up on the result. When no object could be made gl_name is 0, and attaching, detaching and
// linking do nothing.
GrProgram::GrProgram() { gl_name = gGl.CreateProgram ? gGl.CreateProgram() : 0; }

GrProgram::~GrProgram() {
    if (gl_name != 0 && gGl.DeleteProgram)
        gGl.DeleteProgram(gl_name);
    gl_name = 0;
    linked = false;
}

StringView GrProgram::TypeName() const { return "GrProgram"; }

void GrProgram::Attach(GrShader* shader) {
    if (gl_name != 0 && shader)
        gGl.AttachShader(gl_name, shader->gl_name);
}

void GrProgram::Detach(GrShader* shader) {
    if (gl_name != 0 && shader)
        gGl.DetachShader(gl_name, shader->gl_name);
}

void GrProgram::Link() {
    if (gl_name == 0)
        return;
    // OpenGL applies attribute bindings at the next link, so the hook has to run before
    // LinkProgram.
    BeforeLink();
    gGl.LinkProgram(gl_name);
    GLint status = 0;
    gGl.GetProgramiv(gl_name, GL_LINK_STATUS, &status);
    linked = status != 0;
    // A success leaves info_log alone, so GetLog can still return the text of an earlier failed
    // link.
    if (linked)
        return;
    GLint logLength = 0;
    gGl.GetProgramiv(gl_name, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        std::vector<char> bytes(size_t(logLength) + 1, 0);
        GLsizei written = 0;
        gGl.GetProgramInfoLog(gl_name, logLength, &written, bytes.data());
        info_log = String(bytes.data(), uint32_t(written > 0 ? written : 0));
        LogMessage(kLogError, info_log);
    }
}

bool GrProgram::IsLinked() const { return linked; }

String GrProgram::GetLog() const { return info_log; }

int32_t GrProgram::UniformLocation(StringView name) const {
    if (gl_name == 0)
        return -1;
    String text = name.ToString();
    return gGl.GetUniformLocation(gl_name, text.CStr());
}

// The four names get the slots that vertex layouts use: attr_normal goes to 2, the normal slot of
// GrVertexAttribute.
void GrProgramGl3::BeforeLink() {
    static const char* const kNames[4] = {"attr_position", "attr_texcoord", "attr_normal", "attr_color"};
    for (GLuint slot = 0; slot < 4; ++slot)
        gGl.BindAttribLocation(gl_name, slot, kNames[slot]);
}
