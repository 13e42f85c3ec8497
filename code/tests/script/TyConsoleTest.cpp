// Console: one line at a time, definitions kept between lines, and the ECHO, TREE, ASM, EXEC and TIME switches.
#include "CompilerTestUtil.h"
#include "LogCapture.h"
#include "core/HostServices.h"
#include "script/TyConsole.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns everything the console gives back for one line as a single std::string: echo, trees,
// listing, time, result or message. The expectations compare the whole text, so a missing or
// doubled line end fails them.
std::string Line(TyConsole& console, const char* line) { return Std(console.Execute(StringView(line))); }

// A counter that advances by 1234567 ticks of a microsecond on every reading.
int64_t SteppingCounter() {
    // Static, so the count goes on between calls: the first reading is 1234567, the second
    // 2469134. Two successive readings differ by the same step wherever the count stands.
    static int64_t now = 0;
    now += 1234567;
    return now;
}

}  // namespace

TEST(TyConsole, ResultsAndDefinitionsAcrossLines) {
    // One console serves the whole test and the order of the lines matters: f and the loop read
    // the n defined before them, and l is sorted before it is shown.
    TyConsole console;
    EXPECT_EQ(Line(console, "1 + 2 * 3"), "7\n");
    EXPECT_EQ(Line(console, "\"text\""), "text\n");
    // The value already ends in a line end, so no second one is added; "text" above gets one.
    EXPECT_EQ(Line(console, "\"two\nlines\n\""), "two\nlines\n");
    EXPECT_EQ(Line(console, "nil"), "");
    EXPECT_EQ(Line(console, ""), "");
    EXPECT_EQ(Line(console, "number n := 3, m"), "");
    EXPECT_EQ(Line(console, "n * 2"), "6\n");
    EXPECT_EQ(Line(console, "def f(a) return a * n end"), "");
    EXPECT_EQ(Line(console, "f(14)"), "42\n");
    EXPECT_EQ(Line(console, "var l := [3, 1, 2]"), "");
    // Sorting changes the list in place and gives no value, so nothing is printed here and the
    // next line shows the new order.
    EXPECT_EQ(Line(console, "l.sort()"), "");
    EXPECT_EQ(Line(console, "l"), "[1,2,3]\n");
    // println writes to the log, not to the text Execute returns, so the capture must exist before
    // the loop runs. With n = 3 the loop logs 1 * 3, 2 * 3 and 3 * 3.
    LogCapture log;
    EXPECT_EQ(Line(console, "for i = 1 .. 3 do println(i * n) end"), "");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"3", "6", "9"}));
}

TEST(TyConsole, MessagesOfFailedLines) {
    TyConsole console;
    EXPECT_EQ(Line(console, "1 +"), "Error in line 1: Missing operand at '+'.\n");
    EXPECT_EQ(Line(console, "q * 2"), "Undefined symbol.\n");
    EXPECT_EQ(Line(console, "for 1 .. 2 do 3 end"), "Internal compiler error.\n");
    EXPECT_EQ(Line(console, "(x, 2) -> x"), "Syntax error.\n");
    EXPECT_EQ(Line(console, "return 1"), "Error in line 1: Syntax error near 'return'.\n");
    // A failed line leaves the console usable.
    EXPECT_EQ(Line(console, "2 + 2"), "4\n");
}

TEST(TyConsole, EchoAndTrees) {
    TyConsole console;
    // The echo is decided before the line runs: the line that switches it on is not echoed, the
    // one that switches it off still is. The echo adds no line end, hence "falsefalse".
    EXPECT_EQ(Line(console, "ECHO := true"), "true\n");
    EXPECT_EQ(Line(console, ""), "You typed: ");
    EXPECT_EQ(Line(console, "ECHO := false"), "You typed: ECHO := falsefalse\n");
    EXPECT_EQ(Line(console, "TREE := 1"), "1\n");
    // With TREE at 1 the optimised tree alone is shown, and the comparison in it is already folded
    // to true.
    EXPECT_EQ(Line(console, "1 < 2"),
              "Parse Tree:\n"
              "0001:0001 root  (T)\n"
              "0001:0001 |  return  (T)\n"
              "4295:0000 |  |  bool true (CRT)\n"
              "true\n");
    // The tree is printed before the line runs, so TREE still counts as 1 here and no raw tree
    // appears.
    EXPECT_EQ(Line(console, "TREE := 2"),
              "Parse Tree:\n"
              "0001:0001 root  (T)\n"
              "0001:0001 |  return  (T)\n"
              "0001:0001 |  |  operator assign (CRT)\n"
              "0001:0001 |  |  |  symbol global:" + std::to_string(console.MemberIndex("TREE")) + " (M)\n"
              "0001:0001 |  |  |  number 2\n"
              "2\n");
    // TREE is now 2, so the raw tree comes first. The optimiser has turned "not" over "lt" into a
    // single "geq"; 1 < 2 holds, so the result is false.
    EXPECT_EQ(Line(console, "not (1 < TREE)"),
              "Raw Parse Tree:\n"
              "0001:0001 root \n"
              "0001:0001 |  return \n"
              "0001:0001 |  |  operator not\n"
              "0001:0001 |  |  |  operator lt\n"
              "0001:0001 |  |  |  |  number 1\n"
              "0001:0001 |  |  |  |  symbol global:" + std::to_string(console.MemberIndex("TREE")) + "\n"
              "Parse Tree:\n"
              "0001:0001 root  (T)\n"
              "0001:0001 |  return  (T)\n"
              "4295:0000 |  |  operator geq (CRT)\n"
              "0001:0001 |  |  |  number 1 (T)\n"
              "0001:0001 |  |  |  symbol global:" + std::to_string(console.MemberIndex("TREE")) + " (T)\n"
              "false\n");
}

TEST(TyConsole, ListingWithoutRunning) {
    TyConsole console;
    EXPECT_EQ(Line(console, "ASM := true"), "true\n");
    EXPECT_EQ(Line(console, "7"),
              "Disassembly\n"
              "Line(s): 0 .. 0\n"
              "0000  17                ldi     7\n"
              "0001  2a                ret     \n"
              "7\n");
    // Without EXEC a line compiles (its listing still shows) but does not run: not even a line
    // that would switch EXEC on again.
    std::string off = Line(console, "EXEC := false");
    // "Disassembly" and its line end make 12 characters. The final "false" shows that this line
    // still ran, as EXEC was on when it started.
    EXPECT_EQ(off.substr(0, 12), "Disassembly\n");
    EXPECT_EQ(off.substr(off.size() - 6), "false\n");
    std::string line = Line(console, "EXEC := true");
    EXPECT_EQ(line.substr(0, 12), "Disassembly\n");
    EXPECT_EQ(line.back(), '\n');
    // The search starts at the "ret" of the listing, behind which the result would stand. Finding
    // no "true" there proves that the assignment did not run.
    EXPECT_EQ(line.find("true\n", line.find("ret")), std::string::npos);
    EXPECT_EQ(Line(console, "1 +"), "Error in line 1: Missing operand at '+'.\n");
}

TEST(TyConsole, RunTime) {
    TyConsole console;
    // At 1000000 ticks a second, one step of the counter between two readings is 1.234567 seconds.
    SetPerfCounterSource(SteppingCounter, 1000000);
    std::string switched = Line(console, "TIME := true");   // the switch is read after the run
    std::string timed = Line(console, "2 * 21");
    // The stepping counter is taken out before the checks, so that no later test reads it.
    SetPerfCounterSource(nullptr, 0);
    EXPECT_EQ(switched, "Time: 1.234567\ntrue\n");
    EXPECT_EQ(timed, "Time: 1.234567\n42\n");
}
