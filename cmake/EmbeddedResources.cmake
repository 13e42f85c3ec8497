# aquasim_embed_resources(target folder TYPE type NAME name): packs folder into a zip archive at build
# time and compiles it into target as the module resource (type, name), the stand-in for an
# executable's resource section (see core/ModuleResourceTable.h).
function(aquasim_embed_resources target folder)
    cmake_parse_arguments(A "" "TYPE;NAME" "" ${ARGN})
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES true ${folder}/*)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_ModuleResources.cpp)
    set(script ${PROJECT_SOURCE_DIR}/cmake/PackResources.cmake)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DRESOURCE_DIR=${folder} -DTYPE=${A_TYPE} -DNAME=${A_NAME}
                -DOUTPUT=${output} -P ${script}
        DEPENDS ${inputs} ${script}
        COMMENT "Packing ${folder} into the embedded ${A_TYPE} resource ${A_NAME}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
