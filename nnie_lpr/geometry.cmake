# Box and resize functions, the corner-point stage and the plate rectification.
# The corner-point stage stands on the runtime component (MMZ, blobs, run-once
# net set-up): executables linking these objects link lpr_runtime's as well.
lpr_component(geometry SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/mtcnn_box.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/mtcnn_image.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/warpaffine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/onet_main.cpp
)
