# Tests of the SSD decoder, the integer box work and the fixed-point exponential.
lpr_add_test(ssd_fixed_exp SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssd/fixed_exp_test.cpp COMPONENTS ssd)
lpr_add_test(ssd_box_ops SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssd/box_ops_test.cpp COMPONENTS ssd)
lpr_add_test(ssd_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssd/ssd_decoder_test.cpp COMPONENTS ssd)
lpr_add_test(ssd_family SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssd/ssd_family_test.cpp COMPONENTS ssd)
