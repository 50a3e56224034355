# Colour classification: the RGB-to-HSV conversion (shared with the person
# library, which compiles color_hsv.cpp itself) and the plate colour vote.
lpr_component(color SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/color_hsv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plate_color.cpp
)
