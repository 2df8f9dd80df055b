# Every third-party library, found once for the whole tree (Debian 12 packages, see scripts/install-deps.sh).
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
find_package(GLEW REQUIRED)
find_package(GLUT REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets Sql)
find_package(Boost REQUIRED COMPONENTS serialization filesystem)
find_package(OpenAL REQUIRED)
find_package(DevIL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# hidraw reads beside the kernel driver; libusb would detach it
pkg_search_module(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw hidapi-libusb)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
# libsquish's pkg-config file has an empty prefix
find_library(SQUISH_LIB squish REQUIRED)
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_package(Threads REQUIRED)

# DevIL's ILUT.pc is broken on Debian: use the CMake variables
if(NOT TARGET DevIL::IL)
  add_library(DevIL::IL UNKNOWN IMPORTED)
  set_target_properties(DevIL::IL PROPERTIES IMPORTED_LOCATION "${IL_LIBRARIES}"
                        INTERFACE_INCLUDE_DIRECTORIES "${IL_INCLUDE_DIR}")
  add_library(DevIL::ILU UNKNOWN IMPORTED)
  set_target_properties(DevIL::ILU PROPERTIES IMPORTED_LOCATION "${ILU_LIBRARIES}"
                        INTERFACE_INCLUDE_DIRECTORIES "${IL_INCLUDE_DIR}")
endif()

find_package(nlohmann_json REQUIRED)
# Scan import and export (tools only): ITK's image IO for DICOM series (GDCM), NIfTI and NRRD. The IO
# objects are chosen explicitly by the readers, so no factory registration is needed.
if(NOT TSR_UNIT_ONLY)
  find_package(ITK 5.2 REQUIRED COMPONENTS ITKCommon ITKIOImageBase ITKIOGDCM ITKIONIFTI ITKIONRRD)
endif()
