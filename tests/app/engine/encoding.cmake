kvc_add_test(EncoderLibraryTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncoderLibraryTest.cpp
  LIBS kvc_engine_encoding)
kvc_add_test(FinishingStepsTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FinishingStepsTest.cpp
  LIBS kvc_engine_encoding kvc_encoder_testkit
  TIMEOUT 300)
kvc_add_test(EncodingProfilesTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EncodingProfilesTest.cpp
  LIBS kvc_engine_encoding kvc_encoder_testkit
  TIMEOUT 1200)
