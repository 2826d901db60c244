// The start-up variables of one run: who the workstation is, its slot in the workstation table,
// the head office's address texts, the extra statement documents and the few values the main
// procedure declares once.
//
// They live here rather than as plain memory variables because several text-mode programs end
// by releasing every memory variable, while the main loop goes on and later readers (the
// standard table set, change tracking, the number-to-text helpers) still need them. Each member
// is bound into the variable store under its name, read-only for expression text, and survives
// "release all" with its value. C++ code sets them through the slots.
#pragma once

#include <string>

#include "platform/core/value.h"
#include "platform/expr/vars.h"

namespace qvrx {

struct Session {
    Slot<std::string> cPCName;    // computer name, "" when unknown
    Slot<std::string> cUserName;  // user name, "" when unknown
    Slot<Value> cPCNr;            // .F. until the standard table set gives a slot "1".."6"
    Slot<std::string> cBU5;       // head office: postal code, blank, town
    Slot<std::string> cBU6;       // head office: telephone number
    Slot<std::string> cDFile1, cDFile2, cDFile3, cDFile4, cDFile5;
    Slot<Value> oBest;            // the case form's window while it is open
    Slot<Value> oFocSle;          // entry field that last had the focus
    Slot<double> nBezZeil;        // description lines of an article row
    Slot<std::string> cPicture;   // amount picture of the number-to-text helpers
    Slot<std::string> cKomma;     // decimal sign of the number-to-text helpers
    Slot<bool> lDirekt;           // open the case form directly after start-up
    Slot<std::string> za05x;      // caption of a test workstation
    Slot<std::string> cTime;      // time of day at the check-run offer
};

// The one session of the run.
Session& session();

// Declares the start-up variables with their start values (computer and user name from the
// system, cPCNr without a value, the head office's texts, cDFile1..5 "", nBezZeil 1,
// cPicture "@ 99,999.99", cKomma ".", lDirekt .F., za05x " ", cTime "") and binds every member
// read-only into the variable store. Calling it again resets the values.
void initSession();

// Unbinds the members from the store (tests, program end).
void unbindSession();

}  // namespace qvrx
