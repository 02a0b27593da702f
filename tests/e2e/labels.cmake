# Read by ctest after the discovered tests: the dedicated-server runs are end-to-end runs too.
if(marvolen_dedicated_tests)
  set_tests_properties(${marvolen_dedicated_tests} PROPERTIES LABELS "e2e;dedicated")
endif()
