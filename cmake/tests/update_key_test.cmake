# The configure-time check of the update key, against a key pair that minisign makes
# here and the ways a pasted key goes wrong. cmake -DWORK=<folder> -P this file.
cmake_minimum_required(VERSION 3.25)
find_program(MINISIGN minisign REQUIRED)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${MINISIGN} -G -W -p ${WORK}/k.pub -s ${WORK}/k.key OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(READ ${WORK}/k.pub pub)
string(REGEX MATCH "\n([^\n]+)" _ "${pub}")
set(key_line "${CMAKE_MATCH_1}")
string(SUBSTRING "${key_line}" 0 55 short_line)

function(b64 out text)
  file(WRITE ${WORK}/plain "${text}")
  execute_process(COMMAND base64 -w0 ${WORK}/plain OUTPUT_VARIABLE enc COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${enc}" PARENT_SCOPE)
endfunction()

b64(good "${pub}")
string(SUBSTRING "${good}" 0 100 cut)
b64(not_a_key "hello\n")
b64(short "untrusted comment: minisign public key\n${short_line}\n")
b64(line_only "${key_line}\n")

# name | value | what the configure must say (empty: accepted)
set(cases
  "whole file|${good}|"
  "none||"
  "padded with spaces|  ${good}\n|"
  "not Base64|${good}!|characters that are not Base64"
  "cut short|${cut}|key line is"
  "other text|${not_a_key}|something else than a comment line"
  "short key line|${short}|key line is 55 characters"
  "key line alone|${line_only}|something else than a comment line")

set(failed 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 name)
  list(GET parts 1 value)
  list(GET parts 2 want)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DMORVALE_UPDATE_PUBKEY=${value}" -P ${CMAKE_CURRENT_LIST_DIR}/update_key_probe.cmake
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(want STREQUAL "")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: refused: ${said}")
      set(failed 1)
    endif()
  elseif(rc EQUAL 0 OR NOT said MATCHES "${want}")
    message(SEND_ERROR "${name}: expected a refusal with \"${want}\", got ${rc}: ${said}")
    set(failed 1)
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failed)
  message(FATAL_ERROR "update key check failed")
endif()
