/*
 * Sets up the VM tool tests: each test function gets a new manager fixture and an initialised
 * tool, plus a listing helper.
 */
#include "managervboxtooltestbase.h"

void ManagerVBoxToolTestBase::init()
{
    m_fixture = std::make_unique<ManagerFixture>();
    QCOMPARE(VBoxTool::instance().init(), 1);
}

void ManagerVBoxToolTestBase::cleanup()
{
    m_fixture.reset();
}

void ManagerVBoxToolTestBase::refresh(VmRecordMap *records)
{
    // Fallback map, used when the caller passes no map.
    VmRecordMap local;
    QCOMPARE(VBoxTool::instance().refreshVms(records ? records : &local), 1);
}
