# The plate pipeline: the pipeline object (set-up, release, one frame to plate
# readings, the raw test-frame reader) and the runs of the detector and the
# character reader on the NNIE.
lpr_component(pipeline SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sfd_lpr_pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/concat_SvpSampleDetectionOneSeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lpr_model_check.cpp
)
