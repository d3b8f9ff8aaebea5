#pragma once

// Whole-window tests that run in both flavours: the macOS flavour finds the
// instrument by its maker's name rather than asking, and finds no shipped
// sets beside the test programs.
#include "workflow_fixture.h"

namespace flavour_fixture {

using workflow_fixture::emulator;
using workflow_fixture::instrument_and_window;

// The port chooser's box, which only the Windows flavour shows.
inline void expect_port_choice(sorvex_test::modal_helper& boxes)
{
#ifndef SORVEX_MACOS
    boxes.expect(sorvex_test::expect().title("SELECT SORVEX"));
#else
    Q_UNUSED(boxes)
#endif
}

// An instrument and a ready window whose library and working directory hold
// the shipped sets in either flavour. Why not, or empty.
inline QString open(instrument_and_window& rig)
{
    QString problem = rig.open();
    if (!problem.isEmpty())
        return problem;
#ifdef SORVEX_MACOS
    rig.window.reset();
    app_fixture::seed_shipped_sets();
    rig.window = workflow_fixture::ready_window();
    if (!rig.window)
        return QStringLiteral("the window's start-up did not finish");
#endif
    workflow_fixture::list_only(*rig.device);
    return QString();
}

// Before a case on the updater page: the instrument listed, unscripted and
// holding `presets`, no dated backup, no outcome shown, the page up.
inline void begin_updater_case(
    instrument_and_window& rig, const std::vector<proto::Preset>& presets)
{
    workflow_fixture::list_only(*rig.device);
    rig.device->clear_scripts();
    rig.device->clear_record();
    rig.device->set_presets(presets);
    QVERIFY(QDir(app_fixture::datesaves_folder()).removeRecursively());
    QVERIFY(QDir().mkpath(app_fixture::datesaves_folder()));
    workflow_fixture::access::active_box(*rig.window).finish(info_box::state::notification);
    workflow_fixture::show_updater_page(*rig.window);
}

// After it: the editor page again, and a window that is idle.
inline void end_updater_case(instrument_and_window& rig)
{
    workflow_fixture::show_editor_page(*rig.window);
    rig.settle();
}

} // namespace flavour_fixture
