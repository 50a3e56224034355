# NNIE layer of the plate library: MMZ memory, blobs and files, model files,
# the model holder and registry, net set-up and tear-down.
lpr_component(runtime SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/svp_sample_shared.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concat_SvpSampleCom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concat_SvpSampleNetCom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nnie_model_lpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/nnie_sfd_lpr.cpp
)
