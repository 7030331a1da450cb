// velmor-front-panel-bench: the program with the benchmark hooks (BenchHooks.h), for scripts/bench
// and the tests that drive the program as a process. Built beside the program, never installed.
#include "main/BenchHooks.h"
#include "main/Program.h"

int main(int argc, char* argv[])
{
    return program::run(argc, argv, "velmor-front-panel-bench",
                        [](QApplication& app) { return std::make_unique<BenchHooks>(app); });
}
