// The program's handler for run-time errors that no routine catches itself.
//
// FEHLERBEHANDLUNG shows what failed and where. Where the error allows a repeat or going on with
// the default result, a Yes/No box offers that on Yes; where it allows neither, an OK box says
// that the program ends. Every way that does not go on (No, OK) closes every table of the thread,
// writes one record to the error log AK_F_LOG in the default directory (the data directory) and
// breaks off to the nearest recovery point, which normally ends the program. Warnings pass
// without a box.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/gui/msgbox.h"

namespace qvrx {

// The handler itself: the answer the error block gives for this error.
ErrorAction FEHLERBEHANDLUNG(const ErrorInfo& error);

// Installs FEHLERBEHANDLUNG as the program's error block (start-up and the case form do this).
void installFehlerBehandlung();

// What the box offers for an error: a repeat (Yes repeats the failed operation), going on with
// the operation's default result, or, where neither can help, only the end of the program.
enum class ErrorOffer { Retry, GoOn, EndOnly };
ErrorOffer errorOffer(const ErrorInfo& error);

// The message shown in the box (lines joined by CRLF). The file is named as the program names it
// (drive letter and folder), the service line only when there is a number.
std::string fehlerText(const ErrorInfo& error);

// The firm's service telephone number shown in the last line of the message: the settings field
// SERVICETEL as the settings loader read it, unless a number was set here (nullopt: back to the
// settings field).
void setServiceTelefon(std::optional<std::string> number);
std::string serviceTelefon();

// The box the handler asks with; tests put a recorder in front of it. Empty: gui::messageBox.
using FehlerBox = std::function<int(const gui::MessageBoxRequest&)>;
FehlerBox setFehlerBox(FehlerBox box);  // returns the previous one

}  // namespace qvrx
