# Fails when velmora_reference_tests has a case that none of the filters in FILTER (the groups
# of groups.txt, each after a colon) picks: the program lists what is left when all of them
# are taken out.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests "--gtest_filter=-${FILTER}"
  OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} could not list its cases (status ${status}):\n${listed}")
endif()
if(listed MATCHES "\n  ")
  message(FATAL_ERROR "cases in no group of tests/reference/groups.txt:\n${listed}")
endif()
