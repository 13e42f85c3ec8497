// PrototypeDb: the pid index and the lookups of prototypes by pid.
#include "gamedb/PrototypeDb.h"

#include "core/Log.h"

PrototypeDb g_prototypeDb;

PrototypeDb::PrototypeDb() : GameDb(nullptr, nullptr) {}

void PrototypeDb::Reset() {
    pidIndex.Clear();
    GameDb::Reset();
}

bool PrototypeDb::Contains(StringView pid) const {
    return pid.HasText() && pidIndex.FindValue(pid) != nullptr;
}

const JsonValue* PrototypeDb::Find(StringView pid) const {
    const int32_t position = IndexOf(pid);
    return position < 0 ? &gJsonSharedNil : ItemAt(position);
}

int32_t PrototypeDb::IndexOf(StringView pid) const {
    if (!pid.HasText())
        return -1;
    const uint32_t* position = pidIndex.FindValue(pid);
    return position && *position < Count() ? int32_t(*position) : -1;
}

void PrototypeDb::Reindex() {
    GameDb::Reindex();
    BuildPidIndex();
}

void PrototypeDb::ReloadIfChanged() {
    if (DbResource* database = Resource())
        if (database->Update())
            Reindex();
}

void PrototypeDb::BuildPidIndex() {
    pidIndex.Clear();
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i) {
        String pid;
        if (!JsonValue::ToString(ItemAt(int32_t(i))->Find("pid"), pid)) {
            LogMessage(kLogError, String("Error in prototype db: prototype without pid."));
            continue;
        }
        if (pidIndex.FindValue(pid)) {
            String message("Error in prototype db: duplicate pid ");
            message += pid;
            LogMessage(kLogError, static_cast<String&&>(message));
            continue;
        }
        pidIndex.InsertOrAssign(pid, i);
    }
}
