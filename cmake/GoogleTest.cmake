# GoogleTest from the sources Debian ships, built with the project so the
# cross build gets an ARM copy too.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
# Plain variables, not forced cache entries: they hold for the copy built
# here and leave a parent project's own GoogleTest settings alone.
set(INSTALL_GTEST OFF)
set(BUILD_GMOCK OFF)
set(gtest_force_shared_crt ON)
if(NOT TARGET gtest)
  add_subdirectory(${GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own sources are not held to this project's warning flags,
  # and its outputs stay in this project's tree (it names the top build's).
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -Wno-error)
    set_target_properties(${t} PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
      PDB_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  endforeach()
endif()
include(GoogleTest)
