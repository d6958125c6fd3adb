find_package(BISON 3.8 REQUIRED)

# vel_add_language(<name>): the current folder as a layer, together with the code generated from its <name>.grammar.
function(vel_add_language name)
    set(grammar ${CMAKE_CURRENT_SOURCE_DIR}/${name}.grammar)
    set(generator ${PROJECT_SOURCE_DIR}/tools/langgen)
    file(GLOB generator_sources ${generator}/*.py)
    add_custom_command(
        OUTPUT ${name}.h ${name}.cpp
        COMMAND Python3::Interpreter -B ${generator} --bison ${BISON_EXECUTABLE} ${grammar} ${CMAKE_CURRENT_BINARY_DIR}
        DEPENDS ${grammar} ${generator_sources}
        VERBATIM)

    vel_add_layer(${name} syntax schema)
    target_sources(${name} PRIVATE ${name}.h ${name}.cpp)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# vel_add_language_keywords(<target> <header> <grammar>...): the target can include "<header>", which lists the keywords
# of these grammars.
function(vel_add_language_keywords target header)
    set(generator ${PROJECT_SOURCE_DIR}/tools/langgen)
    file(GLOB generator_sources ${generator}/*.py)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${header})
    add_custom_command(
        OUTPUT ${output}
        COMMAND Python3::Interpreter -B ${generator} --keywords ${ARGN} ${output}
        DEPENDS ${ARGN} ${generator_sources}
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
