# The WebView2 host: the shell core's bridge and dispatch over the Windows main loop,
# the host's logic (web_host.cpp) with its tests against a double of the engine, and
# the window and WebView2 adapter.
add_library(windows_shell_core STATIC
  ${root}/shell/core/app.cpp
  ${root}/shell/core/bridge_script.cpp
  ${root}/shell/core/call_message.cpp
  ${root}/shell/core/dispatch.cpp
  ${root}/shell/core/page_bridge.cpp
  ${root}/shell/core/process_args.cpp
  ${root}/shell/core/resolver.cpp
  runtime_windows.cpp
)
target_link_libraries(windows_shell_core PUBLIC windows_platform windows_runtime windows_json)

add_library(windows_web_host STATIC web_host.cpp)
target_link_libraries(windows_web_host PUBLIC windows_shell_core)

windows_test(windows_web_host_test OWN_MAIN SOURCES tests/web_host_test.cpp LIBS windows_web_host)

# The window, the WebView2 adapter (the one user of the SDK's header) and the loop.
add_library(windows_webview STATIC win32_window.cpp message_box.cpp webview2_engine.cpp run_windows.cpp)
target_link_libraries(windows_webview PUBLIC windows_web_host PRIVATE webview2_sdk dwmapi shcore shlwapi comctl32 ole32)
