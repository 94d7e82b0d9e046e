// BatchUntilKilled.cpp - a batch that ends its process at once, as kill -9
// would, once a chosen number of records has reached its journal; its
// unloads are those of the karvel program named.
//
//   batch_until_killed RECORDS KARVEL [BATCH OPTION...] MANIFEST
//
// Exits with 137 when it was ended, else with the batch's own status.
#include "Batch.h"
#include "CommandLine.h"
#include "Interrupt.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: batch_until_killed RECORDS KARVEL [BATCH OPTION...] MANIFEST\n");
        return 2;
    }
    const long records = std::strtol(argv[1], nullptr, 10);
    std::vector<std::string> words = {"batch"};
    words.insert(words.end(), argv + 3, argv + argc);
    KarvelHost::ParsedCommandLine parsed = KarvelHost::ParseCommandLine(words);
    if (!parsed.problem.empty()) {
        std::fprintf(stderr, "batch_until_killed: %s\n", parsed.problem.c_str());
        return 2;
    }
    long written = 0;
    KarvelHost::BatchHooks hooks;
    hooks.afterRecord = [&] {
        if (++written == records) {
            std::fflush(stdout);
            KarvelHost::EndProcess(137);
        }
    };
    return KarvelHost::RunBatch(parsed.request, argv[2], hooks);
}
