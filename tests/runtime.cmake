# Tests of the plate library's NNIE layer. The registry keeps process-wide
# state, so its tests have executables of their own.
set(_rt ${CMAKE_CURRENT_SOURCE_DIR}/runtime)
lpr_add_test(runtime_mem_blob SOURCES ${_rt}/mem_blob_test.cpp COMPONENTS runtime)
lpr_add_test(runtime_model_file SOURCES ${_rt}/model_file_test.cpp COMPONENTS runtime)
lpr_add_test(runtime_net SOURCES ${_rt}/net_test.cpp COMPONENTS runtime)
lpr_add_test(runtime_registry SOURCES ${_rt}/registry_test.cpp COMPONENTS runtime)
lpr_add_test(runtime_registry_fail SOURCES ${_rt}/registry_fail_test.cpp COMPONENTS runtime)
lpr_add_test(runtime_offroad SOURCES ${_rt}/offroad_test.cpp COMPONENTS runtime)
# The person library's pieces that are the plate library's code: built from
# the person library's objects.
if(TARGET objrecog_core)
  lpr_add_test(objrecog_shared_code SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/objrecog/shared_code_test.cpp
    $<TARGET_OBJECTS:objrecog_core>)
  target_include_directories(objrecog_shared_code PRIVATE
    $<TARGET_PROPERTY:objrecog_core,INTERFACE_INCLUDE_DIRECTORIES>)
endif()
