// The one base's set-up and clean-up, compiled once for each flavour.
#include "window_test_base.h"

void window_test_base::initTestCase()
{
    qRegisterMetaType<workflow_fixture::line_script>();
    // First-start and made-by-each-case classes open nothing here: the first opens a fresh rig in
    // init(), the second leaves it to each case.
    if (life == lifetime::first_start || life == lifetime::made_by_each_case)
        return;
    const QString problem = flavour_fixture::open(rig);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Per-case classes keep only the folders this first start seeded; each case makes its own
    // instrument and window on them.
    if (life == lifetime::per_case)
        rig.close();
}

void window_test_base::init()
{
    switch (life) {
    case lifetime::first_start: {
        // open() resets the user folders, so each case starts as a first start.
        const QString problem = rig.open();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        break;
    }
    case lifetime::per_case:
        device = std::make_unique<workflow_fixture::emulator>();
        QVERIFY2(device->ok(), qPrintable(device->error_string()));
        window = workflow_fixture::ready_window();
        QVERIFY(window);
        break;
    case lifetime::shared:
        // A shared window is made here only when no earlier case left one.
        if (!window) {
            window = workflow_fixture::ready_window();
            QVERIFY(window);
        }
        break;
    case lifetime::made_by_each_case:
        return;
    }
    if (updater_page) {
        flavour_fixture::begin_updater_case(rig, instrument_presets());
        return;
    }
    // Each case starts with the line listed again, no scripts or recorded messages, the class's
    // presets on the instrument and the active box finished.
    workflow_fixture::list_only(*device);
    device->clear_scripts();
    device->clear_record();
    device->set_presets(instrument_presets());
    workflow_fixture::access::active_box(*window).finish(info_box::state::notification);
}

void window_test_base::cleanup()
{
    // Shared classes keep instrument and window across cases, and cleanupTestCase() closes them.
    if (life != lifetime::shared)
        rig.close();
    else if (window)
        flavour_fixture::end_updater_case(rig);
}

void window_test_base::cleanupTestCase()
{
    rig.close();
}
