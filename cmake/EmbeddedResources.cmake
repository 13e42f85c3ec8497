# aquasim_embed_resources(target folder TYPE type NAME name): packs folder into a zip archive at build
# time and embeds it as the module resource (type, name). For Windows it becomes a resource script
# that windres compiles into the resource section of every program linking target; elsewhere a C++
# table compiled into target stands in for the resource section (see core/ModuleResourceTable.h).
function(aquasim_embed_resources target folder)
    cmake_parse_arguments(A "" "TYPE;NAME" "" ${ARGN})
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES true ${folder}/*)
    if(WIN32)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_ModuleResources.rc)
    else()
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_ModuleResources.cpp)
    endif()
    set(script ${PROJECT_SOURCE_DIR}/cmake/PackResources.cmake)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DRESOURCE_DIR=${folder} -DTYPE=${A_TYPE} -DNAME=${A_NAME}
                -DOUTPUT=${output} -P ${script}
        DEPENDS ${inputs} ${script}
        COMMENT "Packing ${folder} into the embedded ${A_TYPE} resource ${A_NAME}"
        VERBATIM)
    if(WIN32)
        # A resource object defines no symbol, so a static library would never hand it to the
        # linker: its object goes onto the link line of every program that links target.
        add_library(${target}_resources OBJECT ${output})
        target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${target}_resources>)
        add_dependencies(${target} ${target}_resources)
    else()
        target_sources(${target} PRIVATE ${output})
    endif()
endfunction()
