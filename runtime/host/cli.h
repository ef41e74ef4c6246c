// Subcommands of the vantor driver that the host owns.
#pragma once

namespace vantor::host {

// Installed first thing in main: every terminating signal removes the private
// temp directory, whenever it arrives (in the main loop the first one ends
// the program through its normal shutdown).
void installStopSignals();
// When this executable carries a media pack, runs its program (every argument
// goes to CL$[), stores the exit code in `exitCode` and returns true.
bool runOwnPack(int argc, char** argv, int& exitCode);
// `vantor` with no subcommand: run the default demo; `vantor --help`.
int defaultCommand(int argc, char** argv);
// `vantor run [OPTIONS] PROGRAM [ARGS...]`; args exclude the subcommand.
int runCommand(int argc, char** argv);
// `vantor build SOURCE -o GAME [--media FILE...]`; args exclude the subcommand.
int buildCommand(int argc, char** argv);

}  // namespace vantor::host
