# morvale_installer: the per-user NSIS installer of morvale.exe and its loader
# (packaging/windows/installer.nsi), named and versioned from config/app.json.
find_program(MORVALE_MAKENSIS makensis REQUIRED)
set(_app_json "${PROJECT_SOURCE_DIR}/config/app.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_app_json})
file(READ ${_app_json} _app)
string(JSON _name GET "${_app}" productName)
string(JSON _id GET "${_app}" identifier)
string(JSON _version GET "${_app}" version)
string(JSON _scheme GET "${_app}" plugins deep-link desktop schemes 0)
set(_nsi ${CMAKE_CURRENT_LIST_DIR}/installer.nsi)
set(MORVALE_INSTALLER ${CMAKE_CURRENT_BINARY_DIR}/${_name}-${_version}-setup.exe)
add_custom_command(OUTPUT ${MORVALE_INSTALLER}
  COMMAND ${MORVALE_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8
    -DAPP_NAME=${_name} -DAPP_ID=${_id} -DAPP_VERSION=${_version} -DAPP_SCHEME=${_scheme}
    -DAPP_EXE=$<TARGET_FILE:morvale> -DAPP_LOADER=${MORVALE_WEBVIEW2_LOADER}
    -DAPP_ICON=${PROJECT_SOURCE_DIR}/icons/icon.ico -DOUT_FILE=${MORVALE_INSTALLER} ${_nsi}
  DEPENDS morvale ${_nsi} ${_app_json} ${PROJECT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Building the installer ${_name}-${_version}-setup.exe" VERBATIM)
add_custom_target(morvale_installer ALL DEPENDS ${MORVALE_INSTALLER})
