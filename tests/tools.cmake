# Tests of the planar float images and the debug text-file and drawing aids.
lpr_add_test(tools_image SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/image_float_test.cpp COMPONENTS tools)
# The image loader's tests read JPEG seeds of the image fuzz target.
target_compile_definitions(tools_image PRIVATE LPR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
lpr_add_test(tools_debug SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tools/debug_utils_test.cpp COMPONENTS tools)
