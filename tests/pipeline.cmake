# Tests of the plate pipeline. The model registry is process-wide, so every
# scenario that needs a fresh registry has an executable of its own.
set(_pipeline_components pipeline runtime ssd ocr geometry)
lpr_add_test(pipeline_netrun SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/netrun_test.cpp
  COMPONENTS ${_pipeline_components})
lpr_add_test(pipeline_init SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/init_test.cpp
  COMPONENTS ${_pipeline_components})
lpr_add_test(pipeline_recognize SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/recognize_test.cpp
  COMPONENTS ${_pipeline_components})
lpr_add_test(pipeline_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/registry_test.cpp
  COMPONENTS ${_pipeline_components})
lpr_add_test(pipeline_missing_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/missing_models_test.cpp
  COMPONENTS ${_pipeline_components})
lpr_add_test(pipeline_model_refused SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/model_refused_test.cpp
  COMPONENTS ${_pipeline_components})
lpr_add_test(pipeline_assist_alloc SOURCES ${CMAKE_CURRENT_LIST_DIR}/pipeline/assist_alloc_test.cpp
  COMPONENTS ${_pipeline_components})
