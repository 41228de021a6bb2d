#pragma once
// The program's start: options, fonts, the error box for uncaught errors and
// the main window.
namespace kestrelo::app {

int RunKestrelo(int argc, char** argv);

}  // namespace kestrelo::app
