# vel_embed_resources(<target> <name> TYPE <resource type> FILES <id> <file> [<id> <file>]...)
#
# Embeds the files in the target, which can then include "<name>.h" for the os::ResourceModule `vel::<name>`.
function(vel_embed_resources target name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "TYPE" "FILES")
    while(arg_FILES)
        list(POP_FRONT arg_FILES id file)
        cmake_path(ABSOLUTE_PATH file)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        file(READ ${file} bytes HEX)
        string(REGEX REPLACE "(..)" "0x\\1," bytes "${bytes}")
        string(APPEND arrays "constexpr std::uint8_t Bytes${id}[]{${bytes}};\n")
        string(APPEND entries "{u\"${arg_TYPE}\", ${id}, Bytes${id}},")
    endwhile()

    set(folder ${CMAKE_CURRENT_BINARY_DIR}/resources)
    file(CONFIGURE OUTPUT ${folder}/${name}.h @ONLY CONTENT [[
#pragma once
#include "os/Resources.h"
namespace vel {
extern const os::ResourceModule @name@;
}
]])
    file(CONFIGURE OUTPUT ${folder}/${name}.cpp @ONLY CONTENT [[
#include "@name@.h"
namespace vel {
@arrays@
constexpr os::Resource Entries[]{@entries@};
constinit const os::ResourceModule @name@ = Entries;
}
]])
    target_sources(${target} PRIVATE ${folder}/${name}.cpp)
    target_include_directories(${target} PUBLIC ${folder})
endfunction()
