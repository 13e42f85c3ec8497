// Shared helpers of the COLLADA tests: token lists from both lexer instances, streams over texts, log capture.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"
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

}  // namespace colladatest
