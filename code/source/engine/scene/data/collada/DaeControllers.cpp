// DaeControllers: skins (bind shape, joints, inverse bind matrices, vertex weights) and morphs, with late base-mesh resolution.
#include <cstring>

#include "scene/data/DtMeshdata.h"
#include "scene/data/DtSkinController.h"
#include "scene/data/collada/DaeReader.h"

namespace {

DtSkinController* SkinOf(DaeReader& reader) {
    return reader.currentSkin.As<DtSkinController>();
}

DtMorphController* MorphOf(DaeReader& reader) {
    return reader.currentMorph.As<DtMorphController>();
}

// Controllers have no mesh to fill: mesh semantics in their inputs are refused.
bool RefuseMeshSemantic(DaeReader& reader, uint32_t semantic) {
    // Codes 2 to 5 are the mesh semantics. The message is set here, so callers only have to return
    // false.
    if (semantic >= 2 && semantic <= 5) {
        reader.SetMessage("Mesh input outside a mesh.");
        return true;
    }
    return false;
}

// The mesh index of a geometry record whose mesh is in the scene, or -1.
uint32_t MeshIndexOf(const DaeReader& reader, const DOM::ObjectRecord* record) {
    // The kind and the value are tested before the cast, since only an owner record has an index.
    // A geometry that was read without a mesh ends here too.
    if (!record || record->kind != kDaeRecord_Geometry || record->value != 2)
        return kDaeNoEntry;
    uint32_t index = static_cast<const DOM::OwnerRecord*>(record)->index;
    return index < reader.scene->meshes.Count() ? index : kDaeNoEntry;
}

bool LinkSource(DaeReader& reader, DOM::OwnerRecord* owner) {
    DOM::SourceRecord* source = reader.currentSource.As<DOM::SourceRecord>();
    // The only source in a list has no nextSource, so the comparison with firstSource is what
    // recognises it. A missing owner or source is not an error.
    if (!owner || !source || source->nextSource || owner->firstSource == reader.currentSource)
        return true;  // a source is linked once
    // Sources go in at the head, so the list runs backwards: A, B, C in the document become C, B,
    // A.
    source->nextSource = owner->firstSource;
    owner->firstSource = reader.currentSource;
    return true;
}

}  // namespace

bool DOM::SkinRecord::Resolve(DaeReader& reader, DtScenedata& scene, ObjectRecord& target) {
    return reader.ResolveSkinSource(*this, scene, target);
}

// Called with the record that the skin's source attribute turned out to name. True means that the
// reference is settled, false that this target cannot serve. The skin is found through
// record.index, which OnSkinEnd sets.
bool DaeReader::ResolveSkinSource(DOM::OwnerRecord& record, DtScenedata& target, DOM::ObjectRecord& found) {
    if (record.index >= target.skins.Count())
        return true;  // the skin was dropped: nothing waits for this reference any more
    DtSkinController* skin = target.skins[record.index].As<DtSkinController>();
    uint32_t mesh = MeshIndexOf(*this, &found);
    // A plain geometry becomes the base mesh, held both as a reference and as its index in the
    // scene.
    if (mesh != kDaeNoEntry) {
        skin->baseMesh = target.meshes[mesh];
        skin->baseMeshIndex = int32_t(mesh);
        return true;
    }
    // The value 2 is what OnMorphStart gives a morph's record. A skin over a morph takes over the
    // morph's base mesh and keeps the morph itself in further.
    if (found.kind == kDaeRecord_Controller && found.value == 2) {
        uint32_t index = static_cast<DOM::OwnerRecord&>(found).index;
        // OnMorphEnd assigns the index together with the append, so a morph that did not reach the
        // scene is refused here.
        if (index >= target.morphs.Count())
            return false;
        DtMorphController* morph = target.morphs[index].As<DtMorphController>();
        skin->baseMesh = morph->baseMesh;
        skin->baseMeshIndex = morph->baseMeshIndex;
        skin->further = target.morphs[index];
        return true;
    }
    return false;
}

bool DaeReader::OnControllerStart(DaeReader& reader) {
    // The id belongs to the controller element but the records are made by its skin or morph
    // child, so the entry is kept for OnSkinStart and OnMorphStart to register under.
    reader.controllerIdEntry = reader.GetAttributeEntry("id");
    if (reader.controllerIdEntry == kDaeNoEntry) {
        reader.SetMessage("Anonymous controller.");
        return false;
    }
    return true;
}

bool DaeReader::LinkSourceToController(DaeReader& reader) {
    // The start of a skin clears the current morph and the other way round, so a source joins the
    // controller it stands in whichever is asked first.
    DOM::OwnerRecord* owner = reader.currentSkinRecord.As<DOM::OwnerRecord>();
    if (!owner)
        owner = reader.currentMorphRecord.As<DOM::OwnerRecord>();
    return LinkSource(reader, owner);
}

// --- Skins

bool DaeReader::OnSkinStart(DaeReader& reader) {
    // Only the entry is noted, with no lookup: the geometry or morph may come later in the
    // document than the skin.
    uint32_t source = reader.GetAttributeEntry("source");
    if (source == kDaeNoEntry) {
        reader.SetMessage("Source attribute undefined.");
        return false;
    }
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::SkinRecord(base, reader.pool.EntryCount() - base));
    reader.RegisterId(*record.As<DOM::SkinRecord>(), reader.controllerIdEntry, reader.ids);
    reader.currentSkinRecord = record;
    reader.currentSkin = SharedRef(new DtSkinController);
    // A morph whose content failed never ended; its sources must not join this skin's data.
    reader.currentMorph.Reset();
    reader.currentMorphRecord.Reset();
    // A joint source remembered from an earlier skin would otherwise be compared with this one's
    // weights.
    reader.jointSourceEntry = kDaeNoEntry;
    // The reference waits here until ResolvePendingUrls is called, at the earliest useful time in
    // OnSkinEnd, when the skin has its place in the scene.
    reader.pendingRefs.Append(DaePendingRef{source, record});
    return true;
}

bool DaeReader::OnBindShapeMatrix(DaeReader& reader, const char* begin, const char* end) {
    DtSkinController* skin = SkinOf(reader);
    if (!skin)
        return true;
    // All 16 numbers have to be present even though the last row is then dropped.
    float m[16];
    if (!ScanFloatList(m, 16, begin, end)) {
        reader.SetMessage("Wrong format in element content.");
        return false;
    }
    skin->bindShape = Mat34FromRows(m);  // the first three rows of the row-major matrix
    return true;
}

bool DaeReader::OnJointsInput(DaeReader& reader) {
    uint32_t semantic = SemanticCode(reader.GetAttribute("semantic"));
    if (RefuseMeshSemantic(reader, semantic))
        return false;
    // Kept as an attribute entry so that OnWeightsInput can check that the weights speak of the
    // same joints.
    if (semantic == 6)
        reader.jointSourceEntry = reader.GetAttributeEntry("source");
    return reader.HandleSourceReference(semantic, reader.GetAttribute("source"));
}

bool DaeReader::OnVertexWeightsStart(DaeReader& reader) {
    // The inputs and their width are collected anew for each vertex_weights element;
    // OnWeightIndices later depends on both and on the vcount list.
    reader.primitiveCountAttribute = StringView(reader.GetAttribute("count")).ToUnsigned();
    reader.inputsPerInfluence = 0;
    reader.weightInputs.Clear();
    // A vcount left from a polylist must not shape the weights.
    reader.vcount.RemoveLast(reader.vcount.Count());
    return true;
}

bool DaeReader::OnWeightsInput(DaeReader& reader) {
    uint32_t semantic = SemanticCode(reader.GetAttribute("semantic"));
    if (RefuseMeshSemantic(reader, semantic))
        return false;
    const char* offsetText = reader.GetAttribute("offset");
    // Without an offset an input takes its position in the list: 0 for the first, 1 for the
    // second.
    uint32_t offset = offsetText ? StringView(offsetText).ToUnsigned() : reader.weightInputs.Count();
    // The width of one influence is the highest offset plus one, so offsets 0 and 1 give 2. The
    // sum is 64 bits wide because an offset of 0xFFFFFFFF would wrap to 0; the capped value is
    // then turned down by the limit of 2 in OnWeightIndices.
    uint64_t perInfluence = uint64_t(offset) + 1;
    if (perInfluence > reader.inputsPerInfluence)
        reader.inputsPerInfluence = perInfluence > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(perInfluence);
    const char* source = reader.GetAttribute("source");
    if (semantic == 6) {
        const char* joints = reader.EntryText(reader.jointSourceEntry);
        if (source && joints && std::strcmp(source, joints) != 0) {
            reader.SetMessage("Different JOINT sources in <vertex weights> than was specified in <joints>.");
            return false;
        }
        // Joints are stored as plain indices, so the offset is all that is needed and no source is
        // attached.
        reader.weightInputs.Append(DaeInput{semantic, offset, nullptr, SharedRef()});
        return true;
    }
    return reader.HandleSourceReferenceIndexed(semantic, source, offset, reader.weightInputs);
}

bool DaeReader::OnWeightIndices(DaeReader& reader, const char* begin, const char* end) {
    DtSkinController* skin = SkinOf(reader);
    if (!skin)
        return false;
    // The tuple that is filled below has two slots, so wider influences are refused before
    // anything is read.
    if (reader.inputsPerInfluence > 2) {
        reader.SetMessage("Max number of input elements exceeded.");
        return false;
    }
    const char* noFloats = "Vertex weights must be taken from a float array.";
    if (reader.weightInputs.IsEmpty()) {
        reader.SetMessage(noFloats);
        return false;
    }
    uint32_t jointOffset = kDaeNoEntry, weightOffset = kDaeNoEntry;
    const DOM::ArrayRecord* weights = nullptr;
    // Finds where joint and weight indices sit within a tuple. If a semantic occurs twice, the
    // later input counts.
    for (const DaeInput& input : reader.weightInputs) {
        if (input.semantic == 6) {
            jointOffset = input.offset;
        } else if (input.semantic == 8) {
            weightOffset = input.offset;
            const DOM::SourceRecord* source = input.source.As<DOM::SourceRecord>();
            const DOM::ArrayRecord* array = source ? source->array.As<DOM::ArrayRecord>() : nullptr;
            // Only a float array will do, because its stored words are reinterpreted as floats
            // further down.
            weights = array && array->type == kDaeArray_Float ? array : nullptr;
        }
    }
    if (!weights) {
        reader.SetMessage(noFloats);
        return false;
    }
    if (jointOffset == kDaeNoEntry) {  // no joint indices to read
        reader.SetMessage("No input elements.");
        return false;
    }
    // Both offsets index the two-slot tuple; this also catches a missing weight offset, which is
    // still kDaeNoEntry.
    if (jointOffset >= 2 || weightOffset >= 2) {
        reader.SetMessage("Stream offset for joint and weight indices must be less than 2.");
        return false;
    }
    const uint32_t n = reader.inputsPerInfluence;
    if (n == 0) {
        reader.SetMessage("No input elements.");
        return false;
    }
    // The old content is dropped only once the inputs have been accepted. Each vertex then adds a
    // first and count pair to both range lists.
    skin->weightRanges.Clear();
    skin->weights.Clear();
    skin->influenceRanges.Clear();
    skin->influences.Clear();
    skin->weightRanges.Reserve(reader.vcount.Count() * 2);
    skin->influenceRanges.Reserve(reader.vcount.Count() * 2);
    // An index takes at least one character and a separator, so the text length bounds the number
    // of influences: "0 1 2 3" has 7 characters, and with n = 2 that gives 8 / 4 = 2. Using the
    // text instead of the vcount numbers keeps a huge count from reserving huge memory.
    const uint32_t influences = uint32_t((uint64_t(end - begin) + 1) / (2 * uint64_t(n)));  // as many as the text holds
    skin->weights.Reserve(influences);
    skin->influences.Reserve(influences);
    const char* cursor = begin;
    // Vertices and their influence counts come from vcount alone: without it nothing is read, and
    // text after the last influence is left unread.
    for (uint32_t vertex = 0; vertex < reader.vcount.Count(); ++vertex) {
        const uint32_t first = skin->weights.Count();
        for (uint32_t k = 0; k < reader.vcount[vertex]; ++k) {
            uint32_t tuple[2] = {0, 0};
            // The whole tuple is read in document order before the offsets pick from it, so joint
            // and weight may come either way round. Text that runs out early is an error.
            for (uint32_t j = 0; j < n; ++j) {
                if (DaeScanIndex(tuple[j], cursor, end) <= 0) {
                    reader.SetMessage("Wrong format in element contents.");
                    return false;
                }
            }
            uint32_t weightIndex = tuple[weightOffset];
            if (weightIndex >= weights->values.Count()) {  // no such weight
                reader.SetMessage("Wrong format in element contents.");
                return false;
            }
            float weight;
            // The array keeps raw 32-bit words; copying the bytes recovers the float without a
            // type-punned read.
            std::memcpy(&weight, &weights->values[weightIndex], 4);
            skin->weights.Append(weight);
            skin->influences.Append(tuple[jointOffset]);
        }
        // Weights and influences are appended in pairs, so one range serves both lists. Counts of
        // 2, 0 and 3 give (0, 2), (2, 0) and (2, 3).
        const uint32_t count = skin->weights.Count() - first;
        skin->weightRanges.Append(first);
        skin->weightRanges.Append(count);
        skin->influenceRanges.Append(first);
        skin->influenceRanges.Append(count);
    }
    return true;
}

bool DaeReader::OnSkinEnd(DaeReader& reader) {
    DtSkinController* skin = SkinOf(reader);
    DOM::OwnerRecord* record = reader.currentSkinRecord.As<DOM::OwnerRecord>();
    // A skin that fails validation is dropped with a message, but true is still returned so that
    // reading goes on.
    bool kept = skin && record && skin->Validate();
    if (kept) {
        // The index is the position that the append on the next line fills.
        record->index = reader.scene->skins.Count();
        reader.scene->skins.Append(reader.currentSkin);
    } else {
        reader.SetMessage("Skin controller failed to validate.");
    }
    reader.currentSkin.Reset();
    reader.currentSkinRecord.Reset();
    reader.weightInputs.Clear();
    // ResolveSkinSource needs the index set above, so the skin's own pending source can be settled
    // only from here on.
    if (kept)
        reader.ResolvePendingUrls();
    return true;
}

// --- Morphs

bool DaeReader::OnMorphStart(DaeReader& reader) {
    const char* source = reader.GetAttribute("source");
    // A morph, unlike a skin, needs its base geometry to be read already and named by a "#"
    // reference; nothing is put off until later.
    uint32_t mesh = MeshIndexOf(reader, source && source[0] == '#' ? reader.FindUrlRecord(source) : nullptr);
    if (mesh == kDaeNoEntry) {
        reader.SetMessage("Source attribute undefined.");
        return false;
    }
    uint32_t base = reader.attributeBase;
    SharedRef record(new DOM::OwnerRecord(base, reader.pool.EntryCount() - base, kDaeRecord_Controller, 2));
    reader.RegisterId(*record.As<DOM::OwnerRecord>(), reader.controllerIdEntry, reader.ids);
    reader.currentMorphRecord = record;
    reader.currentSkin.Reset();  // likewise a skin that never ended
    reader.currentSkinRecord.Reset();
    DtMorphController* morph = new DtMorphController;
    reader.currentMorph = SharedRef(morph);
    morph->baseMesh = reader.scene->meshes[mesh];
    morph->baseMeshIndex = int32_t(mesh);
    const char* method = reader.GetAttribute("method");
    // Any other method, or none, leaves the value the morph was constructed with.
    if (method && std::strcmp(method, "RELATIVE") == 0)
        morph->normalized = 0;
    return true;
}

bool DaeReader::OnTargetsInput(DaeReader& reader) {
    DtMorphController* morph = MorphOf(reader);
    if (!morph)
        return false;
    uint32_t semantic = SemanticCode(reader.GetAttribute("semantic"));
    if (RefuseMeshSemantic(reader, semantic))
        return false;
    const char* source = reader.GetAttribute("source");
    if (semantic == 14) {
        reader.HandleSourceReference(semantic, source);
        // The name records are pairs, the first of which is the byte offset of a zero-terminated
        // name in targetNameBytes. The number of targets follows from what was read, not from the
        // result of the call above.
        const uint32_t names = morph->targetNameRecords.Count() / 2;
        morph->targetMeshes.Clear();
        morph->targetMeshIndices.Clear();
        for (uint32_t j = 0; j < names; ++j) {
            uint32_t start = morph->targetNameRecords[2 * j];
            const char* name = reinterpret_cast<const char*>(morph->targetNameBytes.Data() + start);
            // Targets are geometry ids without the "#", looked up directly among the ids read so
            // far.
            DaeIdMap::Node* node = reader.FindIdRecord(reader.ids, StringView(name).Hash(), name);
            uint32_t mesh = MeshIndexOf(reader, node ? node->value.As<DOM::ObjectRecord>() : nullptr);
            // A name that finds no mesh still gets an empty reference and kDaeNoEntry, which keeps
            // both lists in step with the names and so with the weights.
            morph->targetMeshes.Append(mesh != kDaeNoEntry ? reader.scene->meshes[mesh] : SharedRef());
            morph->targetMeshIndices.Append(mesh);
        }
        return true;
    }
    if (semantic == 15) {
        // As with sampler inputs, the weights are the stretch by which the float pool grows during
        // the read.
        uint32_t first = reader.scene->floatPool.Count();
        bool read = reader.HandleSourceReference(semantic, source);
        morph->firstWeight = int32_t(first);
        morph->weightCount = reader.scene->floatPool.Count() - first;
        return read;
    }
    return true;
}

bool DaeReader::OnMorphEnd(DaeReader& reader) {
    DOM::OwnerRecord* record = reader.currentMorphRecord.As<DOM::OwnerRecord>();
    if (record && reader.currentMorph) {
        // Only now does the morph get an index, which is what ResolveSkinSource uses to find it.
        record->index = reader.scene->morphs.Count();
        reader.scene->morphs.Append(reader.currentMorph);
    }
    reader.currentMorph.Reset();
    reader.currentMorphRecord.Reset();
    // Skins that name this morph as their source may be waiting, so pending references are tried
    // again.
    reader.ResolvePendingUrls();
    return true;
}
