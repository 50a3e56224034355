# find_package(CameraVisionPlugins): the plate library and the person library
# as imported targets.
#
#   CameraVisionPlugins::lprnnie   liblprnnie.so; linking it also links the
#                                  MPP (libmpi_emul), which the library takes
#                                  from the host's process
#   CameraVisionPlugins::objrecog  libobjrecog.so (links the MPP itself)
#
# Both carry the include directory of the host interfaces and records
# (ILicensePlateRecognition.h, IObjRecognition.h, vexonnie.h for Img_Frame).
# The emulated platform they run on here (component Platform of the install)
# adds CameraVisionPlugins::mpi_emul, ::vexonnie and the model writer ::wkgen.
include("${CMAKE_CURRENT_LIST_DIR}/CameraVisionPluginsPlatformTargets.cmake" OPTIONAL
  RESULT_VARIABLE _cvp_platform)
if(NOT _cvp_platform)
  set(CameraVisionPlugins_FOUND FALSE)
  set(CameraVisionPlugins_NOT_FOUND_MESSAGE "the libraries need the platform they run on: \
install the Platform component too (cmake --install <build> --component Platform)")
  unset(_cvp_platform)
  return()
endif()
unset(_cvp_platform)
include("${CMAKE_CURRENT_LIST_DIR}/CameraVisionPluginsTargets.cmake")
