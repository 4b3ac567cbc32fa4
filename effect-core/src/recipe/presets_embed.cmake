# Compiles the factory preset texts into the engine. Each src/recipe/presets/NN-<id>.json
# becomes one raw string literal of a generated source, in file-name order (NN is the
# table position); the id is taken from the file name and checked against the text by
# the tests. Editing, adding or removing a text re-runs this step.

set(_kn_dir "${CMAKE_CURRENT_LIST_DIR}/presets")
file(GLOB _kn_files CONFIGURE_DEPENDS "${_kn_dir}/*.json")
list(SORT _kn_files)
list(LENGTH _kn_files _kn_count)

set(_kn_body "")
foreach(_kn_file IN LISTS _kn_files)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kn_file}")
  get_filename_component(_kn_name "${_kn_file}" NAME)
  string(REGEX REPLACE "^[0-9]+-(.*)\\.json$" "\\1" _kn_id "${_kn_name}")
  file(READ "${_kn_file}" _kn_text)
  string(FIND "${_kn_text}" ")kinoro_preset\"" _kn_clash)
  if(NOT _kn_clash EQUAL -1)
    message(FATAL_ERROR "${_kn_name} holds the raw-string delimiter")
  endif()
  string(APPEND _kn_body "    Entry{\"${_kn_id}\", R\"kinoro_preset(${_kn_text})kinoro_preset\"},\n")
endforeach()

set(_kn_out "${CMAKE_CURRENT_BINARY_DIR}/generated/presets_table.cpp")
file(WRITE "${_kn_out}.tmp"
  "// Generated from src/recipe/presets/*.json; do not edit.\n"
  "#include \"presets_table.h\"\n\n"
  "namespace kinoro::presets::detail {\n\n"
  "const std::array<Entry, kPresetCount> kTable = {\n${_kn_body}};\n\n"
  "static_assert(kPresetCount == ${_kn_count}, \"preset files and table size differ\");\n\n"
  "}  // namespace kinoro::presets::detail\n")
file(COPY_FILE "${_kn_out}.tmp" "${_kn_out}" ONLY_IF_DIFFERENT)
target_sources(kinoro_recipe PRIVATE "${_kn_out}")
target_include_directories(kinoro_recipe PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
