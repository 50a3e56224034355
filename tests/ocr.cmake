# Tests of the character reader's region decoder, its NMS and the plate text.
set(_ocr_dir ${CMAKE_CURRENT_SOURCE_DIR}/ocr)
lpr_add_test(ocr_region_nms SOURCES ${_ocr_dir}/region_nms_test.cpp COMPONENTS ocr ssd)
lpr_add_test(ocr_region_decode SOURCES ${_ocr_dir}/region_decode_test.cpp COMPONENTS ocr ssd)
lpr_add_test(ocr_plate_text SOURCES ${_ocr_dir}/plate_ocr_test.cpp COMPONENTS ocr ssd)
lpr_add_test(ocr_alloc_faults SOURCES ${_ocr_dir}/alloc_fault_test.cpp COMPONENTS ocr ssd
  LIBS -Wl,--wrap=malloc -Wl,--wrap=calloc -Wl,--wrap=free)
