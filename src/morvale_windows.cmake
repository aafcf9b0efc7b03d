# morvale.exe: the same start-up as on Linux over the Windows backend (WebView2 host,
# shell/platform/windows/webview2_host.cmake), with the asset table embedded and
# WebView2Loader.dll beside it.
set(windows_dir ${PROJECT_SOURCE_DIR}/shell/platform/windows)
add_library(app_lib STATIC lib/run.cpp lib/second_instance.cpp lib/context/build_context.cpp)
target_include_directories(app_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/lib)
target_link_libraries(app_lib PUBLIC shell shell_assets app_commands app_rich_presence app_context_data windows_webview)

if(TARGET frontend_assets)
  add_executable(morvale WIN32 main_windows.cpp $<TARGET_OBJECTS:morvale_resources>)
  target_link_libraries(morvale PRIVATE app_lib frontend_assets windows_platform)
  # The loader is loaded from the executable's own folder only.
  add_custom_command(TARGET morvale POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${MORVALE_WEBVIEW2_LOADER} $<TARGET_FILE_DIR:morvale>/WebView2Loader.dll
    VERBATIM)
  # The main thread keeps the default reserve of 1 MiB (mingw's linker would give 2 MiB).
  target_link_options(morvale PRIVATE -Wl,--stack,1048576)
  if(MORVALE_PROFILE STREQUAL "release")
    target_link_options(morvale PRIVATE -s)
  endif()
endif()

if(TARGET morvale)
  include(${PROJECT_SOURCE_DIR}/packaging/windows/installer.cmake)
  add_test(NAME windows_installer
    COMMAND bash ${windows_dir}/tests/installer_test.sh ${MORVALE_INSTALLER} $<TARGET_FILE:morvale>
            $<TARGET_FILE:windows_dialog_helper> ${MORVALE_STANDIN_RUNTIME})
  # A fresh Wine prefix of its own is made first.
  set_tests_properties(windows_installer PROPERTIES TIMEOUT 300)
  add_test(NAME windows_morvale_exe
    COMMAND bash ${windows_dir}/tests/morvale_exe_test.sh $<TARGET_FILE:morvale> $<TARGET_FILE:windows_dialog_helper>)
  # A fresh Wine prefix of its own is made first.
  set_tests_properties(windows_morvale_exe PROPERTIES TIMEOUT 300)
  # Against the stand-in WebView2 runtime, which the shipped loader accepts.
  add_test(NAME windows_standin_session
    COMMAND bash ${windows_dir}/tests/standin_session_test.sh $<TARGET_FILE:morvale> $<TARGET_FILE:windows_dialog_helper>
      ${MORVALE_STANDIN_RUNTIME} smoke full blocked refused)
  # The one-minute limit takes its minute: beside the others, not after them.
  add_test(NAME windows_standin_silent
    COMMAND bash ${windows_dir}/tests/standin_session_test.sh $<TARGET_FILE:morvale> $<TARGET_FILE:windows_dialog_helper>
      ${MORVALE_STANDIN_RUNTIME} silent)
  set_tests_properties(windows_standin_session windows_standin_silent PROPERTIES TIMEOUT 600)
  add_test(NAME windows_morvale_exe_stack
    COMMAND bash -c "${CMAKE_OBJDUMP} -p \"$1\" | grep -Eq '^SizeOfStackReserve[[:space:]]+0*100000$'" _ $<TARGET_FILE:morvale>)
  add_test(NAME windows_morvale_exe_resources
    COMMAND bash ${windows_dir}/tests/resources_test.sh $<TARGET_FILE:morvale> ${PROJECT_SOURCE_DIR}/icons/icon.ico)
endif()
