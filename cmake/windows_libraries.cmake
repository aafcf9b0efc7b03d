# libsodium, brotli and OpenSSL for the Windows build, compiled from Debian's source
# packages by scripts/windows-libraries.sh into the build folder (kept there between
# runs), as the same targets the Linux build gets from pkg-config and FindOpenSSL.
set(folder ${CMAKE_BINARY_DIR}/libraries)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows-libraries.sh ${folder}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "libsodium, brotli and OpenSSL for Windows could not be built")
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

# Only the tests' TLS loopback server links OpenSSL.
windows_static_library(OpenSSL::Crypto ${MORVALE_OPENSSL_PREFIX} libcrypto.a)
set_target_properties(OpenSSL::Crypto PROPERTIES INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;advapi32;user32")
windows_static_library(OpenSSL::SSL ${MORVALE_OPENSSL_PREFIX} libssl.a)
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

# The rest of what every Windows target shares.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
find_package(Threads REQUIRED)

# nlohmann/json is header-only: the host's copy serves the cross build too.
find_path(MORVALE_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/host-include)
file(CREATE_LINK ${MORVALE_NLOHMANN_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/host-include/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/host-include)

# GoogleTest from Debian's sources, built with this toolchain.
if(MORVALE_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
