# Helpers shared by the libraries' components and the tests.

set(PROJECT_INCLUDE_DIRS
  ${PROJECT_SOURCE_DIR}/platform/include
  ${PROJECT_SOURCE_DIR}/nnie_lpr
  ${PROJECT_SOURCE_DIR}/include
)

# lpr_component(<name> SOURCES ...): one piece of liblprnnie, built as an
# object library with hidden visibility so the shared library exports only
# what it declares exported; tests link the objects directly.
function(lpr_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(lpr_${name} OBJECT ${ARG_SOURCES})
  target_include_directories(lpr_${name} PUBLIC ${PROJECT_INCLUDE_DIRS})
  set_target_properties(lpr_${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY LPR_COMPONENTS lpr_${name})
endfunction()

# lpr_add_test(<name> SOURCES ... [COMPONENTS c1 c2 ...] [LIBS ...]):
# a GoogleTest executable that links the named liblprnnie components'
# objects, the emulated platform and gtest_main.
function(lpr_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;COMPONENTS;LIBS" ${ARGN})
  set(objs)
  foreach(c ${ARG_COMPONENTS})
    list(APPEND objs $<TARGET_OBJECTS:lpr_${c}>)
  endforeach()
  add_executable(${name} ${ARG_SOURCES} ${objs})
  target_include_directories(${name} PRIVATE ${PROJECT_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE mpi_emul vexonnie gtest_main Threads::Threads ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE LPR_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} PROPERTIES TIMEOUT 600)
endfunction()

find_package(Threads REQUIRED)
