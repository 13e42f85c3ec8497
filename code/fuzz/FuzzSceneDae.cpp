// Fuzz target: COLLADA documents through DtSceneDae::Load with the document table (a loaded scene
// is validated; a valid one is written natively, read back and validated again), and through a
// small grammar of recursive, text, backtracking and flagged rows that exercises the rule engine.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"
#include "FuzzInputStream.h"
#include "scene/data/collada/DaeReader.h"
#include "scene/data/collada/DtSceneDae.h"

namespace {

bool AcceptText(DaeReader& reader, const char* begin, const char* end) {
    return begin != end && reader.pool.EntryCount() < 0xFFFFFFFFu;
}

// Registers the element's record by id and sid, resolves urls and asks for sids by the
// element's attributes, as the actions of the element tables do.
bool RegisterRecord(DaeReader& reader) {
    SharedRef record(new DOM::ObjectRecord(reader.attributeBase, reader.pool.EntryCount() - reader.attributeBase,
                                           kDaeRecord_Node));
    DOM::ObjectRecord& r = *record.As<DOM::ObjectRecord>();
    reader.RegisterId(r, kDaeNoEntry, reader.ids);
    reader.RegisterSid(r, kDaeNoEntry);
    reader.FindSidRecord(kDaeNoEntry, reader.GetAttribute("name"));
    reader.FindUrlRecord(reader.GetAttribute("url"));
    uint32_t url = reader.GetAttributeEntry("url");
    if (url != kDaeNoEntry && reader.pendingRefs.Count() < 64)
        reader.pendingRefs.Append(DaePendingRef{url, record});
    reader.ResolvePendingUrls();
    return reader.GetAttribute("fail") == nullptr;
}

bool PopScope(DaeReader& reader) {
    if (reader.sidScopes.Count() > 1)
        reader.PopSidScope();
    return true;
}

bool AcceptInput(DaeReader& reader) {
    const char* semantic = reader.GetAttribute("semantic");
    return semantic && semantic[0] == 'A';
}

struct FuzzRows {
    DaeRule root, node, text, input, other, sampler;
    FuzzRows() {
        using namespace dae;
        text.name = kDae_float_array;
        text.form = kDaeContent_Text;
        text.optionalContent = true;
        text.text = &AcceptText;
        input.name = kDae_input;
        input.restoreOnFailure = true;
        input.after = {{&AcceptInput, true}};
        other.name = kDae_input;
        sampler.name = kDae_sampler;
        sampler.form = kDaeContent_Elements;
        sampler.body = {Any(One(input)), Optional(One(other)), Any(Skip(kDae_extra))};
        node.name = kDae_node;
        node.flag = 6;
        node.form = kDaeContent_Scoped;
        node.optionalContent = true;
        node.extras = false;
        node.start = {{&RegisterRecord, true}};
        node.end = {{&PopScope, false}};
        node.body = {Any(Choice({One(text), One(sampler), Skip(kDae_lines)})),
                     Any(Group({Optional(Skip(kDae_extra)), One(node)}))};
        root.name = kDae_COLLADA;
        root.form = kDaeContent_Scoped;
        root.body = {Any(Choice({One(node), Skip(kDae_library_lights)})), AtLeast(2, Skip(kDae_scene))};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    static const FuzzRows rows;
    SharedRef sceneRef(new DtSceneDae);
    DtSceneDae& scene = *sceneRef.As<DtSceneDae>();
    if (scene.Load(StreamOf(data, size)) && scene.Validate()) {
        GrowableMemoryStream* out = new GrowableMemoryStream;
        SharedRef outRef(out);
        scene.Write(outRef);
        const Array<uint8_t>& bytes = out->Bytes();
        SharedRef copyRef(new DtScenedata);
        DtScenedata& copy = *copyRef.As<DtScenedata>();
        if (!copy.Read(StreamOf(bytes.Data(), bytes.Count())) || !copy.Validate() ||
            copy.nodes.Count() != scene.nodes.Count() || copy.meshes.Count() != scene.meshes.Count())
            std::abort();
    }
    scene.SetGrammar(&rows.root);
    scene.SetImportOptions(size > 0 && (data[0] & 1) ? 1u << 6 : 0u);
    if (scene.Load(StreamOf(data, size)) && scene.nodes.Count() != 0)
        std::abort();  // these rows build nothing
    return 0;
}
