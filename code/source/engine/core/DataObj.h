// DataObj: the base of serialisable engine objects (clear, load a file, read, write, validate).
#pragma once
#include <cstdint>

#include "core/SharedObj.h"
#include "core/String.h"

// An object that can be cleared, read from a Stream, written to one, loaded from a file of a file
// system and validated. Subclasses override what they support; the defaults do nothing and fail.
// Every operation consumes the references and strings it is given.
class DataObj : public SharedObj {
public:
    // Resets the object to empty; default nothing.
    virtual void Clear();
    // Opens the path through the file system (an FsSystem) with mode 513 (read) and hands the
    // stream (null when the path cannot be opened or there is no file system) to Read; returns
    // Read's result.
    virtual bool LoadFile(SharedRef fileSystem, String path);
    // Reads the object from the stream; default: releases the stream and answers false.
    virtual bool Read(SharedRef stream);
    // Writes the object to the stream; default: releases the stream and writes nothing.
    virtual void Write(SharedRef stream);
    // True when the object's contents are consistent; default false.
    virtual bool Validate();
};
