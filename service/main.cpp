// SPDX-License-Identifier: MIT
#include "EventLog.h"
#include "ServiceHost.h"
#include "ServiceParams.h"
#include "ShellOps.h"
#include "Wrapper.h"

#include <cstdlib>
#include <iostream>

// Builds the host, event log and reporter that the form keeps by reference, lets Form_Load handle
// the joined arguments first, and enters RunService only on kContinueAsService; any other answer
// becomes the exit status at once.
int main(int argc, char **argv)
{
    using namespace tarvkeep;
    const std::string self = ProgramPath();
    ServiceHost host(HostConfigFromEnvironment(self));
    const char *eventFile = std::getenv("TARVKEEP_EVENT_LOG");
    EventLog log(eventFile ? eventFile : "");
    Reporter reporter(std::cout, std::cerr);
    frmWrapper form(host, log, reporter, ProgramFolder(), self.empty() ? argv[0] : self);
    const int status = form.Form_Load(JoinArguments(argc, argv));
    if (status != kContinueAsService)
        return status;
    return form.RunService();
}
