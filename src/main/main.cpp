// Program entry: the start-up is program::run's (Program.h), shared with the benchmark build.
#include "main/Program.h"

int main(int argc, char* argv[])
{
    return program::run(argc, argv, "velmor-front-panel");
}
