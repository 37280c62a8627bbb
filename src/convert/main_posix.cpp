/*
 * Hands the arguments after the program's name to runCommand, unchanged.
 */
#include "convert/convert.h"

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    return patchsheet::convert::runCommand(std::vector<std::string>(argv + 1, argv + argc));
}
