// dbcompare.cpp - says whether two SQLite databases hold the same data.
//
//   dbcompare FIRST.db SECOND.db
//
// Exit status: 0 the same, 1 different (the differences are printed), 2
// usage error, or a file that is missing, is not a database or cannot be
// read (the reason is printed on standard error). Neither file is changed,
// and a missing one is not created.
#include "CommandLine.h"
#include "DatabaseComparison.h"

#include <cstdio>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = DatabaseComparison::CommandLineArguments(argc, argv);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: dbcompare FIRST.db SECOND.db\n");
        return 2;
    }
    DatabaseComparison::Outcome outcome = DatabaseComparison::CompareDatabases(arguments[0], arguments[1]);
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "dbcompare: %s\n", outcome.error.c_str());
        return 2;
    }
    if (outcome.differences.empty()) {
        std::printf("The two databases hold the same schema and the same data.\n");
        return 0;
    }
    std::printf("The two databases differ:\n");
    for (const std::string& difference : outcome.differences)
        std::printf("  %s\n", difference.c_str());
    return 1;
}
