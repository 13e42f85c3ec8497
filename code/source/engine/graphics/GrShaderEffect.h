// GrShaderEffect: the text of a shader-effect file (".ysh") split into its version, common text and
// stage sections, and the canonical form of program names.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/String.h"

// One section of an effect file; stage 0 marks an ignore section, whose text is never compiled.
struct GrEffectSection {
    uint32_t stage;            // GrShaderStage, or 0
    uint32_t line;             // file line of the section's directive
    String text;               // "#line <line>\n" then the text lines (stage sections), each with LF
};

// How a parse ended.
enum GrEffectParseResult : uint32_t {
    kEffectParse_Ok = 0,
    kEffectParse_InvalidDirective = 1,   // detail holds the directive text
    kEffectParse_StageRefused = 2,       // the stage callback refused; detail holds the stage name
};

struct GrShaderEffect {
    String version;            // the last version text; empty when the file has none
    String common;             // text lines before the first section, each with LF
    Array<GrEffectSection> sections;
    String detail;             // what ended a failed parse
    uint32_t detailLine = 0;   // the file line of that directive

    // Called at each stage directive, before parsing goes on; false stops the parse.
    typedef bool (*StageCallback)(uint32_t stage, void* user);

    // Parses the whole text: lines end at LF, each is cut at its last CR; "//@" lines are
    // directives ("version", "vertex", "fragment", "geometry", "ignore", after dropping everything
    // up to the first blank); other lines are text of the common part or the current section.
    GrEffectParseResult Parse(StringView text, StageCallback onStage = nullptr, void* user = nullptr);

    // True when the file opened at least one section (stage or ignore).
    bool HasSections() const { return sections.Count() > 0; }
};

// The canonical form of a program name, in place: the path up to the first ':', then when any
// switch remains ':' and the sorted entries ("NAME" or "NAME=VALUE"), each followed by ','.
void GrCanonicalProgramName(String& name);
