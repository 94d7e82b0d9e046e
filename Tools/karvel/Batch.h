// Batch.h - `karvel batch`: every data file of a manifest unloaded by a
// `karvel unload` of its own, several side by side, with a journal that a
// rerun resumes from; and `karvel batch-report`, the summary of journals.
#pragma once

#include "CommandLine.h"

#include <filesystem>
#include <functional>

namespace KarvelHost {

// Where the batch may be watched from a test: called each time a record
// has reached the journal's disk, before the next step.
struct BatchHooks {
    std::function<void()> afterRecord;
};

// Runs the batch that `request` asks for, each unload by `program` (this
// program's own file), and tells its summary. Answers the exit status.
int RunBatch(const Request& request, const std::filesystem::path& program, const BatchHooks& hooks = {});

// Tells the summary of the journals that `request` names. Answers the exit
// status.
int RunBatchReport(const Request& request);

// The default journal: beside the manifest, MANIFEST.journal, or
// MANIFEST.shard-K-of-N.journal for a shard of more than one.
std::string DefaultJournal(const Request& request);

} // namespace KarvelHost
