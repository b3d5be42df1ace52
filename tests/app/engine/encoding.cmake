kvc_add_test(encoding_library_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoding_library_test.cpp
  LIBS kvc_engine_encoding)
kvc_add_test(encoding_finishing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoding_finishing_test.cpp
  LIBS kvc_engine_encoding kvc_encoder_testkit
  TIMEOUT 300)
kvc_add_test(encoding_profiles_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoding_profiles_test.cpp
  LIBS kvc_engine_encoding kvc_encoder_testkit
  TIMEOUT 1200)
