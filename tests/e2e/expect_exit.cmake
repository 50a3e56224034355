# Runs a program and checks both its exit code and its standard error:
#   cmake -DPROGRAM=... -DEMULATOR=a|b -DARGS=x|y -DCODE=n -DMESSAGE=regex -P expect_exit.cmake
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${emulator} ${PROGRAM} ${args}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc STREQUAL "${CODE}")
  message(FATAL_ERROR "exit code ${rc}, expected ${CODE}\nstdout: ${out}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${MESSAGE}")
  message(FATAL_ERROR "standard error does not match \"${MESSAGE}\": ${err}")
endif()
