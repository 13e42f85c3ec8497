// TyConsole: compiling a line into the console's module, running it, and the text it shows.
#include "script/TyConsole.h"

#include "core/HostServices.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"

// Compiles one typed line into byte code in the console's own module and runs it, gathering
// everything to show in one string. A line passes through parser, tree optimiser, generator and
// context in turn, and a failed stage adds its message and keeps the line from running. The
// switches are script globals, so a line can change them while it runs.
TyConsole::TyConsole() : asmSwitch(false), echo(false), exec(true), stats(false), time(false), tree(0) {
    DefineStandardNames(*this);
    Define(&asmSwitch, "ASM");
    Define(&echo, "ECHO");
    Define(&exec, "EXEC");
    Define(&time, "TIME");
    Define(&tree, "TREE");
    Define(&stats, "STATS");
}

TyConsole::~TyConsole() {}

String TyConsole::Execute(StringView line) {
    String out;
    if (echo.Flag()) {
        out.AppendCString("You typed: ");
        out.AppendBytes(line.Chars(), line.Length());
    }
    if (!line.HasText() || line.Length() == 0)
        return out;

    SharedRef stream(new MemoryStream(const_cast<char*>(line.Chars()), line.Length(), false));
    TyTreeNode root(kTyNode_Root);
    bool compiled = parser.CompileLine(stream, &root, this);
    // Printed before Optimize reworks the tree, and even when parsing failed.
    if (tree.Value() >= 2) {
        out.AppendCString("Raw Parse Tree:\n");
        root.Print(out, 0);
    }
    if (!compiled) {
        out.Append(parser.errors);
    } else if (!root.Optimize(kTyPass_All)) {
        out.AppendCString("Internal Compiler Error.");
        compiled = false;
    } else {
        // The queue holds a pointer to this stack tree, so the draining Generate call must take it
        // before Execute returns.
        generator.AddFunction(runTarget, &root, 1);
        compiled = generator.Generate(this, true);
        // Waits for Generate, which writes its flags into the tree.
        if (tree.Value() >= 1) {
            out.AppendCString("Parse Tree:\n");
            root.Print(out, 0);
        }
        if (!compiled) {
            out.Append(generator.ErrorText());
        } else if (asmSwitch.Flag()) {
            out.AppendCString("Disassembly\n");
            out.Append(runTarget.Listing());
        }
    }

    if (compiled && exec.Flag()) {
        int64_t started = PerfCounter();
        DomValue* result = context.Execute(runTarget, 0);
        int64_t finished = PerfCounter();
        // Read after the run, so a line that sets TIME already affects its own output; ECHO and
        // TREE changes show from the next line.
        if (time.Flag()) {
            // 25,000 ticks at 10,000,000 per second give 0.0025.
            double seconds = double(uint64_t(finished - started)) / double(uint64_t(PerfFrequency()));
            out.AppendCString("Time: ");
            out.AppendCString(FormatDouble(seconds, 1, 17, 6, "-"));
            out.AppendChar('\n');
        }
        // A nil result prints nothing.
        if (result->ValueOf()->AsDomain() != &gDomNil) {
            String text = result->ToString();
            out.Append(text);
            if (text.Length() != 0 && text[text.Length() - 1] != '\n')
                out.AppendChar('\n');
        }
        if (context.StackCount() != 0) {
            out.AppendCString("Warning: Stack was not left empty!");
            context.Clear();
        } else {
            context.ReleaseFrame();
        }
    }
    return out;
}
