#pragma once

// Starts the HTTP interface beside a run when the command line (--api) or the settings file
// ([Api] Listen=) asks for it.

#include "app/headless.h"
#include "app/run_extra.h"

namespace qvs {

// What the run starts beside its front end; it does nothing when no address is asked for.
TRunExtra ApiRunExtra(const TCommandLine& commandLine);

}  // namespace qvs
