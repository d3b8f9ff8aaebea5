#pragma once

// Whole-window tests that run in both flavours: the macOS flavour finds the
// instrument by its maker's name rather than asking, and finds no shipped
// sets beside the test programs.
#include "workflow_fixture.h"

#include <QDateTime>
#include <QDir>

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

// The minute the tests' dated backups are made in, unless a case says
// otherwise, and the name of its folder.
inline const QDateTime a_minute(QDate(2024, 5, 1), QTime(10, 0, 5));
inline const QString a_minute_name = QStringLiteral("24_05_01_10_00");

// A dated backup's folder.
inline QString dated(const QString& name)
{
    return app_fixture::datesaves_folder() + QLatin1Char('/') + name;
}

// Every entry of the dated backups' folder, hidden ones included.
inline QStringList datesaves_entries()
{
    return QDir(app_fixture::datesaves_folder())
        .entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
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

// After a case on either page: the editor page again, and a window that is
// idle.
inline void end_updater_case(instrument_and_window& rig)
{
    workflow_fixture::show_editor_page(*rig.window);
    rig.settle();
}

} // namespace flavour_fixture
