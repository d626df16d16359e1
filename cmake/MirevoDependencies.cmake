# Libraries from Debian's packages (scripts/deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(mv::tinyxml INTERFACE IMPORTED)
target_include_directories(mv::tinyxml INTERFACE ${TINYXML_INCLUDE_DIR})
target_link_libraries(mv::tinyxml INTERFACE ${TINYXML_LIBRARY})
# Debian builds the library with its STL interface; the header must match.
target_compile_definitions(mv::tinyxml INTERFACE TIXML_USE_STL)

add_library(mv::minizip ALIAS PkgConfig::MINIZIP)
add_library(mv::sodium ALIAS PkgConfig::SODIUM)
