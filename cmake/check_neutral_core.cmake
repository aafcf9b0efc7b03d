# cmake -DDIR=<folder> -P check_neutral_core.cmake: fails when a C++ file in the folder
# includes a header of GTK, GDK, GLib, GIO, GObject, WebKit, libsoup or Win32. The core
# stays neutral so that every backend builds on it; a platform's code goes under
# shell/platform/<os>/.
file(GLOB_RECURSE sources "${DIR}/*.h" "${DIR}/*.cpp")
set(platform_header
  "(gtk|gdk|glib|gio|gobject|webkit2|webkit|jsc|libsoup|soup)[-/a-z0-9_]*\\.h|windows\\.h|winhttp\\.h|winsock2?\\.h|ws2tcpip\\.h|shlobj\\.h|shlwapi\\.h|shellapi\\.h|knownfolders\\.h|objbase\\.h|wrl[/a-z_.]*|WebView2[A-Za-z]*\\.h")
set(found "")
foreach(file IN LISTS sources)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${line}")
    string(TOLOWER "${CMAKE_MATCH_1}" header)
    string(TOLOWER "${platform_header}" pattern)
    if(header MATCHES "^(${pattern})$")
      list(APPEND found "${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "platform headers in the neutral core:\n${text}")
endif()
message(STATUS "checked ${DIR}: no platform header")
