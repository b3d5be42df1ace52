# The conversion run, the end of a batch and the batch driver.
if(NOT TARGET kvc_session)
  return()
endif()
kvc_add_test(EndOfBatchTest SOURCES EndOfBatchTest.cpp LIBS kvc_session)
kvc_add_test(RunRangeTest SOURCES RunRangeTest.cpp LIBS kvc_session)
kvc_add_test(BatchDriverTest SOURCES BatchDriverTest.cpp LIBS kvc_session DISCS TIMEOUT 900)
target_include_directories(BatchDriverTest PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures)
add_dependencies(BatchDriverTest kvc_profile_catalogue)
