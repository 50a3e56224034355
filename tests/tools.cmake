# Tests of the planar float images and the debug text-file and drawing aids.
lpr_add_test(tools_image SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/image_float_test.cpp COMPONENTS tools)
lpr_add_test(tools_debug SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/debug_utils_test.cpp COMPONENTS tools)
