# The conversion run, the end of a batch, the batch driver and the command line's convert.
if(NOT TARGET kvc_session)
  return()
endif()
kvc_add_test(test_session_end_of_batch SOURCES session_end_of_batch_test.cpp LIBS kvc_session)
kvc_add_test(test_session_range SOURCES session_range_test.cpp LIBS kvc_session)
kvc_add_test(test_session_batch SOURCES session_batch_test.cpp LIBS kvc_session DISCS TIMEOUT 900)
target_include_directories(test_session_batch PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures)
add_dependencies(test_session_batch kvc_profile_catalogue)
