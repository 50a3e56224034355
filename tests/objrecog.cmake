# Tests of the person library. Those named objrecog_recog and
# objrecog_lifecycle drive libobjrecog through its exported interface; the
# others link the library's objects to reach its internal functions.
set(_or ${CMAKE_CURRENT_SOURCE_DIR}/objrecog)
if(TARGET objrecog)
  foreach(t lifecycle recog interface)
    lpr_add_test(objrecog_${t} SOURCES ${_or}/${t}_test.cpp LIBS objrecog)
    target_include_directories(objrecog_${t} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  endforeach()
  # Both libraries loaded with dlopen into one process that links the
  # emulated MPP, as a camera application runs its plug-ins.
  if(TARGET lprnnie)
    lpr_add_test(objrecog_two_libraries SOURCES ${_or}/two_libraries_test.cpp LIBS ${CMAKE_DL_LIBS})
    target_include_directories(objrecog_two_libraries PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(objrecog_two_libraries PRIVATE
      LPR_PLATE_LIBRARY="$<TARGET_FILE:lprnnie>" LPR_PERSON_LIBRARY="$<TARGET_FILE:objrecog>")
    add_dependencies(objrecog_two_libraries lprnnie objrecog)
  endif()
  foreach(t colour model_load sample_layer person_path share)
    lpr_add_test(objrecog_${t} SOURCES ${_or}/${t}_test.cpp $<TARGET_OBJECTS:objrecog_core>)
    target_include_directories(objrecog_${t} PRIVATE $<TARGET_PROPERTY:objrecog_core,INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endif()
# The plate colour vote, part of the plate library's sources.
lpr_add_test(objrecog_plate_colour SOURCES ${_or}/plate_colour_test.cpp COMPONENTS color)
