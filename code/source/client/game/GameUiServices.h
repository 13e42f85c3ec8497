// GameUiServices: the game as the user interface reaches it, registered by start-up.
#pragma once
#include "ui/UiGameServices.h"

class Game;

// Answers the user interface's questions from the game object, its databases and configuration.
class GameUiServices final : public UiGameServices {
public:
    explicit GameUiServices(Game& game) : game(game) {}

    DomValue* GameValue() override;
    DomValue* ProcHandleDomain() override;
    DomValue* Gettext() override;
    String Translate(StringView key) override;
    const JsonValue* FindPrototype(StringView pid) override;
    const JsonValue* FindQuest(int64_t id) override;
    // The cached thumbnail, or the loading image while it is made.
    GrTexture* Thumbnail(StringView pid) override;
    const JsonValue* Profile() override;
    const char* ConfigValue(const char* sectionAndKey) override;
    bool SelectedActor(int64_t& itemId) override;

private:
    Game& game;
};
