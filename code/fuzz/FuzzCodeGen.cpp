// Fuzz target: arbitrary text compiled as a script and as a console line, optimised and generated.
// A generation either fails with one of its messages or leaves well-formed code: every function
// decodes instruction by instruction to its end, jumps land inside it, chains hold at most 32
// entries and no invalid opcode appears. The code is not run (a script may loop for ever).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "script/DomByteCode.h"
#include "script/DomCode.h"
#include "script/DomModule.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

namespace {

// Bigger inputs only repeat what smaller ones reach.
const size_t kMaxInput = 16384;

int16_t Displacement(const uint8_t* ip) { return int16_t(uint16_t(ip[1] | (ip[2] << 8))); }

void CheckFunction(const uint8_t* code, uint32_t size) {
    for (uint32_t pos = 0; pos < size;) {
        const uint8_t* ip = code + pos;
        char format = DomOpcodeFormat(*ip);
        if (format == '-')
            std::abort();
        uint32_t length = InstructionLength(ip, true);
        if (length == 0 || length > size - pos)
            std::abort();
        if (format == 'J') {
            int64_t target = int64_t(pos) + Displacement(ip);
            if (target < 0 || target > int64_t(size))
                std::abort();
        }
        if (DomOpcodeHasChain(*ip)) {
            uint32_t entries = 0;
            const uint8_t* e = ip + InstructionLength(ip, false);
            for (;;) {
                ++entries;
                bool last = (*e & kDomChainLastBit) != 0;
                e += (*e & kDomIndexWideBit) ? 2 : 1;
                if (last)
                    break;
                if (e >= ip + length)
                    std::abort();   // a chain longer than the machine reads
            }
            if (entries > kDomMaxChainEntries)
                std::abort();
        }
        pos += length;
    }
}

void CompileAndGenerate(const uint8_t* data, size_t size, bool line) {
    DomModule module;
    DomNamespace::DefineStandardNames(module);
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    bool parsed = line ? parser.CompileLine(StreamOf(data, size), &root, &module)
                       : parser.CompileSource(StreamOf(data, size), &root, &module);
    if (!parsed || !root.Optimize(kTyPass_All))
        return;
    TyCodeGen generator;
    DomCode top;
    generator.AddFunction(top, &root, 1);
    if (!generator.Generate(&module, true)) {
        const String& error = generator.ErrorText();
        if (!error.IsEmpty() && error != kTyCodeGenInternalError && error != kTyCodeGenSyntaxError &&
            error != kTyCodeGenUndefinedSymbol)
            std::abort();
    }
    const BlobPool& pool = module.Code();
    for (uint32_t i = 0; i < pool.EntryCount(); ++i)
        if (const uint8_t* code = pool.EntryData(i))
            CheckFunction(code, pool.EntryLength(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    CompileAndGenerate(data, size, false);
    CompileAndGenerate(data, size, true);
    return 0;
}
