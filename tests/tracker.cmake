# Tests of the plate tracker.
lpr_add_test(tracker_matrix SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tracker/matrix_test.cpp COMPONENTS tracker)
lpr_add_test(tracker_track SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tracker/track_test.cpp COMPONENTS tracker)
lpr_add_test(tracker_sort SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tracker/sort_tracker_test.cpp COMPONENTS tracker)
lpr_add_test(tracker_front_ends SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tracker/front_ends_test.cpp COMPONENTS tracker)
# The DetResult front end works on the person library's host records.
target_include_directories(tracker_front_ends PRIVATE ${PROJECT_SOURCE_DIR}/src)
