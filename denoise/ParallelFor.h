#pragma once

#include <functional>

// Runs body(begin, end) over consecutive blocks of [0, count) on the denoising worker threads and
// returns when every block is done. The bodies must write only to their own index slots; results then
// do not depend on the number of threads. Small ranges run on the calling thread, and so does a block
// whose thread cannot be started. An exception thrown by a block is rethrown on the calling thread.
// minimumPerThread is the smallest number of items worth a thread of its own.
void ParallelFor(int count, const std::function<void(int begin, int end)> &body, int minimumPerThread = 512);

// Number of threads the denoising loops use; 0 (the default) means one per hardware core.
void SetDenoiseThreadCount(int threads);
int DenoiseThreadCount();
