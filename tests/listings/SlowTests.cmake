# Included by CTest after the discovered tests of zd_test_listings (their names are in
# zd_test_listings_TESTS): the crash tests run the import as a child over a catalogue of 2000
# products, up to seven times, which on a loaded machine takes longer than the usual limit.
foreach(test IN LISTS zd_test_listings_TESTS)
  if(test MATCHES "^EbayImportCrash\\.")
    set_tests_properties("${test}" PROPERTIES TIMEOUT 1500)
  endif()
endforeach()
