# Tests of the plate recogniser.
set(_rec ${CMAKE_CURRENT_LIST_DIR}/recogniser)
lpr_add_test(recogniser_polygon SOURCES ${_rec}/polygon_area_test.cpp COMPONENTS recogniser_helpers)
lpr_add_test(recogniser_edit_distance SOURCES ${_rec}/edit_distance_test.cpp COMPONENTS recogniser_helpers)
lpr_add_test(recogniser_regions SOURCES ${_rec}/regions_test.cpp COMPONENTS recogniser_helpers)

# The recogniser class itself (report filter, squared boxes): it stands on
# every other piece of the library.
get_property(_rec_all GLOBAL PROPERTY LPR_COMPONENTS)
list(TRANSFORM _rec_all REPLACE "^lpr_" "")
lpr_add_test(recogniser_class SOURCES ${_rec}/report_filter_test.cpp ${_rec}/square_boxes_test.cpp
  COMPONENTS ${_rec_all})

# Through the exported interface of the shared library, as a host links it.
lpr_add_test(recogniser_interface SOURCES ${_rec}/interface_test.cpp LIBS lprnnie)
# Model files that cannot serve their stage; a first model load that fails.
# The registry is process-wide: each scenario has an executable of its own.
lpr_add_test(recogniser_model_check SOURCES ${_rec}/model_check_test.cpp LIBS lprnnie)
lpr_add_test(recogniser_model_retry SOURCES ${_rec}/model_retry_test.cpp LIBS lprnnie)
# Refused object allocations in Init: this executable replaces the
# non-throwing operator new, so it stands apart.
lpr_add_test(recogniser_alloc SOURCES ${_rec}/alloc_test.cpp LIBS lprnnie)
