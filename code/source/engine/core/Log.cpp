// Log: line splitting, storage, echo, and the global log's life from static initialisation to teardown.
#include "core/Log.h"

#include <atomic>

#include "core/FileStream.h"

namespace {

// The count that marks the global log: never freed by counting, deleted by the teardown.
const int32_t kGlobalLogMark = int32_t(0x80000001u);

Log* CreateGlobalLog() {
    SharedRef out(OpenFileStream(HostStandardStreamPath(kHostStdOutput), kOpenModeWriteExisting, 4096));
    Log* log = new Log(out);
    log->SetRefCount(kGlobalLogMark);
    return log;
}

std::atomic<Log*> globalLog{CreateGlobalLog()};

}  // namespace

Log::Log(SharedRef out) : output(out) {}

Log::~Log() { Close(); }

void Log::OnClose() {
    lines.Clear();
    entries.Clear();
    output.Reset();
}

void Log::Append(int32_t level, String text) {
    if (!WriterInside())
        return;
    SpinLock hold(&lockWord);
    hold.Acquire();
    Stream* out = output.As<Stream>();
    const char* p = text.Data();
    uint32_t remaining = text.Length();
    while (remaining) {
        uint32_t lineLength = 0;
        while (lineLength < remaining && p[lineLength] != '\n')
            ++lineLength;
        uint32_t kept = lineLength;  // cut at the last "\r": what a console overwrote is dropped
        for (uint32_t i = lineLength; i > 0; --i)
            if (p[i - 1] == '\r') {
                kept = i - 1;
                break;
            }
        Entry entry = {level, -1};
        if (kept) {
            uint32_t textLength = 0;  // stored up to a NUL, as every pooled text
            while (textLength < kept && p[textLength] != 0)
                ++textLength;
            lines.AppendBytes(p, textLength);
            lines.AppendByte(0);
            entry.line = int32_t(lines.CloseEntry());
        }
        entries.Append(entry);
        if (out) {
            out->Write(p, 1, kept, true);
            out->Write("\n", 1, 1, true);
        }
        uint32_t skip = lineLength < remaining ? lineLength + 1 : lineLength;
        while (skip < remaining && p[skip] == '\r' && lineLength < remaining)
            ++skip;
        p += skip;
        remaining -= skip;
    }
}

void Log::Clear() {
    if (!WriterInside())
        return;
    SpinLock hold(&lockWord);
    hold.Acquire();
    lines.Clear();
    entries.Clear();
    ++clears;
}

void Log::EchoTo(SharedRef echo) {
    SharedRef before;
    {
        SpinLock hold(&lockWord);
        hold.Acquire();
        before = output;
        output = echo;
    }
    // released outside the lock: closing a stream may flush through it
}

uint32_t Log::GetLineCount() const { return ReaderInside() ? entries.Count() : 0; }

uint32_t Log::GetClearCount() const { return ReaderInside() ? clears : 0; }

const char* Log::GetLine(uint32_t n) const {
    if (!ReaderInside() || n >= entries.Count() || entries[n].line < 0)
        return nullptr;
    return lines.Text(uint32_t(entries[n].line));
}

int32_t Log::GetLevel(uint32_t n) const {
    if (!ReaderInside() || n >= entries.Count())
        return 0;
    return entries[n].level;
}

Log* Log::Global() { return globalLog.load(std::memory_order_acquire); }

void Log::ReleaseGlobal() {
    Log* log = globalLog.load(std::memory_order_acquire);
    if (!log || log->RefCount() != kGlobalLogMark)
        return;
    globalLog.store(nullptr, std::memory_order_release);  // writers from now on find no log
    delete log;
}

void LogMessage(int32_t level, String text) {
    Log* log = Log::Global();
    if (!log || !log->EnterWrite())
        return;
    log->Append(level, static_cast<String&&>(text));
    log->Leave();
}
