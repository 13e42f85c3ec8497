// GameDb: the list document, its id index and the lookups by id and position.
#include "gamedb/GameDb.h"

#include "core/Log.h"
#include "core/NumberFormat.h"

GameDb::GameDb(const char* duplicateKeyMessage_, const char* missingKeyMessage_)
    : duplicateKeyMessage(duplicateKeyMessage_), missingKeyMessage(missingKeyMessage_) {}

GameDb::~GameDb() = default;

void GameDb::SetDocument(JsonValue list) {
    Reset();
    document.AssignMove(list);
    loaded = true;
    Reindex();
}

void GameDb::Reset() {
    index.Clear();
    document.Clear();
    loaded = false;
}

bool GameDb::Contains(uint32_t id) const {
    return index.FindValue(id) != nullptr;
}

JsonValue* GameDb::Find(uint32_t id) {
    const uint32_t* position = index.FindValue(id);
    JsonValue* list = List();
    if (!position || !list || *position >= list->ElementCount())
        return &gJsonSharedNil;
    return list->GetMutableElement(*position);
}

uint32_t GameDb::Count() const {
    const JsonValue* list = List();
    return list ? list->ElementCount() : 0;
}

JsonValue* GameDb::ItemAt(int32_t position) {
    JsonValue* list = List();
    if (!list || position < 0)
        return &gJsonSharedNil;
    return list->GetMutableElement(uint32_t(position));
}

const JsonValue* GameDb::ItemAt(int32_t position) const {
    const JsonValue* list = List();
    if (!list || position < 0)
        return &gJsonSharedNil;
    return list->GetElement(uint32_t(position));
}

JsonValue* GameDb::Document() {
    JsonValue* list = List();
    return list ? list : &gJsonSharedNil;
}

void GameDb::Reindex() {
    index.Clear();
    if (!duplicateKeyMessage)
        return;
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!JsonValue::GetInt(document.GetElement(i)->Find("id"), id)) {
            LogMessage(kLogError, String(missingKeyMessage));
            continue;
        }
        if (index.FindValue(uint32_t(id))) {
            String message(duplicateKeyMessage);
            message += FormatInt(id);
            LogMessage(kLogError, static_cast<String&&>(message));
            continue;
        }
        index.InsertOrAssign(uint32_t(id), i);
    }
}
