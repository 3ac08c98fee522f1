// arifmometr: the exact four-function calculator.
#include "app/Startup.h"
#include "app/Title.h"

int main(int argc, char **argv)
{
    StartupOptions options;
    options.executablePath = executablePath();
    return runProgram(argc, argv, options);
}
