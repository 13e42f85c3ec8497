// Log: the global message log of (level, line) entries behind an AccessGate, echoed to an output stream.
#pragma once
#include <cstdint>

#include "core/AccessGate.h"
#include "core/Array.h"
#include "core/BlobPool.h"
#include "core/SharedObj.h"
#include "core/String.h"

// Message levels.
const int32_t kLogInfo = 1025;
const int32_t kLogWarning = 1026;
const int32_t kLogError = 1027;

// Readers (the console panel) exclude writers through the gate; writers, which the gate admits
// together, are serialised by the lock word inside Append and Clear. Each operation is effective
// only while its caller holds the matching entry: Append and Clear a writer entry, GetLineCount
// and GetLine a reader entry. Writers: if EnterWrite succeeds, Append, then Leave.
class Log : public AccessGate {
public:
    // An empty log that echoes every line to output (null for no echo).
    explicit Log(SharedRef output);
    // Closes the gate (OnClose frees the tables and releases the output).
    ~Log() override;

    // Splits the text into lines at "\n" (a line is cut at its last "\r"; "\r" right after a
    // "\n" is dropped) and stores each with the level, an empty line as no text; each line is
    // echoed followed by "\n". Ignored without a writer entry. The text is consumed.
    void Append(int32_t level, String text);
    // Forgets every line and frees the tables; ignored without a writer entry.
    void Clear();
    // Number of lines, empty ones included; 0 without a reader entry.
    uint32_t GetLineCount() const;
    // Text of line n (NUL-terminated); null when n is out of range, the line is empty or the
    // caller holds no reader entry.
    const char* GetLine(uint32_t n) const;
    // Level of line n; 0 when n is out of range or the caller holds no reader entry.
    int32_t GetLevel(uint32_t n) const;
    // How many times the log was cleared, so that a reader remembering facts of its lines knows
    // when they are gone (between clears lines are only added); 0 without a reader entry.
    uint32_t GetClearCount() const;
    // Echoes the lines appended from now on to output (null for no echo) instead of the stream it
    // was made with, which it releases: a program that got its standard output late (a windowed
    // program attaching to a console) echoes there.
    void EchoTo(SharedRef output);

    // The global log, or null before static initialisation made it and after ReleaseGlobal.
    static Log* Global();
    // Destroys the global log when its count still reads the never-freed mark 0x80000001 (no
    // other holder), and clears the global; a second call finds nothing to do.
    static void ReleaseGlobal();

protected:
    // Frees the tables and releases the output stream.
    void OnClose() override;

private:
    struct Entry {
        int32_t level;
        int32_t line;  // entry index in lines, -1 for an empty line
    };

    BlobPool lines;
    Array<Entry> entries;
    uint32_t clears = 0;
    SharedRef output;
};

// Writes one message to the global log when it exists and its gate admits a writer (the
// EnterWrite, Append, Leave pattern); otherwise the message is dropped. The text is consumed.
void LogMessage(int32_t level, String text);
