# Test input and debug aids outside the recognition road: the sample layer's
# image, buffer and list readers, and the pipeline's box drawing, blob dumps,
# pixel conversions and character-reader test run.
lpr_component(debugio SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sample_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_debug.cpp
)
