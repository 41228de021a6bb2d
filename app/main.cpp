/*
 * Hands the command line to RunKestrelo and returns its exit code.
 */
#include "app/Application.h"

int main(int argc, char** argv) { return kestrelo::app::RunKestrelo(argc, argv); }
