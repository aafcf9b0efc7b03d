# morvale_resources: the executable's icon (the six PNG images of icons/icon.ico),
# version resource and manifest (common controls 6, Windows 10, per-monitor DPI, long
# paths), as one object to link into it.
set(_app_json "${PROJECT_SOURCE_DIR}/config/app.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_app_json})
file(READ ${_app_json} _app)
string(JSON MORVALE_PRODUCT GET "${_app}" productName)
string(JSON MORVALE_VERSION GET "${_app}" version)
if(NOT MORVALE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "version in config/app.json must be MAJOR.MINOR.PATCH")
endif()
set(MORVALE_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(MORVALE_ICON "${PROJECT_SOURCE_DIR}/icons/icon.ico")
set(MORVALE_MANIFEST "${CMAKE_CURRENT_LIST_DIR}/morvale.manifest")
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvale.rc.in ${CMAKE_CURRENT_BINARY_DIR}/morvale.rc @ONLY)
add_library(morvale_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/morvale.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/morvale.rc PROPERTIES
  OBJECT_DEPENDS "${MORVALE_ICON};${MORVALE_MANIFEST}")
