#include "state/session.h"

#include "platform/os/identity.h"

namespace qvrx {

namespace {

template <class F>
void forEachMember(Session& s, F f) {
    f("cPCName", s.cPCName);
    f("cUserName", s.cUserName);
    f("cPCNr", s.cPCNr);
    f("cBU5", s.cBU5);
    f("cBU6", s.cBU6);
    f("cDFile1", s.cDFile1);
    f("cDFile2", s.cDFile2);
    f("cDFile3", s.cDFile3);
    f("cDFile4", s.cDFile4);
    f("cDFile5", s.cDFile5);
    f("oBest", s.oBest);
    f("oFocSle", s.oFocSle);
    f("nBezZeil", s.nBezZeil);
    f("cPicture", s.cPicture);
    f("cKomma", s.cKomma);
    f("lDirekt", s.lDirekt);
    f("za05x", s.za05x);
    f("cTime", s.cTime);
}

}  // namespace

Session& session() {
    static Session s;
    return s;
}

void initSession() {
    Session& s = session();
    // Bind first: binding replaces a plain public of the same name.
    forEachMember(s, [](const char* name, SlotBase& slot) {
        slot.release();
        slot.declare();
        vars::bindSlot(name, slot, SlotBinding::ReadOnly);
    });
    s.cPCName.set(os::queryRegistry(os::regkey::LocalMachine,
                                    "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                    "ComputerName"));
    s.cUserName.set(os::queryRegistry(os::regkey::CurrentUser, "Volatile Environment", "USERNAME"));
    // cPCNr stays declared without a value (.F.) until a slot is registered.
    s.cBU5.set("46325 Zuzezizavo");
    s.cBU6.set("02861 / 9090-0");
    for (Slot<std::string>* f : {&s.cDFile1, &s.cDFile2, &s.cDFile3, &s.cDFile4, &s.cDFile5}) f->set("");
    s.nBezZeil.set(1);
    s.cPicture.set("@ 99,999.99");
    s.cKomma.set(".");
    s.lDirekt.set(false);
    s.za05x.set(" ");
    s.cTime.set("");
}

void unbindSession() {
    // The values go with the binding: a later session (a test's next case, the program after a
    // restart within one process) starts from initSession()'s values, not from the last user's.
    forEachMember(session(), [](const char* name, SlotBase& slot) {
        vars::unbindSlot(name);
        slot.release();
    });
}

}  // namespace qvrx
