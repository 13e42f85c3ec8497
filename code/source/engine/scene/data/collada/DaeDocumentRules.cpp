// DaeDocumentRules: the rows of the document root and the asset, with the unit and up-axis actions.
#include "scene/data/collada/DaeReader.h"

namespace {

// Controllers and animations are read by rows that do not exist yet: a document holding them is
// refused rather than loaded without them (their option flags still skip them).
bool OnControllerUnsupported(DaeReader& reader) {
    reader.SetMessage("COLLADA controllers are not supported yet.");
    return false;
}

bool OnAnimationUnsupported(DaeReader& reader) {
    reader.SetMessage("COLLADA animations are not supported yet.");
    return false;
}

DaeRule Row(DaeElementName name, DaeContentForm form = kDaeContent_None) {
    DaeRule rule;
    rule.name = name;
    rule.form = form;
    return rule;
}

DaeRule TextRow(DaeElementName name, DaeTextAction action, bool optional) {
    DaeRule rule = Row(name, kDaeContent_Text);
    rule.text = action;
    rule.optionalContent = optional;
    return rule;
}

struct DocumentRules {
    DaeRule collada, asset, unit, upAxis;
    DaeRule libraryAnimations, animation, libraryControllers, controller;
    DaeRule libraryEffects, libraryImages, libraryMaterials;
    DaeRule libraryGeometries, geometry, mesh, source, idrefArray, nameArray, sidrefArray, floatArray, intArray,
        tokenArray, sourceTechnique, accessor, param, vertices, verticesInput, primitiveInput, lines, polygons,
        polylist, triangles, linesP, polygonsP, polylistP, trianglesP, vcount;
    DaeRule libraryNodes, libraryVisualScenes, visualScene, node, lookat, matrix, rotate, scale, skew, translate,
        instanceController, instanceGeometry, instanceNode;
    DaeRule scene, instanceVisualScene;

    DocumentRules() {
        using namespace dae;
        // Asset.
        unit = Row(kDae_unit);
        unit.start = {{&DaeReader::OnUnit, false}};
        upAxis = TextRow(kDae_up_axis, &DaeReader::OnUpAxis, false);
        asset = Row(kDae_asset, kDaeContent_Elements);
        asset.body = {Any(Skip(kDae_contributor)), Skip(kDae_created),   Optional(Skip(kDae_keywords)),
                      Skip(kDae_modified),         Optional(Skip(kDae_revision)), Optional(Skip(kDae_subject)),
                      Optional(Skip(kDae_title)),  Optional(One(unit)),   Optional(One(upAxis)),
                      Any(Skip(kDae_extra))};

        // Libraries read later: effects, images and materials are passed over; controllers and
        // animations refuse the document.
        animation = Row(kDae_animation);
        animation.flag = 0;
        animation.start = {{&OnAnimationUnsupported, true}};
        libraryAnimations = Row(kDae_library_animations, kDaeContent_Scoped);
        libraryAnimations.optionalContent = true;
        libraryAnimations.body = {Any(One(animation))};
        controller = Row(kDae_controller);
        controller.flag = 1;
        controller.start = {{&OnControllerUnsupported, true}};
        libraryControllers = Row(kDae_library_controllers, kDaeContent_Scoped);
        libraryControllers.optionalContent = true;
        libraryControllers.body = {Any(One(controller))};
        libraryEffects = Row(kDae_library_effects, kDaeContent_Scoped);
        libraryEffects.optionalContent = true;
        libraryEffects.body = {Any(Skip(kDae_effect))};
        libraryImages = Row(kDae_library_images, kDaeContent_Scoped);
        libraryImages.optionalContent = true;
        libraryImages.body = {Any(Skip(kDae_image))};
        libraryMaterials = Row(kDae_library_materials, kDaeContent_Scoped);
        libraryMaterials.optionalContent = true;
        libraryMaterials.body = {Any(Skip(kDae_material))};

        // Sources.
        idrefArray = TextRow(kDae_IDREF_array, &DaeReader::OnIdrefArray, true);
        nameArray = TextRow(kDae_Name_array, &DaeReader::OnNameArray, true);
        sidrefArray = TextRow(kDae_SIDREF_array, &DaeReader::OnSidrefArray, true);
        floatArray = TextRow(kDae_float_array, &DaeReader::OnFloatArray, true);
        intArray = TextRow(kDae_int_array, &DaeReader::OnIntArray, true);
        tokenArray = TextRow(kDae_token_array, &DaeReader::OnTokenArray, true);
        param = Row(kDae_param);
        param.start = {{&DaeReader::OnParam, false}};
        accessor = Row(kDae_accessor, kDaeContent_Elements);
        accessor.start = {{&DaeReader::OnAccessorStart, false}};
        accessor.body = {Any(One(param))};
        sourceTechnique = Row(kDae_technique_common, kDaeContent_Elements);
        sourceTechnique.body = {One(accessor)};
        source = Row(kDae_source, kDaeContent_Scoped);
        source.optionalContent = true;
        source.extras = false;
        source.start = {{&DaeReader::OnSourceStart, false}};
        source.after = {{&DaeReader::LinkSourceToGeometry, false}};
        source.body = {Optional(Choice({One(idrefArray), One(nameArray), Skip(kDae_bool_array), One(floatArray),
                                        One(intArray), One(sidrefArray), One(tokenArray)})),
                       Optional(One(sourceTechnique)), Any(Skip(kDae_technique))};

        // Geometry.
        verticesInput = Row(kDae_input);
        verticesInput.after = {{&DaeReader::OnVerticesInput, false}};
        vertices = Row(kDae_vertices, kDaeContent_Elements);
        vertices.start = {{&DaeReader::OnVerticesStart, false}};
        vertices.body = {AtLeast(1, One(verticesInput)), Any(Skip(kDae_extra))};
        primitiveInput = Row(kDae_input);
        primitiveInput.after = {{&DaeReader::OnPrimitiveInput, false}};
        linesP = TextRow(kDae_p, &DaeReader::OnLinesIndices, true);
        polygonsP = TextRow(kDae_p, &DaeReader::OnPolygonIndices, true);
        polylistP = TextRow(kDae_p, &DaeReader::OnPolylistIndices, true);
        trianglesP = TextRow(kDae_p, &DaeReader::OnTrianglesIndices, true);
        vcount = TextRow(kDae_vcount, &DaeReader::OnVcount, true);
        for (DaeRule* primitive : {&lines, &polygons, &polylist, &triangles}) {
            primitive->form = kDaeContent_Elements;
            primitive->start = {{&DaeReader::OnPrimitiveStart, false}};
            primitive->end = {{&DaeReader::OnPrimitiveEnd, false}};
        }
        lines.name = kDae_lines;
        lines.body = {Any(One(primitiveInput)), Optional(One(linesP)), Any(Skip(kDae_extra))};
        polygons.name = kDae_polygons;
        polygons.body = {Any(One(primitiveInput)), Any(One(polygonsP)), Any(Skip(kDae_ph)), Any(Skip(kDae_extra))};
        polylist.name = kDae_polylist;
        polylist.body = {Any(One(primitiveInput)), Optional(One(vcount)), Optional(One(polylistP)),
                         Any(Skip(kDae_extra))};
        triangles.name = kDae_triangles;
        triangles.body = {Any(One(primitiveInput)), Optional(One(trianglesP)), Any(Skip(kDae_extra))};
        mesh = Row(kDae_mesh, kDaeContent_Elements);
        mesh.start = {{&DaeReader::OnMeshStart, false}};
        mesh.end = {{&DaeReader::OnMeshEnd, false}};
        mesh.body = {AtLeast(1, One(source)), One(vertices),
                     Any(Choice({One(lines), Skip(kDae_linestrips), One(polygons), One(polylist), One(triangles),
                                 Skip(kDae_trifans), Skip(kDae_tristrips)})),
                     Any(Skip(kDae_extra))};
        geometry = Row(kDae_geometry, kDaeContent_Scoped);
        geometry.flag = 3;
        geometry.start = {{&DaeReader::OnGeometryStart, true}};
        geometry.body = {Choice({Skip(kDae_convex_mesh), One(mesh), Skip(kDae_spline)})};
        libraryGeometries = Row(kDae_library_geometries, kDaeContent_Scoped);
        libraryGeometries.optionalContent = true;
        libraryGeometries.body = {Any(One(geometry))};

        // Nodes and visual scenes.
        lookat = TextRow(kDae_lookat, &DaeReader::OnLookat, false);
        matrix = TextRow(kDae_matrix, &DaeReader::OnMatrix, false);
        rotate = TextRow(kDae_rotate, &DaeReader::OnRotate, false);
        scale = TextRow(kDae_scale, &DaeReader::OnScale, false);
        skew = TextRow(kDae_skew, &DaeReader::OnSkew, false);
        translate = TextRow(kDae_translate, &DaeReader::OnTranslate, false);
        // Material bindings are read with the effect and material tables; until then passed over.
        instanceController = Row(kDae_instance_controller, kDaeContent_Elements);
        instanceController.optionalContent = true;
        instanceController.start = {{&DaeReader::OnInstanceController, true}};
        instanceController.end = {{&DaeReader::OnInstanceEnd, false}};
        instanceController.body = {Optional(Skip(kDae_skeleton)), Optional(Skip(kDae_bind_material)),
                                   Any(Skip(kDae_extra))};
        instanceGeometry = Row(kDae_instance_geometry, kDaeContent_Elements);
        instanceGeometry.optionalContent = true;
        instanceGeometry.start = {{&DaeReader::OnInstanceGeometry, true}};
        instanceGeometry.end = {{&DaeReader::OnInstanceEnd, false}};
        instanceGeometry.body = {Optional(Skip(kDae_bind_material)), Any(Skip(kDae_extra))};
        instanceNode = Row(kDae_instance_node, kDaeContent_Elements);
        instanceNode.optionalContent = true;
        instanceNode.start = {{&DaeReader::OnInstanceNode, true}};
        instanceNode.end = {{&DaeReader::OnInstanceEnd, false}};
        instanceNode.body = {Any(Skip(kDae_extra))};
        node = Row(kDae_node, kDaeContent_Scoped);
        node.flag = 6;
        node.optionalContent = true;
        node.extras = false;
        node.start = {{&DaeReader::OnNodeStart, true}};
        node.end = {{&DaeReader::OnNodeEnd, false}};
        node.body = {Any(Choice({One(lookat), One(matrix), One(rotate), One(scale), One(skew), One(translate)})),
                     Do(&DaeReader::OnNodeTransformsEnd),
                     Any(Skip(kDae_instance_camera)),
                     Any(One(instanceController)),
                     Any(One(instanceGeometry)),
                     Any(Skip(kDae_instance_light)),
                     Any(One(instanceNode)),
                     Do(&DaeReader::OnNodeInstancesEnd),
                     Any(Group({Optional(Skip(kDae_extra)), One(node)}))};
        libraryNodes = Row(kDae_library_nodes, kDaeContent_Scoped);
        libraryNodes.optionalContent = true;
        libraryNodes.start = {{&DaeReader::OnSubsceneStart, false}};
        libraryNodes.end = {{&DaeReader::OnSubsceneEnd, false}};
        libraryNodes.body = {Any(One(node))};
        visualScene = Row(kDae_visual_scene, kDaeContent_Scoped);
        visualScene.flag = 7;
        visualScene.start = {{&DaeReader::OnVisualSceneStart, false}};
        visualScene.end = {{&DaeReader::OnSubsceneEnd, false}};
        visualScene.body = {Optional(Skip(kDae_extra)), One(node), Any(Group({Optional(Skip(kDae_extra)), One(node)})),
                            Any(Skip(kDae_evaluate_scene))};
        libraryVisualScenes = Row(kDae_library_visual_scenes, kDaeContent_Scoped);
        libraryVisualScenes.optionalContent = true;
        libraryVisualScenes.body = {Any(One(visualScene))};

        // Scene and root.
        instanceVisualScene = Row(kDae_instance_visual_scene, kDaeContent_Elements);
        instanceVisualScene.optionalContent = true;
        instanceVisualScene.start = {{&DaeReader::OnInstanceVisualScene, false}};
        instanceVisualScene.body = {Any(Skip(kDae_extra))};
        scene = Row(kDae_scene, kDaeContent_Elements);
        scene.flag = 7;
        scene.body = {Any(Skip(kDae_instance_physics_scene)), One(instanceVisualScene),
                      Optional(Skip(kDae_instance_kinematics_scene)), Any(Skip(kDae_extra))};
        collada = Row(kDae_COLLADA, kDaeContent_Scoped);
        collada.body = {
            Any(Choice({Skip(kDae_library_animation_clips), One(libraryAnimations),
                        Skip(kDae_library_articulated_systems), Skip(kDae_library_cameras), One(libraryControllers),
                        One(libraryEffects), Skip(kDae_library_force_fields), Skip(kDae_library_formulas),
                        One(libraryGeometries), One(libraryImages), Skip(kDae_library_joints),
                        Skip(kDae_library_kinematics_models), Skip(kDae_library_kinematics_scenes),
                        Skip(kDae_library_lights), One(libraryMaterials), One(libraryNodes),
                        Skip(kDae_library_physics_materials), Skip(kDae_library_physics_models),
                        Skip(kDae_library_physics_scenes), One(libraryVisualScenes)})),
            One(scene), Do(&DaeReader::OnDocumentEnd)};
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
