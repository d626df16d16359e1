# ceplatform_ui: windows, drawing, controls, shell and display. Only programs
# with a user interface link it, so the others need no GTK.
#
# Each UI area folder (user, gdi, controls, shell, ...) includes this file
# before adding its sources, so the library exists whichever comes first.
include_guard(GLOBAL)

pkg_check_modules(CE_UI REQUIRED IMPORTED_TARGET
  cairo pangocairo pangoft2 fontconfig gdk-pixbuf-2.0 gtk+-3.0)

add_library(ceplatform_ui STATIC)
target_include_directories(ceplatform_ui
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ceplatform_ui PUBLIC ceplatform PkgConfig::CE_UI)

# The project's font configuration, compiled in.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../gdi/fonts.conf CE_FONTS_CONF)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../gdi/FontConfigText.cpp.in
               ${CMAKE_BINARY_DIR}/generated/ce_ui/FontConfigText.cpp @ONLY)
target_sources(ceplatform_ui PRIVATE ${CMAKE_BINARY_DIR}/generated/ce_ui/FontConfigText.cpp)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/../gdi/fonts.conf)

# Tests of the UI areas reach the layer's internal headers through this.
add_library(ceplatform_ui_internal INTERFACE)
target_link_libraries(ceplatform_ui_internal INTERFACE ceplatform_ui ceplatform_internal)

# ce_add_ui_images(<target> <id> <file> [<id> <file> ...])
# Compiles pictures into a program as its image resources.
function(ce_add_ui_images target)
  set(args ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_images.cpp)
  set(body "// Generated: the program's pictures.\n#include \"ce/uiresources.h\"\nnamespace {\n")
  set(deps)
  list(LENGTH args n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET args ${i} id)
    list(GET args ${j} file)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND deps ${file})
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(APPEND body "const unsigned char kImage${id}[] = {${hex}};\n")
    string(APPEND body "const ce::res::Registration kReg${id} = ce::res::ImageResource(${id}, kImage${id}, sizeof kImage${id});\n")
  endforeach()
  string(APPEND body "}  // namespace\n")
  file(WRITE ${out}.tmp "${body}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE ${out})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deps})
endfunction()
