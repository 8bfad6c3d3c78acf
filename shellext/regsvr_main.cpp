/*
 * Passes the command line without the program's name to Run and returns its code.
 */
#include <iostream>

#include "shellext/regsvr.h"

int main(int argc, char** argv) {
    return talvo::regsvr::Run({argv + 1, argv + argc}, std::cout, std::cerr);
}
