# Tests of the emulated platform (libmpi_emul, libvexonnie, wkgen).
lpr_add_test(platform_mmz_test SOURCES platform/mmz_test.cpp)
lpr_add_test(platform_model_test SOURCES platform/model_test.cpp)
lpr_add_test(platform_nnie_test SOURCES platform/nnie_test.cpp)
lpr_add_test(platform_ive_test SOURCES platform/ive_test.cpp)
lpr_add_test(platform_vexonnie_test SOURCES platform/vexonnie_test.cpp)
lpr_add_test(platform_layout_test SOURCES platform/layout_test.cpp)

# wkgen: a good description writes a model; a bad one is refused.
add_test(NAME platform_wkgen_writes
  COMMAND wkgen ${PROJECT_BINARY_DIR}/platform_wkgen.wk det --name "detector" --tmp 4096
          --src u8:300x300x3 --dst s32:4x100x1 --seg roi --roi-pool 1 --src s32:8x8x16 --dst vec_s32:21x1x1)
add_test(NAME platform_wkgen_refuses_bad_node
  COMMAND wkgen ${PROJECT_BINARY_DIR}/platform_wkgen_bad.wk det --src u8:0x300x3)
set_tests_properties(platform_wkgen_refuses_bad_node PROPERTIES WILL_FAIL TRUE)
lpr_add_test(platform_frame_bytes_test SOURCES platform/frame_bytes_test.cpp)
