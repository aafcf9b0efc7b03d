# A cross build cannot run what it compiles: the build-time tools (embed_assets,
# gen_context) are built for the build machine by this same project in tools-only mode,
# in a folder of the build, and used as imported programs.
include(ExternalProject)
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_tools_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DMORVALE_HOST_TOOLS_ONLY=ON -DMORVALE_TESTS=OFF -DMORVALE_FRONTEND=OFF -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_C_COMPILER=cc -DCMAKE_CXX_COMPILER=c++
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools_dir} --target embed_assets gen_context
  BUILD_BYPRODUCTS ${host_tools_dir}/tools/embed_assets ${host_tools_dir}/tools/gen_context/gen_context
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
foreach(tool embed_assets gen_context)
  add_executable(${tool} IMPORTED GLOBAL)
  add_dependencies(${tool} host_tools)
endforeach()
set_target_properties(embed_assets PROPERTIES IMPORTED_LOCATION ${host_tools_dir}/tools/embed_assets)
set_target_properties(gen_context PROPERTIES IMPORTED_LOCATION ${host_tools_dir}/tools/gen_context/gen_context)
