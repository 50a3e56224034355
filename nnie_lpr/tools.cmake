# Tooling outside the recognition road: planar float images (with stb's
# decoders and PNG writer) and the debug text-file and drawing utilities.
lpr_component(tools SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/image_float.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug_utils.cpp
)
# stb's headers, from Debian's libstb-dev; the directory holds nothing else,
# so it is safe on the cross build's include path too. Only these sources see it.
target_include_directories(lpr_tools SYSTEM PRIVATE /usr/include/stb)
# stb's decoders do int arithmetic on values a file chooses; wrapping keeps
# an overflow from being undefined (see image_decode.cpp).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp PROPERTIES COMPILE_OPTIONS -fwrapv)
