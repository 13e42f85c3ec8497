// Tokenizing a generated 50 MB COLLADA-like document in memory (long number texts, many small
// elements, attributes with references), beside expat and pugixml parsing the same bytes when
// they are available.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/data/collada/XmlLexer.h"

#ifdef AQUASIM_HAVE_EXPAT
#include <expat.h>
#endif
#ifdef AQUASIM_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

// Measures XML reading speed as bytes per second over one shared string. Each benchmark fetches
// that string before its timed loop, so generating it stays out of the measurement, then starts a
// fresh lexer or parser in every iteration and hands a result to DoNotOptimize so the work can't
// be dropped. The peers compile only when their macro is defined, and the labels tell the two
// sides apart.
const size_t kDocumentBytes = 50u << 20;

// Sources with long float arrays alternate with nodes made of many small elements.
const std::string& Document() {
    // Built on the first call and kept for the process, so later benchmarks read the same bytes.
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA version=\"1.4.1\">\n";
        // The loop tests the size only between blocks, so the text runs past the target by up to
        // one block of several kilobytes; the extra 65536 leaves room for that and the closing
        // tag.
        d.reserve(kDocumentBytes + 65536);
        uint32_t state = 12345;
        char number[32];
        for (uint32_t block = 0; d.size() < kDocumentBytes; ++block) {
            d += "<source id=\"mesh&amp;" + std::to_string(block) + "-positions\" name=\"a &lt; b\">\n"
                 "<float_array id=\"arr" + std::to_string(block) + "\" count=\"600\">";
            for (int i = 0; i < 600; ++i) {
                // Unsigned wraparound and the fixed seed give the same numbers in every run. Read
                // as signed and scaled by 1e-7, they lie within about -214.75 to 214.75.
                state = state * 1664525u + 1013904223u;
                std::snprintf(number, sizeof number, "%.7g ", double(int32_t(state)) * 1e-7);
                d += number;
                if (i % 12 == 11)
                    d += '\n';
            }
            d += "</float_array>\n</source>\n<node id=\"n" + std::to_string(block) + "\" sid=\"s&#65;\">\n";
            for (int i = 0; i < 40; ++i)
                d += "<input semantic=\"VERTEX\" source=\"#v&amp;" + std::to_string(i) + "\" offset=\"0\"/><p>" +
                     std::to_string(i) + " " + std::to_string(i + 1) + "</p>\n";
            d += "</node>\n";
        }
        d += "</COLLADA>\n";
        return d;
    }();
    return doc;
}

void BM_XmlTokenize_Ours(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        const char* end = doc.data() + doc.size();
        XmlLexer<CharRange> lexer(doc.data(), &end);
        uint64_t tokens = 0;
        do {
            lexer.Next();
            // This sums token kinds and does not count tokens; the result depends on each token
            // read.
            tokens += lexer.kind;
        } while (!lexer.AtEnd());
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.SetLabel("ours");
}
BENCHMARK(BM_XmlTokenize_Ours)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_EXPAT
// The handlers share the uint64_t set as user data. Tags add one each and text adds its length, so
// <p>0 1</p> adds 1 + 3 + 1 = 5, however expat splits the text.
void OnStart(void* count, const char*, const char**) { ++*static_cast<uint64_t*>(count); }
void OnEnd(void* count, const char*) { ++*static_cast<uint64_t*>(count); }
void OnText(void* count, const char*, int n) { *static_cast<uint64_t*>(count) += uint64_t(n); }

void BM_XmlTokenize_PeerExpat(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        uint64_t count = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(parser, &OnStart, &OnEnd);
        XML_SetCharacterDataHandler(parser, &OnText);
        // The length parameter is an int, which about 50 MB fits; the final 1 marks this as the
        // whole input.
        if (XML_Parse(parser, doc.data(), int(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("expat refused the document");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.SetLabel("peer");
}
BENCHMARK(BM_XmlTokenize_PeerExpat)->Unit(benchmark::kMillisecond);
#endif

#ifdef AQUASIM_HAVE_PUGIXML
void BM_XmlTokenize_PeerPugixml(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        pugi::xml_document parsed;
        // load_buffer copies the const input and builds a full tree, so this time covers more than
        // tokenizing.
        pugi::xml_parse_result result = parsed.load_buffer(doc.data(), doc.size());
        if (!result)
            state.SkipWithError("pugixml refused the document");
        benchmark::DoNotOptimize(parsed.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.SetLabel("peer");
}
BENCHMARK(BM_XmlTokenize_PeerPugixml)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
