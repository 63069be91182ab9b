# Writes OUTPUT, a C++ source that holds the bytes of the drag-table files DATA_DIR/KvF.DAT for
# each F of FUNCTIONS (comma-separated, in the order of kv::DragFunction) as string literals, and
# kv::detail::STANDARD_DRAG_FILES, a view of each in that order.
#
#   cmake -DDATA_DIR=data -DFUNCTIONS=G1,G2 -DOUTPUT=standard_drag_files.cpp -P embed_drag_tables.cmake
#
# Only bytes are copied: the engine reads them with the same reader as a file, so nothing here
# can change a value.

foreach(variable DATA_DIR FUNCTIONS OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_drag_tables.cmake: ${variable} is not set")
  endif()
endforeach()
string(REPLACE "," ";" functions "${FUNCTIONS}")

set(arrays "")
set(views "")
string(REPEAT "." 48 line_of_hex)  # 24 bytes a line
foreach(function IN LISTS functions)
  set(file "${DATA_DIR}/Kv${function}.DAT")
  file(READ "${file}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "embed_drag_tables.cmake: ${file} is empty or missing")
  endif()
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "(${line_of_hex})" "\\1;" lines "${hex}")
  set(literal "")
  foreach(line IN LISTS lines)
    if(NOT line STREQUAL "")
      # Every byte as a hex escape: the next one starts with a backslash, so none runs on.
      string(REGEX REPLACE "(..)" "\\\\x\\1" line "${line}")
      string(APPEND literal "\n    \"${line}\"")
    endif()
  endforeach()
  string(APPEND arrays "// Kv${function}.DAT, ${size} bytes.\nconstexpr char Kv${function}[] =${literal};\n\n")
  string(APPEND views "    std::string_view(Kv${function}, sizeof Kv${function} - 1),\n")
endforeach()

file(WRITE "${OUTPUT}" "// Generated at build time by embed_drag_tables.cmake from the standard drag-table files.

#include \"ballistics/standard_drag_files.hpp\"

namespace kv::detail {

namespace {

${arrays}}  // namespace

const std::array<std::string_view, STANDARD_DRAG_FUNCTIONS.size()> STANDARD_DRAG_FILES = {
${views}};

}  // namespace kv::detail
")
