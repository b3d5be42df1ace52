# kvc_engine: frame queues, capture callbacks, stream probe, output geometry, the run in
# progress and the flags the screens share.
add_library(kvc_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ConversionRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedFlags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlayerLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EngineWait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameQueues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CaptureRepair.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputGeometry.cpp)
target_include_directories(kvc_engine PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${CMAKE_SOURCE_DIR}/app
  ${CMAKE_SOURCE_DIR}/libs/encoder)
target_link_libraries(kvc_engine PUBLIC kvc_shell Qt6::Core Threads::Threads)
