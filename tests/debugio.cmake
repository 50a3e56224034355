# Tests of the test-input readers and the pipeline's debug aids. The debug
# aids run the character reader, so both link the pipeline's components.
set(_debugio_components debugio tools pipeline runtime ssd ocr geometry)
lpr_add_test(debugio_readers SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugio/sample_readers_test.cpp
  COMPONENTS ${_debugio_components})
lpr_add_test(debugio_pipeline_debug SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugio/pipeline_debug_test.cpp
  COMPONENTS ${_debugio_components})
