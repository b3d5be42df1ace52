# kvc_session: the conversion job and run (RunConversion, the starters and the stop), the
# services around it (free space, screen-saver block, end of batch) and the batch driver. It
# drives the player core and the encoder side, so it is built once both are part of the tree.
if(EXISTS ${CMAKE_SOURCE_DIR}/app/player/CMakeLists.txt AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/encoding.cmake)
  add_library(kvc_session STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ConversionJob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RipSession.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EndOfBatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BatchDriver.cpp)
  target_include_directories(kvc_session PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  # kvc_player is declared after this folder; the name is resolved when the build is generated.
  target_link_libraries(kvc_session PUBLIC kvc_engine kvc_engine_encoding kvc_player kvc_disc kvc_profiles
    kvc_shell Qt6::Core Qt6::Gui Qt6::Widgets Qt6::DBus)
else()
  message(STATUS "app/engine: kvc_session waits for app/player and the encoder side")
endif()
