# kvc_engine_encoding: the engine's side of the encoder and finishing libraries.
add_library(kvc_engine_encoding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EncoderLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FinishingSteps.cpp)
target_include_directories(kvc_engine_encoding PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kvc_engine_encoding PUBLIC kvc_encoder kvc_finishing kvc_engine kvc_profiles kvc_shell
  kvc_platform Qt6::Core)
