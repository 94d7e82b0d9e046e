// EndAtOnce.h - the end of unload_until_killed's process, as kill -9 would
// end it: no destructor runs and no file is closed by the program.
#pragma once

void EndAtOnce();
