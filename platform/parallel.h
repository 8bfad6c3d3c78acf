#pragma once

// Work split over the processor's cores: a few threads that live as long as the program and wait
// for a job, so that a job costs a wake-up rather than a thread start. For short, independent
// steps over a range (decoding the records of a large log); the caller takes a share itself and
// returns when every share is done.

#include <cstddef>
#include <functional>

namespace talvo {

// Runs fn(begin, end) over parts of [0, count) of at least minPart items each, on the worker
// threads and the calling thread, and returns when all have run. Parts may run in any order and
// at the same time; fn must not throw. A count below two parts runs on the calling thread
// alone, as does a call made while another job runs (from a part, or from a second thread).
void ParallelFor(size_t count, size_t minPart, const std::function<void(size_t, size_t)>& fn);
// The same, with alongside run on the calling thread while the workers start on the parts (the
// caller then takes parts too); alongside must not touch what the parts write.
void ParallelFor(size_t count, size_t minPart, const std::function<void(size_t, size_t)>& fn,
                 const std::function<void()>& alongside);

// Threads a job can run on, the calling thread included (1 on a one-core machine).
int ParallelThreads();

}  // namespace talvo
