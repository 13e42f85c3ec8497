// DtSceneDae: the load: reader set-up, the document pass, the log line and clearing on failure.
#include "scene/data/collada/DtSceneDae.h"

#include <utility>

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "scene/data/collada/DaeReader.h"

// Loads a scene by clearing the object, letting a DaeReader fill it from the stream, then logging
// what the reader reported. Options and grammar are handed over when the reader is set up, so they
// must be set before the load.
DtSceneDae::DtSceneDae() : importOptions(0), grammar(nullptr) {}

StringView DtSceneDae::TypeName() const {
    return "DtSceneDae";
}

bool DtSceneDae::Read(SharedRef stream) {
    return Load(std::move(stream));
}

bool DtSceneDae::Load(SharedRef stream) {
    Clear();
    if (!stream)
        return false;
    bool loaded;
    uint32_t line;
    String message;
    {
        DaeReader reader(this, importOptions & 0xFF);
        if (grammar)
            reader.rootRule = grammar;
        loaded = reader.ParseDocument(std::move(stream));
        // Line and message are copied out here because the reader is destroyed at the closing
        // brace, before Clear and the log line.
        line = reader.elementLine;
        message = reader.message;
    }
    if (!loaded)
        Clear();
    if (!loaded || !message.IsEmpty()) {
        String text("DtSceneDae: At line ");
        text.AppendCString(FormatUInt(line));
        text.AppendCString(": ");
        text.Append(message);
        LogMessage(loaded ? kLogWarning : kLogError, std::move(text));
    }
    return loaded;
}
