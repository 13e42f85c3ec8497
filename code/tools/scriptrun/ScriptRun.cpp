// scriptrun: compiles and runs a script file from the shell, or works as the console line by line.
//
//   scriptrun [--tree] [--asm] [--time] [--memory] file
//                                              compile the file as a whole script and run it;
//                                              print and println write to standard output, a
//                                              result other than nil is printed at the end;
//                                              --memory prints the process's peak resident size
//   scriptrun                                  read lines from standard input and run each in
//                                              the console (ECHO, TREE, ASM, EXEC, TIME switches)
#include "core/HostServices.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomFunction.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyConsole.h"
#include "script/TyParser.h"
#include "script/TyTreeNode.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Options {
    bool tree = false;
    bool listing = false;
    bool time = false;
    bool memory = false;
    const char* file = nullptr;
};

void Write(const String& text) { std::fwrite(text.Data(), 1, text.Length(), stdout); }

// Every function the unit defined, by name, then the top level.
void PrintListings(DomModule& module, DomCode& top) {
    for (uint32_t i = 0; i < module.MemberCount(); ++i) {
        DomValue* member = module.Members()[i];
        if (member->Domain() != DOM_FUNCTION || static_cast<DomFunction*>(member)->code.module != &module)
            continue;
        String name = module.MemberName(i);
        std::printf("Function %s\n", name.Length() ? name.CStr() : "(lambda)");
        Write(static_cast<DomFunction*>(member)->code.Listing());
    }
    std::printf("Top level\n");
    Write(top.Listing());
}

int RunFile(const Options& options) {
    std::ifstream file(options.file, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "scriptrun: cannot read %s\n", options.file);
        return 2;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    std::string text = buffer.str();

    DomModule module;
    DomNamespace::DefineStandardNames(module);
    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    SharedRef stream(new MemoryStream(text.data(), uint32_t(text.size()), false));
    if (!parser.CompileSource(stream, &root, &module)) {
        std::fwrite(parser.errors.Data(), 1, parser.errors.Length(), stderr);
        return 1;
    }
    root.Optimize(kTyPass_All);
    TyCodeGen generator;
    DomCode top;
    generator.AddFunction(top, &root, 1);
    bool generated = generator.Generate(&module, true);
    if (options.tree) {
        String printed;
        root.Print(printed, 0);
        Write(printed);
    }
    if (!generated) {
        std::fwrite(generator.ErrorText().Data(), 1, generator.ErrorText().Length(), stderr);
        return 1;
    }
    if (options.listing)
        PrintListings(module, top);

    DomContext context;
    int64_t started = PerfCounter();
    DomValue* result = context.Execute(top, 0);
    int64_t finished = PerfCounter();
    std::fflush(stdout);
    if (result->ValueOf()->AsDomain() != &gDomNil) {
        Write(result->ToString());
        std::printf("\n");
    }
    if (options.time)
        std::printf("Time: %s\n",
                    FormatDouble(double(uint64_t(finished - started)) / double(uint64_t(PerfFrequency())), 1, 17, 6));
    if (options.memory) {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("Peak memory: %ld KB\n", long(usage.ru_maxrss));
    }
    return 0;
}

int RunConsole() {
    TyConsole console;
    bool interactive = isatty(STDIN_FILENO);
    std::string line;
    for (;;) {
        if (interactive) {
            std::printf("> ");
            std::fflush(stdout);
        }
        if (!std::getline(std::cin, line))
            break;
        String out = console.Execute(StringView(line.c_str()));
        std::fflush(stdout);   // print lines written while the line ran come first
        Write(out);
        if (out.Length() && out[out.Length() - 1] != '\n')
            std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--tree"))
            options.tree = true;
        else if (!std::strcmp(argv[i], "--asm"))
            options.listing = true;
        else if (!std::strcmp(argv[i], "--time"))
            options.time = true;
        else if (!std::strcmp(argv[i], "--memory"))
            options.memory = true;
        else if (argv[i][0] == '-' && argv[i][1]) {
            std::fprintf(stderr, "usage: scriptrun [--tree] [--asm] [--time] [--memory] [file]\n");
            return 2;
        } else
            options.file = argv[i];
    }
    return options.file ? RunFile(options) : RunConsole();
}
