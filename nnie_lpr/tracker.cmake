# The plate tracker (include/sort.h).
lpr_component(tracker SOURCES ${PROJECT_SOURCE_DIR}/include/sort.cpp)
