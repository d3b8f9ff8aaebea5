#pragma once

// One base for the test classes that drive the whole window, most of them
// against the instrument emulator: the rig (an emulated instrument and a
// ready window listing its line as the only port), its set-up and clean-up
// around each case, and the port chooser that only one flavour shows. A class
// derived from it states its cases; one that needs more around them declares
// its own init() or cleanup() and calls these first.
//
// Built into each test program (list this header among its sources), so that
// the macOS flavour's programs get that flavour's behaviour.
#include "flavour_fixture.h"

class window_test_base : public QObject {
    Q_OBJECT

public:
    enum class lifetime {
        // One instrument and window for the whole class; between cases the
        // window is settled, and replaced when a case left it busy or closed
        // it.
        shared,
        // A new instrument and window for each case, on the folders one
        // first start seeded.
        per_case,
        // Each case starts on empty folders, as a first start.
        first_start,
        // Each case prepares the folders a start finds and then makes the
        // window itself (and an instrument, if it needs one); what it made
        // is closed after it.
        made_by_each_case,
    };

protected:
    // The cases start on the editor page, or on the updater page with no
    // dated backup; the instrument's slots hold small presets named
    // `instrument_prefix` + slot.
    explicit window_test_base(lifetime life = lifetime::shared, bool updater_page = false,
        std::string instrument_prefix = "P")
        : life(life)
        , updater_page(updater_page)
        , instrument_prefix(std::move(instrument_prefix))
    {
    }

    workflow_fixture::instrument_and_window rig;
    std::unique_ptr<workflow_fixture::emulator>& device = rig.device;
    std::unique_ptr<sorvex_gui>& window = rig.window;

    Ui::sorvex& ui() { return workflow_fixture::access::ui(*window); }
    // The updater page's information box: how its workflows ended.
    QString notification() { return ui().active_info_text->text(); }
    std::vector<proto::Preset> instrument_presets() const
    {
        return workflow_fixture::small_presets(instrument_prefix);
    }
    // The port chooser's box, which only the Windows flavour shows.
    static void expect_port_choice(sorvex_test::modal_helper& boxes)
    {
        flavour_fixture::expect_port_choice(boxes);
    }

protected slots:
    void initTestCase()
    {
        qRegisterMetaType<workflow_fixture::line_script>();
        if (life == lifetime::first_start || life == lifetime::made_by_each_case)
            return;
        const QString problem = flavour_fixture::open(rig);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (life == lifetime::per_case)
            rig.close();
    }

    void init()
    {
        switch (life) {
        case lifetime::first_start: {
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
        workflow_fixture::list_only(*device);
        device->clear_scripts();
        device->clear_record();
        device->set_presets(instrument_presets());
        workflow_fixture::access::active_box(*window).finish(info_box::state::notification);
    }

    void cleanup()
    {
        if (life != lifetime::shared)
            rig.close();
        else if (window)
            flavour_fixture::end_updater_case(rig);
    }

    void cleanupTestCase() { rig.close(); }

private:
    const lifetime life;
    const bool updater_page;
    const std::string instrument_prefix;
};
