// dbcompare.cpp - says whether two SQLite databases hold the same data.
//
//   dbcompare FIRST.db SECOND.db
//
// Exit status: 0 the same, 1 different (the differences are printed), 2
// usage error.
#include "DatabaseComparison.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dbcompare FIRST.db SECOND.db\n");
        return 2;
    }
    std::vector<std::string> differences = DatabaseComparison::Compare(argv[1], argv[2]);
    if (differences.empty()) {
        std::printf("The two databases hold the same schema and the same data.\n");
        return 0;
    }
    std::printf("The two databases differ:\n");
    for (const std::string& difference : differences)
        std::printf("  %s\n", difference.c_str());
    return 1;
}
