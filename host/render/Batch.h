// Rendering a batch of checked jobs, several at once: each file in its own plug-in instances
// (the loaded module is shared), the results handed over in the jobs' order.
#pragma once

#include "Session.h"

#include <functional>
#include <vector>

namespace tovrane_render {

// The number of files rendered at once by default: one per processor core, at most `jobs`.
int defaultParallelJobs(size_t jobs);

// Renders the jobs, `parallel` at a time, and calls `done` on this thread with each job's
// index and result in the jobs' order, as soon as that job and all before it are complete.
// With `parallel` > 1 and a progress bar asked for, the files share one progress line, which
// `done` may print under. After a job fails no further job starts; those under way finish and
// are handed over, then the first failure in the jobs' order is thrown. With `parallel` 1 the
// jobs run one after another on this thread and the first failure ends the batch at once.
void renderBatch(const Session& session, std::vector<Job>& jobs, const SessionSettings& settings,
                 int parallel, const std::function<void(size_t, JobResult&)>& done);

} // namespace tovrane_render
