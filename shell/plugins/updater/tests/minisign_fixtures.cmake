# cmake -DMINISIGN=<program> -DOUT=<folder> -P minisign_fixtures.cmake
# A package signed by the minisign program of the build machine, with keys made here
# for this build only: the test then verifies what the tool itself wrote, on every
# platform, even where the tool cannot run. The secret keys are removed once used.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
string(ASCII 127 del)
string(REPEAT m 100000 body)
file(WRITE ${OUT}/morvale "${del}ELF${body}")

function(minisign)
  execute_process(COMMAND ${MINISIGN} ${ARGN} WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "minisign ${ARGN}: ${err}")
  endif()
endfunction()
minisign(-G -W -f -p key.pub -s key.key)
minisign(-S -s key.key -m morvale -x prehashed.minisig -t "morvale 1.0.1")
minisign(-S -l -s key.key -m morvale -x legacy.minisig)
minisign(-G -W -f -p other.pub -s other.key)
minisign(-S -s other.key -m morvale -x other.minisig)
file(REMOVE ${OUT}/key.key ${OUT}/other.key)
