#pragma once
// The whole tool behind the platform's entry point: argv in UTF-8, argv[0] the program.

namespace splx {

int toolMain(int argc, char** argv);

}  // namespace splx
