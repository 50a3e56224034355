lpr_component(ssd SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/detectionCom.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fixed_exp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ssd_software.cpp
)
