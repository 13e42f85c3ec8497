// DaeDocumentRules: the rows of the document root and the asset, with the unit and up-axis actions.
#include "scene/data/collada/DaeReader.h"

namespace {

// Fields that are not set here keep the defaults of DaeRule, so a row made this way has no steps
// until the caller adds them.
DaeRule Row(DaeElementName name, DaeContentForm form = kDaeContent_None) {
    DaeRule rule;
    rule.name = name;
    rule.form = form;
    return rule;
}

// The action gets the element's text as a begin and end pointer. With optional set, an element
// without content is accepted as well.
DaeRule TextRow(DaeElementName name, DaeTextAction action, bool optional) {
    DaeRule rule = Row(name, kDaeContent_Text);
    rule.text = action;
    rule.optionalContent = optional;
    return rule;
}

// The body is a sequence of terms matched in order. Assigning the result to a row replaces the
// whole row, so start, end and after steps have to be set afterwards.
DaeRule ElementsRow(DaeElementName name, std::initializer_list<DaeTerm> body, bool optional = false) {
    DaeRule rule = Row(name, kDaeContent_Elements);
    rule.body = body;
    rule.optionalContent = optional;
    return rule;
}

// Holds every row as a member because the rows refer to one another: node and animation even stand
// in their own bodies. That works only with references to the members, not copies, so the object
// has to stay where it was built.
struct DocumentRules {
    DaeRule collada, asset, unit, upAxis;
    DaeRule libraryAnimations, animation, animationSource, sampler, samplerInput, channel;
    DaeRule libraryControllers, controller, skin, morph, controllerSource, bindShapeMatrix, joints, jointsInput,
        vertexWeights, weightsInput, weightIndices, weightsVcount, targets, targetsInput;
    DaeRule libraryEffects, effect, profileCommon, technique, newparam, surface, surfaceInitFrom, sampler2D,
        samplerSource, instanceImage, constant, lambert, phong, blinn, emission, ambient, diffuse, specular, shininess,
        transparent, transparency, emissionColor, ambientColor, diffuseColor, specularColor, transparentColor,
        emissionTexture, ambientTexture, diffuseTexture, specularTexture, transparentTexture, shininessFloat,
        transparencyFloat;
    DaeRule libraryImages, image, imageInitFromText, imageInitFromElement, imageRef;
    DaeRule libraryMaterials, material, instanceEffect;
    DaeRule bindMaterial, bindTechnique, instanceMaterial;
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
        // The children come in this fixed order. Created and modified are required though nothing
        // is taken from them; only unit and up_axis lead to an action.
        asset.body = {Any(Skip(kDae_contributor)), Skip(kDae_created),   Optional(Skip(kDae_keywords)),
                      Skip(kDae_modified),         Optional(Skip(kDae_revision)), Optional(Skip(kDae_subject)),
                      Optional(Skip(kDae_title)),  Optional(One(unit)),   Optional(One(upAxis)),
                      Any(Skip(kDae_extra))};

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
        // The accessor's own step runs before its params, so OnParam can rely on an accessor
        // having been started.
        accessor.start = {{&DaeReader::OnAccessorStart, false}};
        accessor.body = {Any(One(param))};
        sourceTechnique = Row(kDae_technique_common, kDaeContent_Elements);
        sourceTechnique.body = {One(accessor)};
        source = Row(kDae_source, kDaeContent_Scoped);
        source.optionalContent = true;
        source.extras = false;
        source.start = {{&DaeReader::OnSourceStart, false}};
        // At most one array, then the accessor. A bool_array is let through without an action, so
        // such a source ends up with no array data from these rows.
        source.body = {Optional(Choice({One(idrefArray), One(nameArray), Skip(kDae_bool_array), One(floatArray),
                                        One(intArray), One(sidrefArray), One(tokenArray)})),
                       Optional(One(sourceTechnique)), Any(Skip(kDae_technique))};
        // The same row in its three places: a mesh's and a controller's sources join their owner.
        animationSource = source;
        controllerSource = source;
        controllerSource.after = {{&DaeReader::LinkSourceToController, false}};
        // Set last on purpose: had the copies been made after this line, animation sources would
        // be linked to a geometry as well. An animation's source has no linking step at all.
        source.after = {{&DaeReader::LinkSourceToGeometry, false}};

        // Geometry.
        verticesInput = Row(kDae_input);
        verticesInput.after = {{&DaeReader::OnVerticesInput, false}};
        vertices = Row(kDae_vertices, kDaeContent_Elements);
        vertices.start = {{&DaeReader::OnVerticesStart, false}};
        vertices.body = {AtLeast(1, One(verticesInput)), Any(Skip(kDae_extra))};
        primitiveInput = Row(kDae_input);
        primitiveInput.after = {{&DaeReader::OnPrimitiveInput, false}};
        // All four rows match the same p element. Which action its text reaches depends on the
        // primitive in whose body it stands.
        linesP = TextRow(kDae_p, &DaeReader::OnLinesIndices, true);
        polygonsP = TextRow(kDae_p, &DaeReader::OnPolygonIndices, true);
        polylistP = TextRow(kDae_p, &DaeReader::OnPolylistIndices, true);
        trianglesP = TextRow(kDae_p, &DaeReader::OnTrianglesIndices, true);
        vcount = TextRow(kDae_vcount, &DaeReader::OnVcount, true);
        // Sets what the four primitives share directly on the members. Name and body follow one by
        // one; assigning a fresh Row to any of them below would wipe the form and both steps.
        for (DaeRule* primitive : {&lines, &polygons, &polylist, &triangles}) {
            primitive->form = kDaeContent_Elements;
            primitive->start = {{&DaeReader::OnPrimitiveStart, false}};
            primitive->end = {{&DaeReader::OnPrimitiveEnd, false}};
        }
        lines.name = kDae_lines;
        lines.body = {Any(One(primitiveInput)), Optional(One(linesP)), Any(Skip(kDae_extra))};
        polygons.name = kDae_polygons;
        // Polygons may have any number of p elements, each handed to OnPolygonIndices separately,
        // where the other primitives take one at most. Polygons with holes (ph) are skipped.
        polygons.body = {Any(One(primitiveInput)), Any(One(polygonsP)), Any(Skip(kDae_ph)), Any(Skip(kDae_extra))};
        polylist.name = kDae_polylist;
        // The vcount has to stand before p, so the polygon sizes are known when OnPolylistIndices
        // gets the indices.
        polylist.body = {Any(One(primitiveInput)), Optional(One(vcount)), Optional(One(polylistP)),
                         Any(Skip(kDae_extra))};
        triangles.name = kDae_triangles;
        triangles.body = {Any(One(primitiveInput)), Optional(One(trianglesP)), Any(Skip(kDae_extra))};
        mesh = Row(kDae_mesh, kDaeContent_Elements);
        mesh.start = {{&DaeReader::OnMeshStart, false}};
        mesh.end = {{&DaeReader::OnMeshEnd, false}};
        // Sources come first, then vertices, then primitives, so each input refers back to
        // something already read. Strips and fans are passed over without producing geometry.
        mesh.body = {AtLeast(1, One(source)), One(vertices),
                     Any(Choice({One(lines), Skip(kDae_linestrips), One(polygons), One(polylist), One(triangles),
                                 Skip(kDae_trifans), Skip(kDae_tristrips)})),
                     Any(Skip(kDae_extra))};
        geometry = Row(kDae_geometry, kDaeContent_Scoped);
        geometry.flag = 3;
        geometry.start = {{&DaeReader::OnGeometryStart, true}};
        // Exactly one of the three. A convex_mesh or spline is accepted but skipped, so the
        // geometry never runs the mesh steps, and MeshIndexOf has to allow for geometries without
        // a mesh.
        geometry.body = {Choice({Skip(kDae_convex_mesh), One(mesh), Skip(kDae_spline)})};
        libraryGeometries = Row(kDae_library_geometries, kDaeContent_Scoped);
        libraryGeometries.optionalContent = true;
        libraryGeometries.body = {Any(One(geometry))};

        BuildControllers();
        BuildAnimations();
        BuildEffects();
        BuildImagesAndMaterials();

        // Nodes and visual scenes.
        lookat = TextRow(kDae_lookat, &DaeReader::OnLookat, false);
        // The transform rows demand content: an empty matrix or rotate element is an error, not an
        // identity.
        matrix = TextRow(kDae_matrix, &DaeReader::OnMatrix, false);
        rotate = TextRow(kDae_rotate, &DaeReader::OnRotate, false);
        scale = TextRow(kDae_scale, &DaeReader::OnScale, false);
        skew = TextRow(kDae_skew, &DaeReader::OnSkew, false);
        translate = TextRow(kDae_translate, &DaeReader::OnTranslate, false);
        // The material binding is carried by the attributes, so an empty element is enough; its
        // children are skipped.
        instanceMaterial = ElementsRow(kDae_instance_material, {Any(Skip(kDae_bind)), Any(Skip(kDae_bind_vertex_input)),
                                                                 Any(Skip(kDae_extra))}, true);
        instanceMaterial.start = {{&DaeReader::OnInstanceMaterial, true}};
        // A bind_material element must bind at least one material. The instance rows make the
        // whole element optional instead.
        bindTechnique = ElementsRow(kDae_technique_common, {AtLeast(1, One(instanceMaterial))});
        bindMaterial = ElementsRow(kDae_bind_material, {Any(Skip(kDae_param)), One(bindTechnique),
                                                        Any(Skip(kDae_technique)), Any(Skip(kDae_extra))});
        // The three instance rows follow one pattern: a start step of their own, the shared
        // OnInstanceEnd, and permission to be empty because the reference is in the attributes. A
        // change to OnInstanceEnd affects all of them.
        instanceController = Row(kDae_instance_controller, kDaeContent_Elements);
        instanceController.optionalContent = true;
        instanceController.start = {{&DaeReader::OnInstanceController, true}};
        instanceController.end = {{&DaeReader::OnInstanceEnd, false}};
        instanceController.body = {Optional(Skip(kDae_skeleton)), Optional(One(bindMaterial)), Any(Skip(kDae_extra))};
        instanceGeometry = Row(kDae_instance_geometry, kDaeContent_Elements);
        instanceGeometry.optionalContent = true;
        instanceGeometry.start = {{&DaeReader::OnInstanceGeometry, true}};
        instanceGeometry.end = {{&DaeReader::OnInstanceEnd, false}};
        instanceGeometry.body = {Optional(One(bindMaterial)), Any(Skip(kDae_extra))};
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
        // Transforms may be mixed and repeated freely, which keeps their document order. A Do term
        // consumes no element: OnNodeTransformsEnd runs once the next child is no transform, and
        // OnNodeInstancesEnd after the last instance. Both therefore run for a parent before any
        // nested node starts, and also for a node that has no transforms or instances.
        node.body = {Any(Choice({One(lookat), One(matrix), One(rotate), One(scale), One(skew), One(translate)})),
                     Do(&DaeReader::OnNodeTransformsEnd),
                     Any(Skip(kDae_instance_camera)),
                     Any(One(instanceController)),
                     Any(One(instanceGeometry)),
                     Any(Skip(kDae_instance_light)),
                     Any(One(instanceNode)),
                     Do(&DaeReader::OnNodeInstancesEnd),
                     Any(Group({Optional(Skip(kDae_extra)), One(node)}))};
        // The nodes of a library are bracketed by the subscene steps, just as those of a visual
        // scene are, so OnNodeStart finds an open subscene in both places. The library as a whole
        // makes one subscene, whereas each visual_scene makes its own.
        libraryNodes = Row(kDae_library_nodes, kDaeContent_Scoped);
        libraryNodes.optionalContent = true;
        libraryNodes.start = {{&DaeReader::OnSubsceneStart, false}};
        libraryNodes.end = {{&DaeReader::OnSubsceneEnd, false}};
        libraryNodes.body = {Any(One(node))};
        visualScene = Row(kDae_visual_scene, kDaeContent_Scoped);
        visualScene.flag = 7;
        visualScene.start = {{&DaeReader::OnVisualSceneStart, false}};
        visualScene.end = {{&DaeReader::OnSubsceneEnd, false}};
        // At least one node is required; further ones may each be preceded by an extra, which is
        // why the repetition is over a group.
        visualScene.body = {Optional(Skip(kDae_extra)), One(node), Any(Group({Optional(Skip(kDae_extra)), One(node)})),
                            Any(Skip(kDae_evaluate_scene))};
        libraryVisualScenes = Row(kDae_library_visual_scenes, kDaeContent_Scoped);
        libraryVisualScenes.optionalContent = true;
        libraryVisualScenes.body = {Any(One(visualScene))};

        // Scene and root.
        instanceVisualScene = Row(kDae_instance_visual_scene, kDaeContent_Elements);
        instanceVisualScene.optionalContent = true;
        // The reference is in the attributes, so the element may be empty. The visual scene it
        // names stands earlier, as the root puts all libraries before the scene.
        instanceVisualScene.start = {{&DaeReader::OnInstanceVisualScene, false}};
        instanceVisualScene.body = {Any(Skip(kDae_extra))};
        scene = Row(kDae_scene, kDaeContent_Elements);
        scene.flag = 7;
        // The instance of a visual scene is required; physics and kinematics scenes around it are
        // skipped.
        scene.body = {Any(Skip(kDae_instance_physics_scene)), One(instanceVisualScene),
                      Optional(Skip(kDae_instance_kinematics_scene)), Any(Skip(kDae_extra))};
        collada = Row(kDae_COLLADA, kDaeContent_Scoped);
        // Libraries may come in any order and more than once, which is why a skin's source is
        // resolved late. The scene is required and comes last, so OnDocumentEnd runs only after
        // everything else has been accepted. The asset has no term here; it has its own entry
        // point in DaeAssetRule.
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

    void BuildControllers() {
        using namespace dae;
        // Unlike in many exporters' minimal output, the matrix is not optional in the skin body
        // below, so a skin without it is refused.
        bindShapeMatrix = TextRow(kDae_bind_shape_matrix, &DaeReader::OnBindShapeMatrix, false);
        jointsInput = Row(kDae_input);
        jointsInput.after = {{&DaeReader::OnJointsInput, false}};
        // Two inputs at least: the joints themselves and their inverse bind matrices. Their
        // semantics are checked in OnJointsInput, not by the row.
        joints = ElementsRow(kDae_joints, {AtLeast(2, One(jointsInput)), Any(Skip(kDae_extra))});
        // A refused weight input is un-read, ending the repetition of inputs there.
        weightsInput = Row(kDae_input);
        weightsInput.restoreOnFailure = true;
        weightsInput.after = {{&DaeReader::OnWeightsInput, true}};
        // Shares its action with the vcount of a polylist and so fills the same list, which
        // OnVertexWeightsStart empties beforehand.
        weightsVcount = TextRow(kDae_vcount, &DaeReader::OnVcount, true);
        weightIndices = TextRow(kDae_v, &DaeReader::OnWeightIndices, true);
        // OnWeightIndices needs the inputs and the counts, so both stand before v. Since v is
        // optional, a skin can reach OnSkinEnd without any weights, and Validate decides on it
        // there.
        vertexWeights = ElementsRow(kDae_vertex_weights, {AtLeast(2, One(weightsInput)), Optional(One(weightsVcount)),
                                                          Optional(One(weightIndices)), Any(Skip(kDae_extra))});
        vertexWeights.start = {{&DaeReader::OnVertexWeightsStart, false}};
        // The order carries the data flow: sources are read before joints and vertex_weights refer
        // to them, and joints comes before the weights because OnWeightsInput compares the joint
        // sources.
        skin = ElementsRow(kDae_skin, {One(bindShapeMatrix), AtLeast(3, One(controllerSource)), One(joints),
                                       One(vertexWeights), Any(Skip(kDae_extra))});
        skin.start = {{&DaeReader::OnSkinStart, true}};
        skin.end = {{&DaeReader::OnSkinEnd, false}};
        // The semantics decide in OnTargetsInput whether an input supplies the target names or the
        // weights.
        targetsInput = Row(kDae_input);
        targetsInput.after = {{&DaeReader::OnTargetsInput, false}};
        targets = ElementsRow(kDae_targets, {AtLeast(2, One(targetsInput)), Any(Skip(kDae_extra))});
        // Two sources at least, one for the target names and one for the weights, both linked to
        // the morph by the row they share with skins.
        morph = ElementsRow(kDae_morph, {AtLeast(2, One(controllerSource)), One(targets), Any(Skip(kDae_extra))});
        morph.start = {{&DaeReader::OnMorphStart, true}};
        morph.end = {{&DaeReader::OnMorphEnd, false}};
        controller = Row(kDae_controller, kDaeContent_Scoped);
        controller.flag = 1;
        controller.start = {{&DaeReader::OnControllerStart, true}};
        // Exactly one of the two. Either takes its id from the entry that OnControllerStart has
        // just stored, so that step has to come first.
        controller.body = {Choice({One(skin), One(morph)})};
        libraryControllers = Row(kDae_library_controllers, kDaeContent_Scoped);
        libraryControllers.optionalContent = true;
        libraryControllers.body = {Any(One(controller))};
    }

    void BuildAnimations() {
        using namespace dae;
        // As with weight inputs, a refused input is un-read and ends the repetition.
        samplerInput = Row(kDae_input);
        samplerInput.restoreOnFailure = true;
        samplerInput.after = {{&DaeReader::OnSamplerInput, true}};
        // A single input is enough for the row. Whether keys, values and tangents fit together is
        // judged only in OnAnimationEnd.
        sampler = ElementsRow(kDae_sampler, {AtLeast(1, One(samplerInput))});
        sampler.start = {{&DaeReader::OnSamplerStart, true}};
        channel = Row(kDae_channel);
        channel.start = {{&DaeReader::OnChannel, true}};
        // Nested animations recurse through this row, so the element depth bound holds them.
        animation = Row(kDae_animation, kDaeContent_Scoped);
        animation.flag = 0;
        animation.optionalContent = true;
        animation.start = {{&DaeReader::OnAnimationStart, true}};
        // Runs after the nested animations have closed, which is what makes the subtree size
        // correct, and restores the enclosing animation as the current one.
        animation.end = {{&DaeReader::OnAnimationEnd, true}};
        // The order is needed. The reader has a single currentSampler, and the end of a nested
        // animation resets it, so nested animations must come before this one's sampler. Sources
        // precede the sampler that reads them, and the channel follows because OnChannel compares
        // its source with the sampler's id.
        animation.body = {Any(One(animation)), Any(One(animationSource)), Any(One(sampler)), Any(One(channel))};
        libraryAnimations = Row(kDae_library_animations, kDaeContent_Scoped);
        libraryAnimations.optionalContent = true;
        libraryAnimations.body = {Any(One(animation))};
    }

    // A colour slot: a colour, one or more textures, or a param.
    DaeRule ColourSlot(DaeElementName name, DaeRule& colour, DaeTextAction colourAction, DaeRule& texture,
                       DaeAction textureAction) {
        using namespace dae;
        // Both rows are written into the caller's members, since the terms of the returned row go
        // on referring to them; local rows would be gone by then.
        colour = TextRow(kDae_color, colourAction, false);
        texture = ElementsRow(kDae_texture, {Any(Skip(kDae_extra))}, true);
        // A null action leaves the texture row without a start step: textures are then accepted
        // but have no effect.
        if (textureAction)
            texture.start = {{textureAction, false}};
        // One kind of content only: a colour, or textures, or a param, which is skipped and so
        // leaves the slot's colour unset by these rows.
        return ElementsRow(name, {Choice({One(colour), AtLeast(1, One(texture)), Skip(kDae_param)})});
    }

    void BuildEffects() {
        using namespace dae;
        // The child elements have the same names in each slot, so each slot gets its own pair of
        // rows to lead the text and the texture to the right action.
        emission = ColourSlot(kDae_emission, emissionColor, &DaeReader::OnEmissionColor, emissionTexture,
                              &DaeReader::OnEmissionTexture);
        ambient = ColourSlot(kDae_ambient, ambientColor, &DaeReader::OnAmbientColor, ambientTexture,
                             &DaeReader::OnAmbientTexture);
        diffuse = ColourSlot(kDae_diffuse, diffuseColor, &DaeReader::OnDiffuseColor, diffuseTexture,
                             &DaeReader::OnDiffuseTexture);
        specular = ColourSlot(kDae_specular, specularColor, &DaeReader::OnSpecularColor, specularTexture,
                              &DaeReader::OnSpecularTexture);
        // The texture of transparent is read and not used.
        transparent = ColourSlot(kDae_transparent, transparentColor, &DaeReader::OnTransparentColor,
                                 transparentTexture, nullptr);
        // Added after the call because ColourSlot returns a row without steps and the assignment
        // would have overwritten one set earlier.
        transparent.start = {{&DaeReader::OnTransparentStart, false}};
        shininessFloat = TextRow(kDae_float, &DaeReader::OnShininess, false);
        // The scalar slots take a float or a param; the param is skipped and no value is set.
        shininess = ElementsRow(kDae_shininess, {Choice({One(shininessFloat), Skip(kDae_param)})});
        transparencyFloat = TextRow(kDae_float, &DaeReader::OnTransparency, false);
        transparency = ElementsRow(kDae_transparency, {Choice({One(transparencyFloat), Skip(kDae_param)})});
        // Every shading element accepts an empty-element tag once its start step has run.
        const DaeAction starts[4] = {&DaeReader::OnConstantStart, &DaeReader::OnLambertStart,
                                     &DaeReader::OnPhongStart, &DaeReader::OnBlinnStart};
        // The three tables run in parallel, so a new shading element needs an entry at the same
        // position in each.
        const DaeElementName names[4] = {kDae_constant, kDae_lambert, kDae_phong, kDae_blinn};
        DaeRule* shadings[4] = {&constant, &lambert, &phong, &blinn};
        // All four elements accept the same children in the same order, even those their shading
        // model has no use for. What differs is the start step.
        for (int i = 0; i < 4; ++i) {
            *shadings[i] = ElementsRow(
                names[i],
                {Optional(One(emission)), Optional(One(ambient)), Optional(One(diffuse)), Optional(One(specular)),
                 Optional(One(shininess)), Optional(Skip(kDae_reflective)), Optional(Skip(kDae_reflectivity)),
                 Optional(One(transparent)), Optional(One(transparency)), Optional(Skip(kDae_index_of_refraction))},
                true);
            shadings[i]->start = {{starts[i], false}};
        }

        surfaceInitFrom = TextRow(kDae_init_from, &DaeReader::OnSurfaceInitFrom, false);
        // Of the ways to initialise a surface only init_from is read. The surface may also be
        // empty.
        surface = ElementsRow(kDae_surface,
                              {Optional(Choice({Skip(kDae_init_as_null), Skip(kDae_init_as_target),
                                                Skip(kDae_init_cube), Skip(kDae_init_volume), Skip(kDae_init_planar),
                                                One(surfaceInitFrom)})),
                               Optional(Skip(kDae_format)), Optional(Skip(kDae_format_hint)),
                               Optional(Skip(kDae_size)), Optional(Skip(kDae_viewport_ratio)),
                               Optional(Skip(kDae_mip_levels)), Optional(Skip(kDae_mipmap_generate)),
                               Any(Skip(kDae_extra))},
                              true);
        surface.start = {{&DaeReader::OnSurfaceStart, false}};
        // The same closing step ends a surface, a sampler2D and a technique, while newparam has
        // none: its scope is closed by the child it holds.
        surface.end = {{&DaeReader::OnSidScopeEnd, false}};
        samplerSource = TextRow(kDae_source, &DaeReader::OnSampler2DSource, false);
        instanceImage = Row(kDae_instance_image);
        instanceImage.start = {{&DaeReader::OnInstanceImage, false}};
        // The image comes either from a source text naming a surface parameter or directly from an
        // instance_image. The filter and wrap settings are skipped, though their order is still
        // checked.
        sampler2D = ElementsRow(
            kDae_sampler2D,
            {Optional(Choice({One(samplerSource), One(instanceImage)})), Optional(Skip(kDae_texcoord)),
             Optional(Skip(kDae_wrap_s)), Optional(Skip(kDae_wrap_t)), Optional(Skip(kDae_minfilter)),
             Optional(Skip(kDae_magfilter)), Optional(Skip(kDae_mipfilter)), Optional(Skip(kDae_border_color)),
             Optional(Skip(kDae_mipmap_maxlevel)), Optional(Skip(kDae_mip_min_level)),
             Optional(Skip(kDae_mipmap_bias)), Optional(Skip(kDae_max_anisotropy)), Any(Skip(kDae_extra))});
        sampler2D.start = {{&DaeReader::OnSampler2DStart, false}};
        sampler2D.end = {{&DaeReader::OnSidScopeEnd, false}};
        // Exactly one value is required. The float types satisfy the row but run no action; only
        // surfaces and samplers lead anywhere.
        newparam = ElementsRow(kDae_newparam, {Optional(Skip(kDae_semantic)),
                                               Choice({Skip(kDae_float), Skip(kDae_float2), Skip(kDae_float3),
                                                       Skip(kDae_float4), One(surface), One(sampler2D)})});
        newparam.start = {{&DaeReader::OnNewparamStart, true}};
        technique = Row(kDae_technique, kDaeContent_Scoped);
        // Parameters come before the shading elements, so a texture can refer to a sampler already
        // read. A technique with no shading element is accepted.
        technique.body = {Any(Choice({Skip(kDae_image), One(newparam)})),
                          Any(Choice({One(constant), One(lambert), One(phong), One(blinn)}))};
        technique.end = {{&DaeReader::OnSidScopeEnd, false}};
        profileCommon = Row(kDae_profile_COMMON, kDaeContent_Scoped);
        // Parameters of the profile are read ahead of its single technique and through the same
        // row as the technique's own.
        profileCommon.body = {Any(Choice({Skip(kDae_image), One(newparam)})), One(technique)};
        effect = Row(kDae_effect, kDaeContent_Scoped);
        effect.flag = 2;
        effect.start = {{&DaeReader::OnEffectStart, true}};
        effect.end = {{&DaeReader::OnEffectEnd, false}};
        // Parameters directly under the effect are skipped, unlike those in the profile. One
        // profile of any listed sort is enough, so an effect with only a profile_CG passes without
        // a shading step having run.
        effect.body = {Any(Skip(kDae_annotate)), Any(Skip(kDae_image)), Any(Skip(kDae_newparam)),
                       AtLeast(1, Choice({One(profileCommon), Skip(kDae_profile_CG), Skip(kDae_profile_GLES),
                                          Skip(kDae_profile_GLSL)}))};
        libraryEffects = Row(kDae_library_effects, kDaeContent_Scoped);
        libraryEffects.optionalContent = true;
        libraryEffects.body = {Any(One(effect))};
    }

    void BuildImagesAndMaterials() {
        using namespace dae;
        // The text form is tried first and un-read when the element holds a ref instead.
        imageInitFromText = TextRow(kDae_init_from, &DaeReader::OnImageInitFrom, false);
        imageInitFromText.restoreOnFailure = true;
        // A ref child leads to the same action as the plain text form, so OnImageInitFrom need not
        // know which one the document used.
        imageRef = TextRow(kDae_ref, &DaeReader::OnImageInitFrom, false);
        imageInitFromElement = ElementsRow(kDae_init_from, {Choice({One(imageRef), Skip(kDae_hex)})});
        image = Row(kDae_image, kDaeContent_Scoped);
        image.flag = 4;
        image.start = {{&DaeReader::OnImageStart, true}};
        // Both init_from rows match the same element name. The text form must come with
        // restoreOnFailure, or the choice could not get back to the start of the element for the
        // second one.
        image.body = {Choice({One(imageInitFromText), Skip(kDae_data), One(imageInitFromElement)})};
        libraryImages = Row(kDae_library_images, kDaeContent_Scoped);
        libraryImages.optionalContent = true;
        libraryImages.body = {Any(One(image))};

        // The effect is named in the attributes and handled by the start step, so an empty element
        // suffices; hints and parameter overrides are skipped.
        instanceEffect = ElementsRow(kDae_instance_effect, {Any(Skip(kDae_technique_hint)), Any(Skip(kDae_setparam)),
                                                            Any(Skip(kDae_extra))},
                                     true);
        instanceEffect.start = {{&DaeReader::OnInstanceEffect, true}};
        material = Row(kDae_material, kDaeContent_Scoped);
        material.flag = 5;
        material.start = {{&DaeReader::OnMaterialStart, true}};
        // A material must instance exactly one effect.
        material.body = {One(instanceEffect)};
        libraryMaterials = Row(kDae_library_materials, kDaeContent_Scoped);
        libraryMaterials.optionalContent = true;
        libraryMaterials.body = {Any(One(material))};
    }
};

// Built on the first call and then shared; the language makes that initialisation happen once even
// with several threads. Being static, the object never moves, which the references between its
// rows depend on.
const DocumentRules& Rules() {
    static const DocumentRules rules;
    return rules;
}

}  // namespace

// The reference points into the static rule set, so it stays valid after the call. Everything
// below the root is reached through its terms.
const DaeRule& DaeDocumentRule() {
    return Rules().collada;
}

// Handed out separately because the root's body does not list the asset; a caller has to apply
// this rule itself.
const DaeRule& DaeAssetRule() {
    return Rules().asset;
}

bool DaeReader::OnUnit(DaeReader& reader) {
    // The name is kept as an attribute entry, not as text, and becomes kDaeNoEntry when the
    // attribute is absent. A missing meter attribute leaves the previous scale in place.
    reader.mark.nameEntry = reader.GetAttributeEntry("name");
    if (const char* meter = reader.GetAttribute("meter"))
        reader.mark.meter = StringView(meter).ToFloat();
    return true;
}

bool DaeReader::OnUpAxis(DaeReader& reader, const char* begin, const char* end) {
    // Only the first character counts, so "Y_UP" is read as Y. Blanks are not skipped here, and
    // empty text becomes a zero character, which the test below refuses.
    char axis = begin != end ? *begin : '\0';
    if (axis == 'X' || axis == 'Y' || axis == 'Z') {
        // X, Y and Z become 1, 2 and 3: for 'Y' the difference to 'X' is 1, plus 1 gives 2. On any
        // other text the axis in mark is left as it was.
        reader.mark.upAxis = uint32_t(axis - 'X' + 1);
        return true;
    }
    reader.SetMessage("Wrong format in <up_axis>.");
    return false;
}
