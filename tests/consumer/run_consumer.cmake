# Steps of the consumer tests, run as cmake -P with -D arguments:
#
#   STEP=install      installs BUILD_DIR into PREFIX (= WORK) and checks what landed
#                     there: exactly the expected files, ELF objects of the
#                     target's machine (armhf: hard-float EABI5)
#   STEP=subdirectory configures tests/consumer with add_subdirectory of
#                     SOURCE_DIR, builds it and runs it
#   STEP=package      the same with find_package against PREFIX
#
# Common: WORK (scratch directory, emptied first), GENERATOR, BUILD_TYPE,
# TOOLCHAIN or CXX_COMPILER / C_COMPILER, EMULATOR (items separated by "|"),
# JOBS; the run: MODELS (plate model directory), WKGEN (model writer).
# install: LIBDIR, INCLUDEDIR, BINDIR (relative), ELF_MACHINE, ELF_CLASS,
# ELF_HARD_FLOAT.
string(REPLACE "|" ";" emulator "${EMULATOR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Little-endian unsigned value of `bytes` bytes at `offset` of a hex dump.
function(elf_field hex offset bytes out)
  set(v 0)
  math(EXPR last "${offset} + ${bytes} - 1")
  foreach(i RANGE ${last} ${offset} -1)
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR v "(${v} << 8) + 0x${byte}")
  endforeach()
  set(${out} ${v} PARENT_SCOPE)
endfunction()

function(check_elf path)
  file(READ "${path}" hex LIMIT 64 HEX)
  string(SUBSTRING "${hex}" 0 8 magic)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "${path} is not an ELF file")
  endif()
  elf_field("${hex}" 4 1 cls)
  elf_field("${hex}" 18 2 machine)
  if(NOT cls EQUAL ELF_CLASS OR NOT machine EQUAL ELF_MACHINE)
    message(FATAL_ERROR "${path}: ELF class ${cls}, machine ${machine}; expected ${ELF_CLASS}, ${ELF_MACHINE}")
  endif()
  if(ELF_HARD_FLOAT)
    # 32-bit ARM: e_flags at byte 36, EABI version in the top byte,
    # EF_ARM_ABI_FLOAT_HARD = 0x400.
    elf_field("${hex}" 36 4 flags)
    math(EXPR eabi "${flags} >> 24")
    math(EXPR hard "${flags} & 0x400")
    if(NOT eabi EQUAL 5 OR hard EQUAL 0)
      message(FATAL_ERROR "${path}: e_flags ${flags} is not a hard-float EABI5 object")
    endif()
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

if(STEP STREQUAL "install")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  set(expected
    ${BINDIR}/wkgen
    ${INCLUDEDIR}/CameraVisionPlugins/ILicensePlateRecognition.h
    ${INCLUDEDIR}/CameraVisionPlugins/IObjRecognition.h
    ${INCLUDEDIR}/CameraVisionPlugins/lpr_records.h
    ${INCLUDEDIR}/CameraVisionPlugins/mpi_emul.h
    ${INCLUDEDIR}/CameraVisionPlugins/svp_platform.h
    ${INCLUDEDIR}/CameraVisionPlugins/vexonnie.h
    ${INCLUDEDIR}/CameraVisionPlugins/wk_model.h
    ${LIBDIR}/cmake/CameraVisionPlugins/CameraVisionPluginsConfig.cmake
    ${LIBDIR}/cmake/CameraVisionPlugins/CameraVisionPluginsPlatformTargets.cmake
    ${LIBDIR}/cmake/CameraVisionPlugins/CameraVisionPluginsTargets.cmake
    ${LIBDIR}/libmpi_emul.so
    ${LIBDIR}/libobjrecog.so
    ${LIBDIR}/liblprnnie.so
    ${LIBDIR}/libvexonnie.so)
  file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
  # One file of imported locations per build type.
  list(FILTER installed EXCLUDE REGEX "Targets-[a-z]+\\.cmake$")
  list(SORT installed)
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    string(REPLACE ";" "\n  " got "${installed}")
    message(FATAL_ERROR "installed files differ from the expected ones:\n  ${got}")
  endif()
  foreach(f ${LIBDIR}/liblprnnie.so ${LIBDIR}/libobjrecog.so ${LIBDIR}/libmpi_emul.so ${LIBDIR}/libvexonnie.so
            ${BINDIR}/wkgen)
    check_elf("${PREFIX}/${f}")
  endforeach()
  return()
endif()

# Configure, build and run the consumer.
set(args -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK}/build" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
if(TOOLCHAIN)
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
else()
  list(APPEND args -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER})
endif()
if(STEP STREQUAL "subdirectory")
  list(APPEND args -DCAMERA_VISION_PLUGINS_SOURCE=${SOURCE_DIR})
elseif(TOOLCHAIN)
  # A cross toolchain searches packages only below its root paths; the
  # staging prefix, where a cross build stages what it installs, is one of
  # them. Run paths name the install prefix in place of the staging one: the
  # two are the same here, so the consumer runs from the build tree.
  list(APPEND args -DCMAKE_STAGING_PREFIX=${PREFIX} -DCMAKE_INSTALL_PREFIX=${PREFIX})
else()
  list(APPEND args -DCMAKE_PREFIX_PATH=${PREFIX})
endif()
run(${CMAKE_COMMAND} ${args})
run(${CMAKE_COMMAND} --build "${WORK}/build" -j ${JOBS})

# The person model: a network of the person library's shape, from the model writer.
file(MAKE_DIRECTORY "${WORK}/person")
run(${emulator} ${WKGEN} "${WORK}/person/person_resnet-18_inst_224x224_3519a.wk" consumer_person
    --tmp 4096 --src u8:224x224x3 --dst vec_s32:26x1x1)
run(${emulator} "${WORK}/build/camera_app" "${MODELS}" "${WORK}/person")
if(NOT run_output MATCHES "camera_app: plate library 1\\.1\\.7 Init 0, person library 1\\.0\\.4 Init 0")
  message(FATAL_ERROR "unexpected output:\n${run_output}")
endif()
message(STATUS "${run_output}")
