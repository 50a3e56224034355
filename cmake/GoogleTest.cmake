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
  # GoogleTest's own sources are not held to this project's warning flags.
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -Wno-error)
  endforeach()
endif()
include(GoogleTest)
