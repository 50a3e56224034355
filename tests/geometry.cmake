# Tests of the box functions, the corner-point stage and the plate rectification.
lpr_add_test(geometry_box SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/geometry/box_test.cpp COMPONENTS geometry runtime)
lpr_add_test(geometry_warp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/geometry/warp_test.cpp COMPONENTS geometry runtime)
lpr_add_test(geometry_onet SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/geometry/onet_test.cpp COMPONENTS geometry runtime)
lpr_add_test(geometry_kernel_bytes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/geometry/kernel_bytes_test.cpp COMPONENTS geometry runtime)
