# Read by ctest after the tests are listed. Tests that start the main program
# take turns: its single-instance mutex is machine-wide, so two of them
# running at once would take each other for a running instance.
set(quillary_starting_tests ${test_e2e_quillary_TESTS} ${test_e2e_browser_TESTS}
    ${test_e2e_docops_TESTS} ${test_e2e_handover_TESTS})
if(quillary_starting_tests)
  set_tests_properties(${quillary_starting_tests} PROPERTIES RESOURCE_LOCK quillary_instance)
endif()
