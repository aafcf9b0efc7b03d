# cmake -DDIRS=<folder>[,<folder>...] [-DOUTSIDE_PLATFORM=ON] -P check_platform_headers.cmake
# Fails when a C++ file below the folders includes a GTK, GDK, GLib, GIO, GObject,
# WebKit, libsoup or Win32 header. With OUTSIDE_PLATFORM, shell/platform/<os>/ (where
# each backend keeps them) and tests (which may drive a GLib main loop) are skipped.
set(platform_header
  "(gtk|gdk|glib|gio|gobject|webkit2|webkit|jsc|libsoup|soup)[-/a-z0-9_]*\\.h|windows\\.h|winhttp\\.h|winsock2?\\.h|ws2tcpip\\.h|shlobj\\.h|shlwapi\\.h|shellapi\\.h|knownfolders\\.h|objbase\\.h|wrl[/a-z_.]*|webview2[a-z_]*\\.h")
string(REPLACE "," ";" DIRS "${DIRS}")
set(found "")
foreach(dir IN LISTS DIRS)
  file(GLOB_RECURSE sources "${dir}/*.h" "${dir}/*.cpp")
  foreach(file IN LISTS sources)
    if(OUTSIDE_PLATFORM AND file MATCHES "/shell/platform/|/tests/|_test\\.cpp$")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${line}")
      string(TOLOWER "${CMAKE_MATCH_1}" header)
      if(header MATCHES "^(${platform_header})$")
        list(APPEND found "${file}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "platform headers outside their place:\n${text}")
endif()
message(STATUS "no platform header out of place")
