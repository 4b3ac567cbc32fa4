# Installs the application alone into a scratch prefix, as a user would with
#   cmake --install <build> --component kinoro --prefix <folder>
# and checks that the program and its desktop entry are where the desktop looks, the entry
# naming the installed program and the picture and video types it opens.
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -P desktop_entry.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component kinoro
                        --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${out}")
endif()
if(NOT EXISTS "${PREFIX}/bin/kinoro")
  message(FATAL_ERROR "no ${PREFIX}/bin/kinoro")
endif()
set(entry_path "${PREFIX}/share/applications/kinoro.desktop")
if(NOT EXISTS "${entry_path}")
  message(FATAL_ERROR "no ${entry_path}")
endif()
file(STRINGS "${entry_path}" lines)
list(GET lines 0 first)
if(NOT first STREQUAL "[Desktop Entry]")
  message(FATAL_ERROR "the entry does not begin with its group: ${first}")
endif()
foreach(wanted
    "Type=Application"
    "Name=Kinoro"
    "Exec=${PREFIX}/bin/kinoro %F"
    "TryExec=${PREFIX}/bin/kinoro"
    "MimeType=image/png;image/jpeg;video/mp4;video/quicktime;")
  list(FIND lines "${wanted}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the entry lacks the line: ${wanted}")
  endif()
endforeach()
# Every line is a comment, a group or a key=value pair, and no key appears twice.
set(keys "")
foreach(line IN LISTS lines)
  if(line MATCHES "^#" OR line MATCHES "^\\[.*\\]$" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9-]+(\\[[A-Za-z_@]+\\])?)=")
    message(FATAL_ERROR "not a key=value line: ${line}")
  endif()
  list(FIND keys "${CMAKE_MATCH_1}" seen)
  if(seen GREATER -1)
    message(FATAL_ERROR "key twice: ${CMAKE_MATCH_1}")
  endif()
  list(APPEND keys "${CMAKE_MATCH_1}")
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
