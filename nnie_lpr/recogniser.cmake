# The plate recogniser: the host interface, its implementation, regions,
# polygon overlap, the report filter and plate-text edit distance.
lpr_component(recogniser_helpers SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/polygon_area.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plate_regions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edit_distance.cpp
)
lpr_component(recogniser SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/nnie_lpr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_filter.cpp
)
