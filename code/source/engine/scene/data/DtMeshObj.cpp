// DtMeshObj: reading, loading with material libraries, probing and post-processing of OBJ meshes.
#include "scene/data/DtMeshObj.h"

#include <string>

#include "core/FsSystem.h"
#include "core/Log.h"
#include "scene/data/DtMeshObjParser.h"

namespace {

// Fills a mesh from OBJ text by way of DtMeshObjParser, which writes into the mesh it is given.
// Read handles a bare stream; LoadFile opens a path and, once the text has parsed and FinishMesh
// has run, feeds the listed material libraries to the same parser. The libraries array links the
// two stages, so it is emptied before each of these parses. Probe runs the parser only to see how
// far it gets.
void LogText(int32_t level, const std::string& text) { LogMessage(level, String(text.c_str())); }

std::string Str(const String& s) { return std::string(s.Data(), s.Length()); }

// A missing file system gives an empty reference, which callers treat like a file that could not
// be opened.
SharedRef OpenForReading(const SharedRef& fileSystem, const std::string& path) {
    if (!fileSystem)
        return SharedRef();
    return fileSystem.As<FsSystem>()->Open(String(path.c_str()), kOpenModeRead);
}

// Where a library named in the OBJ file is looked for, given the file's folder (with its "/").
std::string LibraryPath(const std::string& directory, const std::string& name) {
    if (!name.empty() && name[0] == '.') {
        size_t slash = name.find('/');
        return directory + (slash == std::string::npos ? std::string() : name.substr(slash));
    }
    if (!name.empty() && name[0] == '/')
        return name;
    return directory + "/" + name;
}

}  // namespace

StringView DtMeshObj::TypeName() const { return "DtMeshObj"; }

bool DtMeshObj::Read(SharedRef stream) {
    Clear();
    libraries.Clear();
    if (!stream)
        return false;
    DtMeshObjParser parser(*this);
    if (!parser.ParseText(std::move(stream))) {
        Clear();
        LogText(kLogError, "Error at line " + std::to_string(parser.LineNumber()) + ": " + parser.Failure() + ".");
        return false;
    }
    parser.FinishMesh();
    return true;
}

bool DtMeshObj::LoadFile(SharedRef fileSystem, String pathText) {
    const std::string path = Str(pathText);
    SharedRef stream = OpenForReading(fileSystem, path);
    // Tested before Clear, so a path that cannot be opened leaves the previous mesh untouched,
    // while a parse error empties it.
    if (!stream) {
        LogText(kLogError, "DtMeshObj: Could not open path '" + path + "'.");
        return false;
    }
    Clear();
    // Only this file's libraries: a probe of the same file may have listed them already.
    libraries.Clear();
    DtMeshObjParser parser(*this);
    if (!parser.ParseText(std::move(stream))) {
        Clear();
        LogText(kLogError, "DtMeshObj: At line " + std::to_string(parser.LineNumber()) + ": " + parser.Failure() + ".");
        return false;
    }
    parser.FinishMesh();
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash: "a/b.obj" gives "a/", and a path without a slash gives an empty
    // folder.
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const String directoryText(directory.c_str());
    for (uint32_t i = 0; i < libraries.Count(); ++i) {
        std::string libraryPath = LibraryPath(directory, Str(libraries[i]));
        SharedRef library = OpenForReading(fileSystem, libraryPath);
        if (!library) {
            // The second attempt adds the extension to the same path, so a warning after both fail
            // names the extended path.
            libraryPath += ".mtl";
            library = OpenForReading(fileSystem, libraryPath);
        }
        if (!library) {
            LogText(kLogWarning, "DtMeshObj: Could not open material library file '" + libraryPath + "'.");
        } else if (!parser.ParseMtlText(std::move(library))) {
            // The parser has moved on to the library, so line number and failure text refer to
            // that file.
            LogText(kLogWarning, "DtMeshObj: At line " + std::to_string(parser.LineNumber()) +
                                     " in material library file '" + libraryPath + "': " + parser.Failure() + ".");
        }
        ResolveTexturePaths(directoryText);
    }
    return true;
}

bool DtMeshObj::Probe(const SharedRef& stream) {
    if (!stream)
        return false;
    Stream& s = *stream.As<Stream>();
    const uint32_t position = s.Tell();
    // From the beginning: whoever recognised the format has read some bytes already.
    s.Seek(0, kSeekStart);
    DtMeshObjParser parser(*this);
    // The result is ignored, because text that fails later still counts once a line has parsed.
    // The mesh is not cleared, before or after.
    parser.ParseText(stream);
    s.Seek(int32_t(position), kSeekStart);
    return parser.LineNumber() > 1;
}

void DtMeshObj::PostProcess() {
    RemoveDegeneratePrimitives();
    WeldNormals();
    WeldTexcoords();
    WeldColors();
    ComputeBounds();
}
