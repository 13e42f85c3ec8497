// GrShader: the define prefix of a switch list, compiling and the compiler's log.
#include "graphics/GrShader.h"

#include <vector>

#include "core/Log.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GrGlDevice.h"

// Holds one GLSL stage whose shader object lives as long as the instance. Compile asks Prefix to
// turn the version and switch list into leading lines, then hands prefix and source to the driver
// as two strings. The device reference is kept because Compile checks the version against that
// device's GLSL version. With a gl_name of 0 Compile does nothing and compiled stays false.
GrShader::GrShader(GrDevice* owner, uint32_t shaderStage, uint32_t glStage)
    : stage(shaderStage), device(owner), gl_stage(glStage) {
    if (gl_stage != 0)
        gl_name = gGl.CreateShader(gl_stage);
}

GrShader::~GrShader() {
    if (gl_name != 0 && gGl.DeleteShader)
        gGl.DeleteShader(gl_name);
    gl_name = 0;
    compiled = false;
}

StringView GrShader::TypeName() const { return "GrShader"; }

String GrShader::Prefix(StringView switches, StringView version) {
    String prefix;
    if (version.Length() > 0) {
        prefix.AppendCString("#version ");
        prefix.AppendBytes(version.Chars(), version.Length());
        prefix.AppendCString("\n");
    }
    const char* text = switches.Chars();
    uint32_t length = switches.Length();
    // Items are the pieces between commas: runs of commas separate like one and a trailing comma
    // adds nothing, but a list that begins with a comma opens with an empty item.
    uint32_t start = 0;
    for (uint32_t index = 0; start < length; ++index) {
        uint32_t end = start;
        while (end < length && text[end] != ',')
            ++end;
        if (end > start || index == 0) {
            uint32_t equals = start;
            while (equals < end && text[equals] != '=')
                ++equals;
            uint32_t value = equals;
            // A run of '=' separates like one: "N==4" gives "#define N 4". An item without '=',
            // such as "FOG", is defined with an empty value.
            while (value < end && text[value] == '=')
                ++value;
            prefix.AppendCString("#define ");
            prefix.AppendBytes(text + start, equals - start);
            prefix.AppendCString(" ");
            prefix.AppendBytes(text + value, end - value);
            prefix.AppendCString("\n");
        }
        // Steps over the comma; after the last item end equals length, so start becomes length + 1
        // and the loop stops.
        start = end + 1;
    }
    return prefix;
}

void GrShader::Compile(StringView source, StringView switches, StringView version) {
    if (gl_name == 0)
        return;
    const GrGlDevice* owner = device.As<GrGlDevice>();
    // Without an OpenGL device the limit is 0, which refuses every version number above 0.
    uint32_t limit = owner ? owner->glsl_version_number : 0;
    if (version.ToUnsigned() > limit)
        return;
    String prefix = Prefix(switches, version);
    String body = source.ToString();
    // No lengths are passed to ShaderSource, so both texts must be zero-terminated, and prefix and
    // body must live until it has copied them.
    const char* texts[2] = {prefix.CStr(), body.CStr()};
    gGl.ShaderSource(gl_name, 2, texts, nullptr);
    gGl.CompileShader(gl_name);
    GLint status = 0;
    gGl.GetShaderiv(gl_name, GL_COMPILE_STATUS, &status);
    compiled = status != 0;
    GLint logLength = 0;
    gGl.GetShaderiv(gl_name, GL_INFO_LOG_LENGTH, &logLength);
    // The log is read after a success too, since a compiler may give warnings for a stage that
    // compiled.
    if (logLength > 0) {
        std::vector<char> bytes(size_t(logLength) + 1, 0);
        GLsizei written = 0;
        gGl.GetShaderInfoLog(gl_name, logLength, &written, bytes.data());
        info_log = String(bytes.data(), uint32_t(written > 0 ? written : 0));
        LogMessage(kLogInfo, info_log);
    }
}

bool GrShader::IsCompiled() const { return compiled; }

String GrShader::GetLog() const { return info_log; }
