# The WebView2 host: the main-loop hand-off of the system layer, the host's logic
# (web_host.cpp) with its tests against a double of the engine, and the window and
# WebView2 adapter with the event loop.
target_sources(shell_system PRIVATE runtime_windows.cpp)

add_library(windows_web_host STATIC web_host.cpp)
target_include_directories(windows_web_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(windows_web_host PUBLIC shell_core shell_assets)

windows_test(windows_web_host_test OWN_MAIN SOURCES tests/web_host_test.cpp LIBS windows_web_host)

# The window, the WebView2 adapter (the one user of the SDK's header) and the loop.
add_library(windows_webview STATIC win32_window.cpp message_box.cpp webview2_engine.cpp run_windows.cpp)
target_link_libraries(windows_webview PUBLIC windows_web_host shell_system PRIVATE webview2_sdk dwmapi shcore shlwapi comctl32 ole32)

add_executable(windows_dialog_helper tests/dialog_helper.cpp)
target_link_libraries(windows_dialog_helper PRIVATE shell_system)
