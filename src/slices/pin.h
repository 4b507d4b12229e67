#pragma once

namespace fx {

// Keeps the module that holds this code loaded until the process ends, so that a worker thread
// left running after the host unloads the plug-in still has its code. Safe to call repeatedly.
void pinModule();

}  // namespace fx
