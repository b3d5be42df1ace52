# Tests of the engine core (frame queues, capture callbacks, stream probe, output geometry).
foreach(name queues capture probe geometry)
  kvc_add_test(engine_core_${name}_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_core_${name}_test.cpp
    LIBS kvc_engine)
endforeach()
# Ten minutes of synthetic video and audio through the callbacks on three threads.
kvc_add_test(engine_core_stream_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_core_stream_test.cpp
  LIBS kvc_engine
  TIMEOUT 600)
