# The plate tracker (include/sort.h).
lpr_component(tracker SOURCES ${CMAKE_SOURCE_DIR}/include/sort.cpp)
