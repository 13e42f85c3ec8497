// DaeDocumentRules: the rows of the document root and the asset, with the unit and up-axis actions.
#include "scene/data/collada/DaeReader.h"

namespace {

// The scene's own elements are read by rows that do not exist yet: such a document is refused
// rather than loaded empty.
bool OnSceneContentMissing(DaeReader& reader) {
    reader.SetMessage("COLLADA scene content is not supported yet.");
    return false;
}

struct DocumentRules {
    DaeRule collada;
    DaeRule asset;
    DaeRule unit;
    DaeRule upAxis;

    DocumentRules() {
        using namespace dae;
        unit.name = kDae_unit;
        unit.form = kDaeContent_None;
        unit.start = {{&DaeReader::OnUnit, false}};

        upAxis.name = kDae_up_axis;
        upAxis.form = kDaeContent_Text;
        upAxis.text = &DaeReader::OnUpAxis;

        asset.name = kDae_asset;
        asset.form = kDaeContent_Elements;
        asset.body = {Any(Skip(kDae_contributor)), Skip(kDae_created),   Optional(Skip(kDae_keywords)),
                      Skip(kDae_modified),         Optional(Skip(kDae_revision)), Optional(Skip(kDae_subject)),
                      Optional(Skip(kDae_title)),  Optional(One(unit)),   Optional(One(upAxis)),
                      Any(Skip(kDae_extra))};

        collada.name = kDae_COLLADA;
        collada.form = kDaeContent_Scoped;
        collada.body = {
            Any(Choice({Skip(kDae_library_animation_clips), Skip(kDae_library_animations),
                        Skip(kDae_library_articulated_systems), Skip(kDae_library_cameras),
                        Skip(kDae_library_controllers), Skip(kDae_library_effects),
                        Skip(kDae_library_force_fields), Skip(kDae_library_formulas),
                        Skip(kDae_library_geometries), Skip(kDae_library_images), Skip(kDae_library_joints),
                        Skip(kDae_library_kinematics_models), Skip(kDae_library_kinematics_scenes),
                        Skip(kDae_library_lights), Skip(kDae_library_materials), Skip(kDae_library_nodes),
                        Skip(kDae_library_physics_materials), Skip(kDae_library_physics_models),
                        Skip(kDae_library_physics_scenes), Skip(kDae_library_visual_scenes)})),
            Skip(kDae_scene), Do(&OnSceneContentMissing, true)};
    }
};

const DocumentRules& Rules() {
    static const DocumentRules rules;
    return rules;
}

}  // namespace

const DaeRule& DaeDocumentRule() {
    return Rules().collada;
}

const DaeRule& DaeAssetRule() {
    return Rules().asset;
}

bool DaeReader::OnUnit(DaeReader& reader) {
    reader.mark.nameEntry = reader.GetAttributeEntry("name");
    if (const char* meter = reader.GetAttribute("meter"))
        reader.mark.meter = StringView(meter).ToFloat();
    return true;
}

bool DaeReader::OnUpAxis(DaeReader& reader, const char* begin, const char* end) {
    char axis = begin != end ? *begin : '\0';
    if (axis == 'X' || axis == 'Y' || axis == 'Z') {
        reader.mark.upAxis = uint32_t(axis - 'X' + 1);
        return true;
    }
    reader.SetMessage("Wrong format in <up_axis>.");
    return false;
}
