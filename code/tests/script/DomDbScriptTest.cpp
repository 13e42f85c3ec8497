// Database bindings from script text: items, references and handles over JSON files in a
// temporary folder, compiled and run as a script; what the script prints and what it leaves on
// disk are compared.
#include "../core/FsTestSupport.h"
#include "CompilerTestUtil.h"
#include "LogCapture.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DbScriptTest : public ::testing::Test {
protected:
    // Compiles the text against the standard names and runs it; the lines it printed, each
    // followed by a line feed, or the compile's messages.
    std::string Run(const std::string& text) {
        DomModule module;
        DomNamespace::DefineStandardNames(module);
        TyParser parser;
        TyTreeNode root(kTyNode_Root);
        if (!parser.CompileSource(TextStream(text), &root, &module))
            return Std(parser.errors);
        if (!root.Optimize(kTyPass_All))
            return "Internal Compiler Error.";
        TyCodeGen generator;
        DomCode top;
        generator.AddFunction(top, &root, 1);
        if (!generator.Generate(&module, true))
            return Std(generator.ErrorText());
        LogCapture log;
        DomContext context;
        context.Execute(top, 0);
        std::string out;
        for (const std::string& line : log.Lines())
            if (line.compare(0, 8, "Loading:") != 0 && line.compare(0, 10, "Unloading:") != 0)
                out += line + "\n";
        return out;
    }
    std::string Disk(const char* name) const { return fstest::ReadHostText(repo.Host(name)); }

    fstest::BoundRepo repo;
};

}  // namespace

TEST_F(DbScriptTest, MembersOfALoadedDocument) {
    fstest::WriteHostText(repo.Host("db/item.json"), "{\"a\": {\"b\": 1}}");
    EXPECT_EQ(Run("var h := DbResourceHandle(\"/repo/db/item.json\");\n"
                  "var doc := h.root;\n"       // a copy: changes stay in the var
                  "println(h.root.a.b, domainof h.root.a.b);\n"
                  "h.root.a.z := 5;\n"
                  "h.root.x.y := 2;\n"
                  "h.root.n += 3;\n"
                  "h.root.m -= 2;\n"
                  "h.root.flag := true;\n"
                  "h.root.a.b -= 1;\n"
                  "println(h.root);\n"
                  "println(doc, h.root.missing = nil, h.root.missing = 0, doc.a.b < 2);\n"),
              "1\n"
              "DOM_DB_ITEM_REF\n"
              "{\n"
              "  \"a\": { \"b\": 0, \"z\": 5 },\n"
              "  \"flag\": 1,\n"
              "  \"m\": -2,\n"
              "  \"n\": 3,\n"
              "  \"x\": { \"y\": 2 }\n"
              "}\n"
              "{\n"
              "  \"a\": { \"b\": 1 }\n"
              "}\n"
              "true\n"
              "false\n"
              "true\n");
    EXPECT_EQ(Disk("db/item.json"), "{\"a\": {\"b\": 1}}") << "nothing is written without save";
}

TEST_F(DbScriptTest, ItemsMadeInScript) {
    EXPECT_EQ(Run("var item := DbItem(1, 2);\n"
                  "println(domainof valueof item, item = nil);\n"
                  "item.list := [1, \"two\", true];\n"
                  "item.list ~= 4;\n"
                  "item.name := \"x\";\n"
                  "item.name ~= \"yz\";\n"
                  "println(item.list[1], item.list[3], item[\"name\"], sizeof item.list, item.list[5]);\n"
                  "println(item.name = \"xyz\", item.name < \"xz\", item.list[1] = 1);\n"),
              "DOM_DB_ITEM\n"
              "true\n"
              "1\n"
              "1\n"
              "xyz\n"
              "4\n"
              "<nil>\n"
              "true\n"
              "true\n"
              "true\n");
}

// h := DbResourceHandle(path); h.removeat(0); h.save(): the file holds the rest, sorted by id.
TEST_F(DbScriptTest, RemoveAnElementAndSave) {
    fstest::WriteHostText(repo.Host("db/fish.json"),
                          "[ {\"id\": 3, \"name\": \"tetra\"}, {\"id\": 2, \"name\": \"guppy\"},\n"
                          "  {\"id\": 1, \"name\": \"molly\"} ]\n");
    EXPECT_EQ(Run("var h := DbResourceHandle(\"/repo/db/fish.json\");\n"
                  "println(sizeof h.root);\n"
                  "h.removeat(0);\n"
                  "h.root[1].name := \"platy\";\n"
                  "h.save();\n"
                  "println(h.root[1].name, h.root[1].id, sizeof h.root);\n"),
              "3\n"
              "platy\n"
              "2\n"
              "2\n")
        << "the document keeps its order after save";
    EXPECT_EQ(Disk("db/fish.json"),
              "[\n"
              "  { \"id\": 1, \"name\": \"molly\" },\n"
              "  { \"id\": 2, \"name\": \"platy\" }\n"
              "]");
}

// The target of an in-place operator is found before its operand runs; the operand removes the
// element the target stands for, and the write finds nothing instead of a freed slot.
TEST_F(DbScriptTest, ATargetRemovedByItsOwnOperand) {
    fstest::WriteHostText(repo.Host("db/fish.json"),
                          "[ {\"id\": 3, \"name\": \"tetra\"}, {\"id\": 2, \"name\": \"guppy\"},\n"
                          "  {\"id\": 1, \"name\": \"molly\"} ]\n");
    EXPECT_EQ(Run("var h := DbResourceHandle(\"/repo/db/fish.json\");\n"
                  "h.root[3].id += h.removeat(0);\n"
                  "h.root[3].name := h.removeat(0);\n"
                  "println(sizeof h.root, h.root[1].id, h.root[1].name);\n"
                  "var copy := h.root[1];\n"
                  "copy.name := \"platy\";\n"
                  "h.replaceat(0, copy);\n"
                  "println(h.root[1].name);\n"),
              "1\n"
              "1\n"
              "molly\n"
              "platy\n");
}
