# The update public key belongs to whoever signs the releases, so it never lives in the
# tree: -DMORVALE_UPDATE_PUBKEY=... or the environment variable of the same name, in the
# form the updater reads (the Base64 text of the whole minisign .pub file).
set(MORVALE_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file that update packages are signed for")

# morvale_update_pubkey(<out>): the configured key, checked; empty when none is given.
function(morvale_update_pubkey out)
  set(key "${MORVALE_UPDATE_PUBKEY}")
  if(key STREQUAL "" AND DEFINED ENV{MORVALE_UPDATE_PUBKEY})
    set(key "$ENV{MORVALE_UPDATE_PUBKEY}")
  endif()
  string(STRIP "${key}" key)
  set(${out} "${key}" PARENT_SCOPE)
  if(key STREQUAL "")
    return()
  endif()
  set(hint "MORVALE_UPDATE_PUBKEY must be the Base64 text of a whole minisign public-key file (base64 -w0 key.pub)")
  if(NOT key MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "${hint}: it holds characters that are not Base64")
  endif()
  find_program(MORVALE_BASE64 base64 REQUIRED)
  set(encoded ${CMAKE_CURRENT_BINARY_DIR}/update_pubkey.b64)
  file(WRITE ${encoded} "${key}")
  execute_process(COMMAND ${MORVALE_BASE64} -d INPUT_FILE ${encoded} OUTPUT_VARIABLE text
                  RESULT_VARIABLE rc ERROR_QUIET)
  file(REMOVE ${encoded})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${hint}: it does not decode")
  endif()
  # A comment line, then "Ed" (Ed25519), the 8-byte key id and the 32-byte key in Base64.
  if(NOT text MATCHES "^untrusted comment: [^\n]*\r?\nRW[QRST][A-Za-z0-9+/]+\r?\n?$")
    message(FATAL_ERROR "${hint}: it decodes to something else than a comment line and an Ed25519 key line")
  endif()
  string(REGEX REPLACE "^[^\n]*\n(RW[A-Za-z0-9+/]+)\r?\n?$" "\\1" line "${text}")
  string(LENGTH "${line}" length)
  if(NOT length EQUAL 56)
    message(FATAL_ERROR "${hint}: its key line is ${length} characters long instead of 56")
  endif()
endfunction()
