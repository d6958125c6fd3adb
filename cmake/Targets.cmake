# A folder is a target. It sees its own headers and those of the targets that it links, and no others, so an include
# that points up the layers fails to build.

function(vel_folder_sources result)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp *.h CMakeLists.txt)
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# vel_add_layer(<name> <layers below>...): the current folder as a static library.
function(vel_add_layer name)
    vel_folder_sources(sources)
    add_library(${name} STATIC ${sources})
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# vel_add_module(<name> <libraries>...): the current folder as a COM module, which exports its entry points only.
function(vel_add_module name)
    vel_folder_sources(sources)
    set(exports ${PROJECT_SOURCE_DIR}/cmake/Module.exports)
    add_library(${name} MODULE ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE LINKER:--version-script=${exports})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
    set_property(GLOBAL APPEND PROPERTY VEL_MODULES ${name})
endfunction()

# vel_add_interface_descriptions(<name> <folder> <include folder>): compiles each X.idl of the folder into the header
# <vel/X.h> (target <name>_headers) and into type-library tables (the static library <name>).
function(vel_add_interface_descriptions name folder include_folder)
    file(GLOB descriptions CONFIGURE_DEPENDS ${folder}/*.idl)
    set(compiler ${PROJECT_SOURCE_DIR}/tools/idl_compiler.py)
    foreach(description IN LISTS descriptions)
        cmake_path(GET description STEM library)
        set(header ${include_folder}/vel/${library}.h)
        set(table ${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp)
        add_custom_command(OUTPUT ${header} ${table} DEPENDS ${compiler} ${descriptions} VERBATIM
                           COMMAND Python3::Interpreter ${compiler} ${description} ${header} ${table})
        list(APPEND headers ${header})
        list(APPEND tables ${table})
    endforeach()
    add_custom_target(${name}_headers DEPENDS ${headers})
    add_library(${name} STATIC ${tables})
    add_dependencies(${name} ${name}_headers)
endfunction()

# vel_add_tests(<area> [LABEL <label>] LINK <libraries>... [MODULES <modules that the tests activate>...]): the current
# folder as the test program <area>_tests, each test labelled with the area unless another label is given.
function(vel_add_tests area)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "LINK;MODULES")
    if(NOT arg_LABEL)
        set(arg_LABEL ${area})
    endif()
    vel_folder_sources(sources)
    add_executable(${area}_tests ${sources})
    set_target_properties(${area}_tests PROPERTIES LINKER_LANGUAGE CXX)
    target_link_libraries(${area}_tests PRIVATE ${arg_LINK} test_support)
    if(arg_MODULES)
        add_dependencies(${area}_tests ${arg_MODULES})
    endif()
    gtest_discover_tests(${area}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         PROPERTIES LABELS ${arg_LABEL} TIMEOUT 600)
endfunction()
