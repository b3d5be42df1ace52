# Tests of the engine core (frame queues, capture callbacks, stream probe, output geometry).
foreach(name FrameQueuesTest CaptureRepairTest StreamProbeTest OutputGeometryTest)
  kvc_add_test(${name}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    LIBS kvc_engine)
endforeach()
# Ten minutes of synthetic video and audio through the callbacks on three threads.
kvc_add_test(CaptureStreamTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CaptureStreamTest.cpp
  LIBS kvc_engine
  TIMEOUT 600)
