# Per-frame cost of queueing and pulling a frame with its audio.
add_executable(engine_queue_bench ${CMAKE_CURRENT_LIST_DIR}/engine_queue_bench.cpp)
target_link_libraries(engine_queue_bench PRIVATE kvc_engine benchmark::benchmark)
target_include_directories(engine_queue_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/app/engine)
