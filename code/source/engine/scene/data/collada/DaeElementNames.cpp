// DaeElementNames: the name texts and their lengths.
#include "scene/data/collada/DaeElementNames.h"

const char* const kDaeElementNames[kDaeElementCount] = {
    "accessor",
    "ambient",
    "animation",
    "annotate",
    "asset",
    "bind",
    "bind_material",
    "bind_shape_matrix",
    "bind_vertex_input",
    "blinn",
    "bool_array",
    "border_color",
    "channel",
    "COLLADA",
    "color",
    "constant",
    "contributor",
    "controller",
    "convex_mesh",
    "created",
    "data",
    "diffuse",
    "effect",
    "emission",
    "evaluate_scene",
    "extra",
    "float",
    "float2",
    "float3",
    "float4",
    "float_array",
    "format",
    "format_hint",
    "geometry",
    "hex",
    "IDREF_array",
    "image",
    "index_of_refraction",
    "init_as_null",
    "init_as_target",
    "init_cube",
    "init_from",
    "init_planar",
    "init_volume",
    "input",
    "instance_camera",
    "instance_controller",
    "instance_effect",
    "instance_geometry",
    "instance_image",
    "instance_kinematics_scene",
    "instance_light",
    "instance_material",
    "instance_node",
    "instance_physics_scene",
    "instance_visual_scene",
    "int_array",
    "joints",
    "keywords",
    "lambert",
    "library_animation_clips",
    "library_animations",
    "library_articulated_systems",
    "library_cameras",
    "library_controllers",
    "library_effects",
    "library_force_fields",
    "library_formulas",
    "library_geometries",
    "library_images",
    "library_joints",
    "library_kinematics_models",
    "library_kinematics_scenes",
    "library_lights",
    "library_materials",
    "library_nodes",
    "library_physics_materials",
    "library_physics_models",
    "library_physics_scenes",
    "library_visual_scenes",
    "lines",
    "linestrips",
    "lookat",
    "magfilter",
    "material",
    "matrix",
    "max_anisotropy",
    "mesh",
    "minfilter",
    "mip_levels",
    "mip_min_level",
    "mipfilter",
    "mipmap_bias",
    "mipmap_generate",
    "mipmap_maxlevel",
    "modified",
    "morph",
    "Name_array",
    "newparam",
    "node",
    "p",
    "param",
    "ph",
    "phong",
    "polygons",
    "polylist",
    "profile_CG",
    "profile_COMMON",
    "profile_GLES",
    "profile_GLSL",
    "ref",
    "reflective",
    "reflectivity",
    "revision",
    "rotate",
    "sampler",
    "sampler2D",
    "scale",
    "scene",
    "semantic",
    "setparam",
    "shininess",
    "SIDREF_array",
    "size",
    "skeleton",
    "skew",
    "skin",
    "source",
    "specular",
    "spline",
    "subject",
    "surface",
    "targets",
    "technique",
    "technique_common",
    "technique_hint",
    "texcoord",
    "texture",
    "title",
    "token_array",
    "translate",
    "transparency",
    "transparent",
    "triangles",
    "trifans",
    "tristrips",
    "unit",
    "up_axis",
    "v",
    "vcount",
    "vertex_weights",
    "vertices",
    "viewport_ratio",
    "visual_scene",
    "wrap_s",
    "wrap_t",
};

const uint8_t kDaeElementNameLengths[kDaeElementCount] = {
    8,  // accessor
    7,  // ambient
    9,  // animation
    8,  // annotate
    5,  // asset
    4,  // bind
    13,  // bind_material
    17,  // bind_shape_matrix
    17,  // bind_vertex_input
    5,  // blinn
    10,  // bool_array
    12,  // border_color
    7,  // channel
    7,  // COLLADA
    5,  // color
    8,  // constant
    11,  // contributor
    10,  // controller
    11,  // convex_mesh
    7,  // created
    4,  // data
    7,  // diffuse
    6,  // effect
    8,  // emission
    14,  // evaluate_scene
    5,  // extra
    5,  // float
    6,  // float2
    6,  // float3
    6,  // float4
    11,  // float_array
    6,  // format
    11,  // format_hint
    8,  // geometry
    3,  // hex
    11,  // IDREF_array
    5,  // image
    19,  // index_of_refraction
    12,  // init_as_null
    14,  // init_as_target
    9,  // init_cube
    9,  // init_from
    11,  // init_planar
    11,  // init_volume
    5,  // input
    15,  // instance_camera
    19,  // instance_controller
    15,  // instance_effect
    17,  // instance_geometry
    14,  // instance_image
    25,  // instance_kinematics_scene
    14,  // instance_light
    17,  // instance_material
    13,  // instance_node
    22,  // instance_physics_scene
    21,  // instance_visual_scene
    9,  // int_array
    6,  // joints
    8,  // keywords
    7,  // lambert
    23,  // library_animation_clips
    18,  // library_animations
    27,  // library_articulated_systems
    15,  // library_cameras
    19,  // library_controllers
    15,  // library_effects
    20,  // library_force_fields
    16,  // library_formulas
    18,  // library_geometries
    14,  // library_images
    14,  // library_joints
    25,  // library_kinematics_models
    25,  // library_kinematics_scenes
    14,  // library_lights
    17,  // library_materials
    13,  // library_nodes
    25,  // library_physics_materials
    22,  // library_physics_models
    22,  // library_physics_scenes
    21,  // library_visual_scenes
    5,  // lines
    10,  // linestrips
    6,  // lookat
    9,  // magfilter
    8,  // material
    6,  // matrix
    14,  // max_anisotropy
    4,  // mesh
    9,  // minfilter
    10,  // mip_levels
    13,  // mip_min_level
    9,  // mipfilter
    11,  // mipmap_bias
    15,  // mipmap_generate
    15,  // mipmap_maxlevel
    8,  // modified
    5,  // morph
    10,  // Name_array
    8,  // newparam
    4,  // node
    1,  // p
    5,  // param
    2,  // ph
    5,  // phong
    8,  // polygons
    8,  // polylist
    10,  // profile_CG
    14,  // profile_COMMON
    12,  // profile_GLES
    12,  // profile_GLSL
    3,  // ref
    10,  // reflective
    12,  // reflectivity
    8,  // revision
    6,  // rotate
    7,  // sampler
    9,  // sampler2D
    5,  // scale
    5,  // scene
    8,  // semantic
    8,  // setparam
    9,  // shininess
    12,  // SIDREF_array
    4,  // size
    8,  // skeleton
    4,  // skew
    4,  // skin
    6,  // source
    8,  // specular
    6,  // spline
    7,  // subject
    7,  // surface
    7,  // targets
    9,  // technique
    16,  // technique_common
    14,  // technique_hint
    8,  // texcoord
    7,  // texture
    5,  // title
    11,  // token_array
    9,  // translate
    12,  // transparency
    11,  // transparent
    9,  // triangles
    7,  // trifans
    9,  // tristrips
    4,  // unit
    7,  // up_axis
    1,  // v
    6,  // vcount
    14,  // vertex_weights
    8,  // vertices
    14,  // viewport_ratio
    12,  // visual_scene
    6,  // wrap_s
    6,  // wrap_t
};
