lpr_component(ocr SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/region_layer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/region_nms.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/plate_ocr.cpp
)
