# Tests of the person library. Those named objrecog_recog and
# objrecog_lifecycle drive libobjrecog through its exported interface; the
# others link the library's objects to reach its internal functions.
set(_or ${CMAKE_CURRENT_SOURCE_DIR}/objrecog)
if(TARGET objrecog)
  foreach(t lifecycle recog)
    lpr_add_test(objrecog_${t} SOURCES ${_or}/${t}_test.cpp LIBS objrecog)
    target_include_directories(objrecog_${t} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  endforeach()
  foreach(t colour model_load sample_layer person_path share)
    lpr_add_test(objrecog_${t} SOURCES ${_or}/${t}_test.cpp $<TARGET_OBJECTS:objrecog_core>)
    target_include_directories(objrecog_${t} PRIVATE $<TARGET_PROPERTY:objrecog_core,INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endif()
# The plate colour vote, part of the plate library's sources.
lpr_add_test(objrecog_plate_colour SOURCES ${_or}/plate_colour_test.cpp COMPONENTS color)
