# libsodium and brotli for the Windows build, compiled from Debian's source packages by
# scripts/windows-libraries.sh into the build folder (kept there between runs), as the
# same targets the Linux build gets from pkg-config.
set(folder ${CMAKE_BINARY_DIR}/libraries)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-libraries.sh ${folder}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "libsodium and brotli for Windows could not be built")
endif()
include(${folder}/prefixes.cmake)

function(windows_static_library name prefix file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    IMPORTED_LOCATION ${prefix}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
endfunction()

# Linked statically: the headers must not expect a DLL.
windows_static_library(morvale::sodium ${MORVALE_SODIUM_PREFIX} libsodium.a)
set_target_properties(morvale::sodium PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC INTERFACE_LINK_LIBRARIES advapi32)

windows_static_library(brotli_common ${MORVALE_BROTLI_PREFIX} libbrotlicommon-static.a)
windows_static_library(morvale::brotlidec ${MORVALE_BROTLI_PREFIX} libbrotlidec-static.a)
windows_static_library(morvale::brotlienc ${MORVALE_BROTLI_PREFIX} libbrotlienc-static.a)
set_target_properties(morvale::brotlidec morvale::brotlienc PROPERTIES INTERFACE_LINK_LIBRARIES brotli_common)
