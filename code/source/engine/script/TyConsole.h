// TyConsole: the interactive script module that compiles and runs one typed line at a time.
#pragma once
#include "core/String.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

// Each line becomes one more function of the console's own module and runs at once; definitions
// made by earlier lines (globals, functions) stay in the console's namespace, so later lines see
// them. Six switch globals, values embedded in the console and defined borrowed, turn the extra
// output on and off from script code: assigning to them changes the console's own fields. Used
// by one thread at a time.
class TyConsole : public DomModule {
public:
    // Init: an empty module with the standard names, then "ASM", "ECHO", "EXEC", "TIME", "TREE" and
    // "STATS" defined in that order.
    TyConsole();
    // Destroy: the switches, the run target, the parser, the context, the generator, the module.
    ~TyConsole() override;
    TyConsole(const TyConsole&) = delete;
    TyConsole& operator=(const TyConsole&) = delete;

    // Compiles and runs one line and returns the text to show: the echo, the trees, the listing,
    // the run time, the result and warnings, as the switches ask; or the messages of a failed
    // compile, in which case the line does not run.
    String Execute(StringView line);

private:
    TyCodeGen generator;
    DomContext context;
    TyParser parser;
    DomCode runTarget;     // each line is compiled into it anew
    DomBool asmSwitch;     // "ASM": the listing of the line's code
    DomBool echo;          // "ECHO": the line itself first
    DomBool exec;          // "EXEC": run the line
    DomBool stats;         // "STATS": read by nobody
    DomBool time;          // "TIME": the run time in seconds
    DomNumber tree;        // "TREE": 1 the optimised tree, 2 the raw one too
};
