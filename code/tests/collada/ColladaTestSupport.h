// Shared helpers of the COLLADA tests: token lists from both lexer instances, streams over texts, log capture.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"
#include "scene/data/collada/DtSceneDae.h"
#include "scene/data/collada/XmlLexer.h"

namespace colladatest {

struct Token {
    uint32_t kind;
    std::string text;
    uint32_t line;
    bool operator==(const Token& o) const { return kind == o.kind && text == o.text && line == o.line; }
};

inline std::string Describe(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens)
        out += "(" + std::to_string(t.kind) + " '" + t.text + "' " + std::to_string(t.line) + ")";
    return out;
}

// A stream owning a copy of the bytes.
inline SharedRef StreamOf(const std::string& bytes) {
    void* block = std::malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    return SharedRef(new MemoryStream(block, uint32_t(bytes.size()), true));
}

// Tokens up to and including the first end of input (at most limit).
inline std::vector<Token> LexMemory(const std::string& input, size_t limit = 400) {
    const char* begin = input.data();
    const char* end = begin + input.size();
    XmlLexer<CharRange> lexer(begin, &end);
    std::vector<Token> out;
    while (out.size() < limit) {
        lexer.Next();
        out.push_back({lexer.kind, std::string(lexer.textBegin, lexer.textEnd), lexer.line});
        if (lexer.kind == kToken_EndOfInput)
            break;
    }
    return out;
}

inline std::string CursorText(const TextCursor& begin, const TextCursor& end) {
    uint32_t n = end.position - begin.position;
    std::string text(n, '\0');
    TextCursor c = begin;
    c.ReadBytes(&text[0], n, false);
    return text;
}

inline std::vector<Token> LexCursor(const std::string& input, size_t limit = 400) {
    SharedRef stream = StreamOf(input);
    TextCursor cursor;
    cursor.Open(stream.As<Stream>());
    TextCursor endCursor = TextCursor::End();
    XmlLexer<TextCursor> lexer(cursor, &endCursor);
    std::vector<Token> out;
    while (out.size() < limit) {
        lexer.Next();
        out.push_back({lexer.kind, CursorText(lexer.textBegin, lexer.textEnd), lexer.line});
        if (lexer.kind == kToken_EndOfInput)
            break;
    }
    return out;
}

// The lines the global log gained since construction, with their levels.
class LogCapture {
public:
    LogCapture() : start(Count()) {}
    std::vector<std::pair<int32_t, std::string>> Lines() const {
        std::vector<std::pair<int32_t, std::string>> out;
        Log* log = Log::Global();
        if (!log || !log->EnterRead())
            return out;
        for (uint32_t i = start; i < log->GetLineCount(); ++i) {
            const char* text = log->GetLine(i);
            out.push_back({log->GetLevel(i), text ? text : ""});
        }
        log->Leave();
        return out;
    }

private:
    static uint32_t Count() {
        Log* log = Log::Global();
        if (!log || !log->EnterRead())
            return 0;
        uint32_t n = log->GetLineCount();
        log->Leave();
        return n;
    }
    uint32_t start;
};

// A document body loaded into a fresh DtSceneDae: the result and the last logged reader line.
struct LoadedDae {
    bool ok = false;
    std::string message;  // the text after "DtSceneDae: At line N: ", empty when nothing was logged
    SharedRef scene;
    DtSceneDae& Scene() { return *scene.As<DtSceneDae>(); }
};

inline LoadedDae LoadDae(const std::string& body, uint32_t options = 0) {
    LoadedDae r;
    r.scene = SharedRef(new DtSceneDae);
    r.Scene().SetImportOptions(options);
    LogCapture log;
    r.ok = r.Scene().Load(StreamOf("<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">\n"
                                   "<asset><created/><modified/><up_axis>Z_UP</up_axis></asset>\n" +
                                   body + "</COLLADA>\n"));
    for (const auto& line : log.Lines()) {
        if (line.second.rfind("DtSceneDae: At line ", 0) != 0)
            continue;
        size_t colon = line.second.find(": ", 20);
        r.message = colon == std::string::npos ? line.second : line.second.substr(colon + 2);
    }
    return r;
}

// A float source of count elements of the given params.
inline std::string DaeFloatSource(const std::string& id, const std::string& values, uint32_t count, uint32_t stride,
                                  const std::string& params) {
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\" count=\"" + std::to_string(count * stride) +
           "\">" + values + "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">" + params +
           "</accessor></technique_common></source>\n";
}

// A Name source of the given names.
inline std::string DaeNameSource(const std::string& id, const std::string& names, uint32_t count) {
    return "<source id=\"" + id + "\"><Name_array id=\"" + id + "-a\" count=\"" + std::to_string(count) + "\">" +
           names + "</Name_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" +
           std::to_string(count) + "\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>\n";
}

// A geometry of one triangle per material name (three positions each), id as given.
inline std::string DaeTriangleGeometry(const std::string& id, const std::vector<std::string>& materials) {
    std::string positions;
    for (size_t i = 0; i < materials.size(); ++i)
        positions += std::to_string(i) + " 0 0 " + std::to_string(i) + " 1 0 " + std::to_string(i) + " 0 1 ";
    std::string out = "<geometry id=\"" + id + "\"><mesh>" +
                      DaeFloatSource(id + "-p", positions, uint32_t(materials.size() * 3), 3,
                                     "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
                                     "<param name=\"Z\" type=\"float\"/>") +
                      "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
                      "-p\"/></vertices>";
    for (size_t i = 0; i < materials.size(); ++i) {
        std::string p = std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2);
        out += "<triangles count=\"1\" material=\"" + materials[i] + "\"><input semantic=\"VERTEX\" source=\"#" + id +
               "-v\" offset=\"0\"/><p>" + p + "</p></triangles>";
    }
    return out + "</mesh></geometry>\n";
}

// A visual scene "vs" of the given nodes and the scene element that shows it.
inline std::string DaeVisualScene(const std::string& nodes) {
    return "<library_visual_scenes><visual_scene id=\"vs\">" + nodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#vs\"/></scene>\n";
}

}  // namespace colladatest
