# Runs a program and checks both its exit code and its standard error:
#   cmake -DPROGRAM=... -DEMULATOR=a|b -DARGS=x|y -DCODE=n -DMESSAGE=regex [-DNO_FILES=dir]
#         [-DFILE_LIMIT=blocks] -P expect_exit.cmake
# With NO_FILES, dir is removed before the run and must hold no file after it.
# With FILE_LIMIT, the program runs under that file size limit (ulimit -f),
# SIGXFSZ ignored, so that a write beyond it fails as on a full disk.
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
if(DEFINED NO_FILES)
  file(REMOVE_RECURSE "${NO_FILES}")
endif()
set(limit)
if(DEFINED FILE_LIMIT)
  set(limit sh -c "trap '' XFSZ && ulimit -f ${FILE_LIMIT} && exec \"$@\"" sh)
endif()
execute_process(COMMAND ${limit} ${emulator} ${PROGRAM} ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${CODE}")
  message(FATAL_ERROR "exit code ${rc}, expected ${CODE}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "standard error does not match \"${MESSAGE}\": ${err}")
endif()
if(DEFINED NO_FILES)
  file(GLOB left "${NO_FILES}/*")
  if(left)
    message(FATAL_ERROR "files left behind: ${left}")
  endif()
endif()
