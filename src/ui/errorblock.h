// The program's handler for run-time errors that no routine catches itself.
//
// FEHLERBEHANDLUNG shows what failed and where in a Yes/No box. Yes goes on (the failed
// operation is repeated when the error allows it, otherwise it continues with its default
// result); No closes every table of the thread, writes one record to the error log AK_F_LOG in
// the default directory (the data directory) and breaks off to the nearest recovery point, which
// normally ends the program. Warnings pass without a box.
#pragma once

#include <functional>
#include <string>

#include "platform/core/error.h"
#include "platform/gui/msgbox.h"

namespace qvrx {

// The handler itself: the answer the error block gives for this error.
ErrorAction FEHLERBEHANDLUNG(const ErrorInfo& error);

// Installs FEHLERBEHANDLUNG as the program's error block (start-up and the case form do this).
void installFehlerBehandlung();

// The message shown in the box (lines joined by CRLF).
std::string fehlerText(const ErrorInfo& error);

// The firm's service telephone number shown in the last line of the message; a value of the
// installation (empty until the start-up sets it).
void setServiceTelefon(std::string number);
std::string serviceTelefon();

// The box the handler asks with; tests put a recorder in front of it. Empty: gui::messageBox.
using FehlerBox = std::function<int(const gui::MessageBoxRequest&)>;
FehlerBox setFehlerBox(FehlerBox box);  // returns the previous one

}  // namespace qvrx
