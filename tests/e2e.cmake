# The demo's tests: the simulated networks on rendered images, and the plate
# library end to end through its exported interface (loaded with dlopen).
if(TARGET lprnnie AND TARGET lpr-demo)
  set(_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e)
  # The networks' outputs are checked with the library's own decoders and
  # scalers: the test links every piece of the library.
  get_property(_e2e_comps GLOBAL PROPERTY LPR_COMPONENTS)
  list(TRANSFORM _e2e_comps REPLACE "^lpr_" "")
  lpr_add_test(e2e_sim_networks SOURCES ${_e2e}/sim_networks_test.cpp
    COMPONENTS ${_e2e_comps} LIBS lpr_demo_sim)
  lpr_add_test(e2e_plates SOURCES ${_e2e}/plates_test.cpp LIBS lpr_demo_host)
  # The process's character model is the one of its first set-up: area 4
  # runs in a process of its own.
  lpr_add_test(e2e_area4 SOURCES ${_e2e}/area4_test.cpp LIBS lpr_demo_host)
  foreach(t e2e_plates e2e_area4)
    add_dependencies(${t} lprnnie lpr_demo_models)
  endforeach()

  # The host program itself: the default scene in a short run, and its
  # refusals (non-zero exit).
  add_test(NAME e2e_demo_program COMMAND lpr-demo --frames 12 --no-progress)
  set_tests_properties(e2e_demo_program PROPERTIES
    PASS_REGULAR_EXPRESSION "3 of the scene.s 5 plates reported with their exact text")
  # Refusals: exit code and message. Lists go to the script with "|" between
  # their items.
  string(REPLACE ";" "|" _emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  function(_e2e_refusal name code message args)
    add_test(NAME e2e_demo_program_${name}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:lpr-demo> -DEMULATOR=${_emulator} -DARGS=${args}
              -DCODE=${code} -DMESSAGE=${message} -P ${_e2e}/expect_exit.cmake)
  endfunction()
  # A write that fails (the file size limit stands in for a full disk, also
  # for root): exit 1 with the reason, and no frame file, whole or partial.
  add_test(NAME e2e_demo_program_write_fails
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:lpr-demo> -DEMULATOR=${_emulator}
            "-DARGS=--frames|2|--no-progress|--out|${PROJECT_BINARY_DIR}/e2e_write_fails"
            -DCODE=1 "-DMESSAGE=cannot write .*/frame_0000.png: File too large"
            -DNO_FILES=${PROJECT_BINARY_DIR}/e2e_write_fails -DFILE_LIMIT=2048 -P ${_e2e}/expect_exit.cmake)
  _e2e_refusal(missing_models 1 "model directory .*no-such-models does not exist"
    "--models|${PROJECT_BINARY_DIR}/no-such-models")
  _e2e_refusal(bad_option 2 "bad --frames" "--frames|none")
  _e2e_refusal(unknown_option 2 "unknown option" "--colour")
endif()
