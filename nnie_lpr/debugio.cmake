# Test input and debug aids outside the recognition road: the sample layer's
# image, buffer and list readers, and the pipeline's box drawing, blob dumps,
# pixel conversions and character-reader test run.
lpr_component(debugio SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sample_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_debug.cpp
)
# stb's decoders are compiled into the readers with internal linkage (see
# image_float.cpp for the same arrangement); only that source sees them.
target_include_directories(lpr_debugio SYSTEM PRIVATE /usr/include/stb)
