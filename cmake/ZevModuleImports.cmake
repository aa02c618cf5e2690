# cmake -DNM=<nm> -DMODULE=<module.so> -DOUT=<file.cpp> -P ZevModuleImports.cmake
#
# Writes a source that takes the address of every platform symbol the module leaves undefined. Linked into
# each executable that can open the module, it makes the linker keep (and, with the platform's dynamic
# list, export) every platform function the module calls, including those nothing else in that executable
# uses. The names are written as they are mangled, so the source includes no header.
execute_process(COMMAND ${NM} -D --undefined-only ${MODULE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} cannot list the undefined symbols of ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
    if(line MATCHES "^ *U +([A-Za-z0-9_]*8platform[A-Za-z0-9_]*)$")
        list(APPEND names ${CMAKE_MATCH_1})
    endif()
endforeach()
list(SORT names)
list(REMOVE_DUPLICATES names)
set(text "// Made by the build from the WebKitGTK module's undefined platform symbols (cmake/ZevModuleImports.cmake).\n")
string(APPEND text "extern \"C\" {\n")
foreach(name IN LISTS names)
    string(APPEND text "extern char ${name};\n")
endforeach()
# External, so that the table (and the references in it) is kept.
string(APPEND text "extern const void* const zevWebKitGtkModuleImports[] = {\n")
foreach(name IN LISTS names)
    string(APPEND text "    &${name},\n")
endforeach()
string(APPEND text "    nullptr,\n};\n")
string(APPEND text "unsigned long zevWebKitGtkModuleImportCount() {\n")
string(APPEND text "    return sizeof zevWebKitGtkModuleImports / sizeof zevWebKitGtkModuleImports[0] - 1;\n}\n")
string(APPEND text "}\n")
# Rewritten only when the list changes, so that executables are linked again only then.
if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL text)
        return()
    endif()
endif()
file(WRITE ${OUT} "${text}")
