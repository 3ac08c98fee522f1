// arifmometr: the exact four-function calculator.
#include "Startup.h"
#include "Title.h"

int main(int argc, char **argv)
{
    StartupOptions options;
    options.executablePath = executablePath();
    return runProgram(argc, argv, options);
}
