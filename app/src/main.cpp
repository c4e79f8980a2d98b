/*
 * Program entry: passes the arguments to run and returns its status.
 */
#include "quillet/run.hpp"

int main(int argc, char** argv) { return quillet::run(argc, argv); }
