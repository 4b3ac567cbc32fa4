# Runs the C interface test's digest mode on a one-worker and an eight-worker pool and
# requires both to print the same digest of the same renders. In a cross build EMULATOR
# runs the program.
foreach(n 1 8)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" --digest ${n}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out_${n} ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "digest run with ${n} workers failed (${rc}): ${err}")
  endif()
endforeach()
if(NOT out_1 STREQUAL out_8)
  message(FATAL_ERROR "renders differ between 1 and 8 workers:\n${out_1}\n${out_8}")
endif()
message(STATUS "same renders with 1 and 8 workers: ${out_1}")
