# cmake -DREADELF=... -DPROGRAM=... -P check_no_qt.cmake
# The command line runs on a station without a desktop: it needs no Qt.
execute_process(COMMAND ${READELF} -W --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)")
  message(FATAL_ERROR "readelf --dynamic ${PROGRAM} failed or shows no library")
endif()
string(REGEX MATCHALL "\\[libQt[^]]*\\]" qt "${dynamic}")
if(qt)
  message(FATAL_ERROR "${PROGRAM} needs ${qt}")
endif()
