# Included by CTest after the discovered tests of zd_test_llm (their names are in
# zd_test_llm_TESTS): gives every "FixedPort" test the resource lock of port 18080.
foreach(test IN LISTS zd_test_llm_TESTS)
  if(test MATCHES "FixedPort")
    set_tests_properties("${test}" PROPERTIES RESOURCE_LOCK port-18080)
  endif()
endforeach()
