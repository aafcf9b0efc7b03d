# morvale.exe: the same start-up as on Linux over the Windows backend (WebView2 host,
# shell/platform/windows/webview2_host.cmake), with the asset table embedded and
# WebView2Loader.dll beside it.
set(windows_dir ${PROJECT_SOURCE_DIR}/shell/platform/windows)
add_library(app_lib STATIC lib/run.cpp lib/second_instance.cpp lib/context/build_context.cpp)
target_include_directories(app_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/lib)
target_link_libraries(app_lib PUBLIC shell shell_assets app_rich_presence app_context_data windows_webview)

# What has no Windows form yet is stood in for (pending_parts.cpp), each only while missing.
get_target_property(plugin_sources shell_plugins SOURCES)
set(pending)
foreach(plugin os:os_plugin websocket:websocket_windows opener:opener_plugin)
  string(REPLACE ":" ";" plugin ${plugin})
  list(GET plugin 0 dir)
  list(GET plugin 1 file)
  set(found_${dir} "")
  foreach(s ${plugin_sources})
    if(s MATCHES "/${file}[^/]*\\.cpp$")
      set(found_${dir} 1)
    endif()
  endforeach()
  if(NOT found_${dir})
    string(TOUPPER ${dir} upper)
    list(APPEND pending MORVALE_PENDING_${upper})
  endif()
endforeach()
# The updater's install and download have their Windows form with its installer.
set(found_updater "")
foreach(s ${plugin_sources})
  if(s MATCHES "/installer[^/]*windows[^/]*\\.cpp$")
    set(found_updater 1)
  endif()
endforeach()
if(NOT found_updater)
  list(APPEND pending MORVALE_PENDING_UPDATER)
endif()
if(TARGET app_commands)
  target_link_libraries(app_lib PUBLIC app_commands)
else()
  list(APPEND pending MORVALE_PENDING_COMMANDS)
endif()
if(pending)
  message(STATUS "morvale.exe is assembled without: ${pending}")
  target_sources(app_lib PRIVATE ${windows_dir}/pending_parts.cpp)
  set_source_files_properties(${windows_dir}/pending_parts.cpp PROPERTIES COMPILE_DEFINITIONS "${pending}")
endif()

if(TARGET frontend_assets)
  add_executable(morvale WIN32 main_windows.cpp $<TARGET_OBJECTS:morvale_resources>)
  target_link_libraries(morvale PRIVATE app_lib frontend_assets windows_platform)
  # The loader is loaded from the executable's own folder only.
  add_custom_command(TARGET morvale POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MORVALE_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:morvale>/WebView2Loader.dll
    VERBATIM)
  if(MORVALE_PROFILE STREQUAL "release")
    target_link_options(morvale PRIVATE -s)
  endif()
endif()

if(TARGET morvale)
  add_test(NAME windows_morvale_exe
    COMMAND bash ${windows_dir}/tests/morvale_exe_test.sh $<TARGET_FILE:morvale> $<TARGET_FILE:windows_dialog_helper>)
  # A fresh Wine prefix of its own is made first.
  set_tests_properties(windows_morvale_exe PROPERTIES TIMEOUT 300)
  add_test(NAME windows_morvale_exe_resources
    COMMAND bash ${windows_dir}/tests/resources_test.sh $<TARGET_FILE:morvale> ${PROJECT_SOURCE_DIR}/icons/icon.ico)
endif()
