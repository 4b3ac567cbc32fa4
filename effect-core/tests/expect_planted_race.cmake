# Runs the hand-off test of a program whose VHS pass releases its held bands before the
# dropouts are drawn, on four workers under ThreadSanitizer, and passes only when the
# thread checker reports that race: a checker that stays silent, or fails elsewhere,
# fails this test.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env KINORO_HANDOFF_THREADS=4
    "${PROGRAM}" --gtest_filter=StreamHandoffChild.EveryModule
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "ThreadSanitizer: data race" race)
string(FIND "${err}" "draw_dropouts" drawing)
if(rc EQUAL 0 OR race EQUAL -1 OR drawing EQUAL -1)
  message(FATAL_ERROR "ThreadSanitizer did not report the planted race between the "
    "dropouts' drawing and the held bands (exit ${rc}):\n${out}\n${err}")
endif()
message(STATUS "ThreadSanitizer reported the planted race (exit ${rc})")
