// Subcommands of the vantor driver that the host owns.
#pragma once

namespace vantor::host {

// `vantor` with no subcommand: run the pack carried by this executable, or the default demo.
int defaultCommand(int argc, char** argv);
// `vantor run [OPTIONS] PROGRAM [ARGS...]`; args exclude the subcommand.
int runCommand(int argc, char** argv);

}  // namespace vantor::host
