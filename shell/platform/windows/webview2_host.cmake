# The WebView2 host: the main-loop hand-off of the system layer, the host's logic
# (web_host.cpp) with its tests against a double of the engine, and the window and
# WebView2 adapter with the event loop.
target_sources(shell_system PRIVATE runtime_windows.cpp)

add_library(windows_web_host STATIC web_host.cpp)
target_include_directories(windows_web_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(windows_web_host PUBLIC shell_core shell_assets)

windows_test(windows_web_host_test OWN_MAIN SOURCES tests/web_host_test.cpp LIBS windows_web_host)

# The window, on its own for its tests.
add_library(windows_window STATIC win32_window.cpp)
target_link_libraries(windows_window PUBLIC shell_core shell_system PRIVATE dwmapi shcore)

# The window's behaviour in the executable's own resources (its manifest's DPI
# awareness), at the prefix's 96 dpi and again at 150 % in a prefix of its own that
# scripts/test-windows.sh prepares.
windows_test(windows_window_test OWN_MAIN SOURCES tests/win32_window_test.cpp LIBS windows_window morvale_resources)
set(MORVALE_WINEPREFIX_150 ${CMAKE_BINARY_DIR}/wineprefix-dpi144)
add_test(NAME windows_window_test_150 COMMAND windows_window_test --expect-dpi=144 --gtest_filter=-Win32WindowWithRoom.*)
set_tests_properties(windows_window_test_150 PROPERTIES TIMEOUT 120 ENVIRONMENT "WINEPREFIX=${MORVALE_WINEPREFIX_150}"
  REQUIRED_FILES ${MORVALE_WINEPREFIX_150}/.morvale-ready)

# The WebView2 adapter (the one user of the SDK's header) and the loop.
add_library(windows_webview STATIC message_box.cpp webview2_engine.cpp run_windows.cpp)
target_link_libraries(windows_webview PUBLIC windows_web_host windows_window shell_system PRIVATE webview2_sdk dwmapi shcore shlwapi comctl32 ole32)
target_compile_definitions(windows_webview PRIVATE MORVALE_WEBVIEW2_TARGET_VERSION="${MORVALE_WEBVIEW2_TARGET_VERSION}")

# The stand-in WebView2 runtime of the tests (tests/standin_runtime): the shipped loader
# finds it as EBWebView/x64/EmbeddedBrowserWebView.dll below the folder that
# WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, and reads its version resource.
set(MORVALE_STANDIN_RUNTIME ${CMAKE_CURRENT_BINARY_DIR}/standin_runtime CACHE INTERNAL "")
string(REPLACE "." "," STANDIN_VERSION_COMMAS "${MORVALE_WEBVIEW2_TARGET_VERSION}")
configure_file(tests/standin_runtime/standin_runtime.rc.in ${CMAKE_CURRENT_BINARY_DIR}/standin_runtime.rc @ONLY)
add_library(standin_runtime SHARED tests/standin_runtime/standin_runtime.cpp ${CMAKE_CURRENT_BINARY_DIR}/standin_runtime.rc)
set_target_properties(standin_runtime PROPERTIES OUTPUT_NAME EmbeddedBrowserWebView PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${MORVALE_STANDIN_RUNTIME}/EBWebView/x64)
target_compile_definitions(standin_runtime PRIVATE STANDIN_VERSION="${MORVALE_WEBVIEW2_TARGET_VERSION}")
target_link_libraries(standin_runtime PRIVATE webview2_sdk nlohmann_json::nlohmann_json shell32 ole32 uuid crypt32 user32)
target_link_options(standin_runtime PRIVATE -static)

add_executable(windows_dialog_helper tests/dialog_helper.cpp)
target_link_libraries(windows_dialog_helper PRIVATE shell_system)
