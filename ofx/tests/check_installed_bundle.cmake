cmake_minimum_required(VERSION 3.25)
# Installs the plug-in's component of the build BUILD into STAGE, as
#   DESTDIR=<STAGE> cmake --install <BUILD> --component ofx
# lays it out, and fails unless the bundle's folder for this processor, Contents/ARCH,
# holds the shared object and the oneTBB library TBB (its file name) built for MACHINE (as
# readelf names it), and unless the installed object passes check_bundle_libraries.cmake
# with its C++ runtime linked in and the runtimes' versions FLOOR at most. LDD is passed on
# to that check.
foreach(v BUILD STAGE ARCH TBB MACHINE FLOOR)
  if(NOT ${v})
    message(FATAL_ERROR "check_installed_bundle.cmake needs -D${v}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE}"
          ${CMAKE_COMMAND} --install "${BUILD}" --component ofx
  OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --component ofx failed")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES true "${STAGE}/*")
list(FILTER installed INCLUDE REGEX "/obvarastudio\\.ofx\\.bundle/Contents/${ARCH}$")
list(LENGTH installed count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the installed bundle has no Contents/${ARCH} folder (found: '${installed}')")
endif()
string(REPLACE "${STAGE}" "" folder "${installed}")
message(STATUS "bundle folder ${folder}")

foreach(f obvarastudio.ofx "${TBB}")
  execute_process(COMMAND readelf -h "${installed}/${f}" OUTPUT_VARIABLE header
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT header MATCHES "Machine:[^\n]*${MACHINE}\n")
    message(FATAL_ERROR "the installed bundle lacks a ${MACHINE} ${f} in Contents/${ARCH}")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} "-DMODULE=${installed}/obvarastudio.ofx" -DSTATIC_RUNTIME=ON
          "-DFLOOR=${FLOOR}" "-DLDD=${LDD}"
          -P "${CMAKE_CURRENT_LIST_DIR}/check_bundle_libraries.cmake"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed bundle fails its libraries' check")
endif()
