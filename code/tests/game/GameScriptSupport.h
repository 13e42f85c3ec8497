// Running a script text against a game object: the standard names, "game" and the proc names.
#pragma once
#include <string>

#include "core/MemoryStream.h"
#include "game/Game.h"
#include "game/GameProcResource.h"
#include "script/DomCode.h"
#include "script/DomContext.h"
#include "script/DomModule.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"
#include "script/TyTreeNode.h"

namespace gametest {

// A compiled unit whose "game" is the given object; Run executes its top level in a fresh context
// and answers the result's text ("<compile error>" when the text did not compile).
class GameScript {
public:
    GameScript(DomValue& game, const std::string& text) {
        DomNamespace::DefineStandardNames(module);
        module.Define(&game, "game");
        module.Define(DOM_GAME_PROC_RESOURCE_HANDLE, "ProcResourceHandle");
        module.Define(GameGettextBuiltin(), "gettext");
        TyParser parser;
        TyTreeNode root(kTyNode_Root);
        SharedRef stream(new MemoryStream(const_cast<char*>(text.data()), uint32_t(text.size()), false));
        compiled = parser.CompileSource(stream, &root, &module) && root.Optimize(kTyPass_All);
        if (!compiled) {
            errors = std::string(parser.errors.Data(), parser.errors.Length());
            return;
        }
        TyCodeGen generator;
        generator.AddFunction(top, &root, 1);
        compiled = generator.Generate(&module, true);
    }

    std::string Run() {
        if (!compiled)
            return "<compile error>";
        DomContext context;
        String text = context.Execute(top, 0)->ToString();
        return std::string(text.Data(), text.Length());
    }

    DomModule module;
    DomCode top;
    bool compiled = false;
    std::string errors;
};

inline std::string RunGameScript(DomValue& game, const std::string& text) {
    GameScript script(game, text);
    return script.Run();
}

}  // namespace gametest
