# A camera application's own CMake project (tests/consumer) built against the
# libraries two ways: from this checkout with add_subdirectory, and from an
# install of this build with find_package; each run creates and initialises
# both recognisers on the demo's models. The install step also checks what
# `cmake --install` puts in place. The consumer has no sanitizer runtime, so
# the sanitizer build skips them; the other tests cover that variant.
if(TARGET lprnnie AND TARGET objrecog AND TARGET lpr_demo_models AND NOT LPR_SANITIZE)
  include(GNUInstallDirs)
  set(_consumer ${CMAKE_CURRENT_LIST_DIR}/consumer)
  set(_consumer_work ${PROJECT_BINARY_DIR}/consumer)
  set(_consumer_prefix ${_consumer_work}/prefix)
  string(REPLACE ";" "|" _consumer_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(_consumer_jobs 4)

  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(_elf -DELF_MACHINE=40 -DELF_CLASS=1 -DELF_HARD_FLOAT=ON)  # EM_ARM, 32-bit
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(_elf -DELF_MACHINE=62 -DELF_CLASS=2 -DELF_HARD_FLOAT=OFF)  # EM_X86_64, 64-bit
  else()
    message(FATAL_ERROR "consumer tests: no ELF machine known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()

  set(_consumer_common -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -DC_COMPILER=${CMAKE_C_COMPILER}
    -DEMULATOR=${_consumer_emulator} -DJOBS=${_consumer_jobs} -DMODELS=${LPR_DEMO_MODEL_DIR}
    -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR} -DBINDIR=${CMAKE_INSTALL_BINDIR})

  add_test(NAME consumer_install
    COMMAND ${CMAKE_COMMAND} -DSTEP=install -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${_consumer_prefix}
            -DWORK=${_consumer_prefix} ${_elf} ${_consumer_common} -P ${_consumer}/run_consumer.cmake)
  set_tests_properties(consumer_install PROPERTIES FIXTURES_SETUP consumer_prefix TIMEOUT 120)

  add_test(NAME consumer_package
    COMMAND ${CMAKE_COMMAND} -DSTEP=package -DPREFIX=${_consumer_prefix} -DWORK=${_consumer_work}/package
            -DWKGEN=${_consumer_prefix}/${CMAKE_INSTALL_BINDIR}/wkgen ${_consumer_common}
            -P ${_consumer}/run_consumer.cmake)
  set_tests_properties(consumer_package PROPERTIES FIXTURES_REQUIRED consumer_prefix TIMEOUT 300)

  add_test(NAME consumer_subdirectory
    COMMAND ${CMAKE_COMMAND} -DSTEP=subdirectory -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DWORK=${_consumer_work}/subdirectory -DWKGEN=$<TARGET_FILE:wkgen> ${_consumer_common}
            -P ${_consumer}/run_consumer.cmake)
  set_tests_properties(consumer_subdirectory PROPERTIES TIMEOUT 900 PROCESSORS ${_consumer_jobs})
endif()
