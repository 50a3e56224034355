# The package a camera application builds against.
#
#   Libraries: liblprnnie.so, libobjrecog.so, the host interfaces' headers
#              (with the records and the frame record they use) and the
#              package config: find_package(CameraVisionPlugins) gives
#              CameraVisionPlugins::lprnnie and CameraVisionPlugins::objrecog.
#   Platform:  the emulated platform, for hosts that run on a PC:
#              libmpi_emul.so, libvexonnie.so, their control and model-writer
#              headers and wkgen: CameraVisionPlugins::mpi_emul,
#              CameraVisionPlugins::vexonnie, CameraVisionPlugins::wkgen.
#
# The link model is the camera's: liblprnnie leaves the MPP functions to the
# host's process, so its target makes the host link libmpi_emul; libobjrecog
# links libmpi_emul itself; both link libvexonnie. A parent project that adds
# this directory gets the same target names (the aliases below).
include(GNUInstallDirs)

set(LPR_PACKAGE CameraVisionPlugins)
set(LPR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${LPR_PACKAGE})
set(LPR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${LPR_PACKAGE})

foreach(t lprnnie objrecog mpi_emul vexonnie)
  add_library(${LPR_PACKAGE}::${t} ALIAS ${t})
endforeach()
add_executable(${LPR_PACKAGE}::wkgen ALIAS wkgen)

# Installed headers are found in one directory of their own.
foreach(t lprnnie objrecog mpi_emul vexonnie)
  target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${LPR_INSTALL_INCLUDEDIR}>)
endforeach()

# Installed libraries find each other beside themselves, wkgen finds them
# from the bin directory: the prefix can move (a camera's root file system,
# a test prefix).
set_target_properties(lprnnie objrecog mpi_emul vexonnie PROPERTIES INSTALL_RPATH "$ORIGIN")
file(RELATIVE_PATH _lpr_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(wkgen PROPERTIES INSTALL_RPATH "$ORIGIN/${_lpr_bin_to_lib}")

install(TARGETS lprnnie objrecog EXPORT ${LPR_PACKAGE}Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Libraries)
install(FILES
    ${PROJECT_SOURCE_DIR}/nnie_lpr/ILicensePlateRecognition.h
    ${PROJECT_SOURCE_DIR}/nnie_lpr/lpr_records.h
    ${PROJECT_SOURCE_DIR}/src/IObjRecognition.h
    ${PROJECT_SOURCE_DIR}/platform/include/vexonnie.h
    ${PROJECT_SOURCE_DIR}/platform/include/svp_platform.h
  DESTINATION ${LPR_INSTALL_INCLUDEDIR} COMPONENT Libraries)
install(EXPORT ${LPR_PACKAGE}Targets NAMESPACE ${LPR_PACKAGE}::
  DESTINATION ${LPR_INSTALL_CMAKEDIR} COMPONENT Libraries)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${LPR_PACKAGE}Config.cmake
  DESTINATION ${LPR_INSTALL_CMAKEDIR} COMPONENT Libraries)

install(TARGETS mpi_emul vexonnie wkgen EXPORT ${LPR_PACKAGE}PlatformTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Platform
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Platform)
install(FILES
    ${PROJECT_SOURCE_DIR}/platform/include/mpi_emul.h
    ${PROJECT_SOURCE_DIR}/platform/include/wk_model.h
  DESTINATION ${LPR_INSTALL_INCLUDEDIR} COMPONENT Platform)
install(EXPORT ${LPR_PACKAGE}PlatformTargets NAMESPACE ${LPR_PACKAGE}::
  DESTINATION ${LPR_INSTALL_CMAKEDIR} COMPONENT Platform)
