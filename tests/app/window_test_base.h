#pragma once

// One base for the test classes that drive the whole window, most of them
// against the instrument emulator: the rig (an emulated instrument and a
// ready window listing its line as the only port), its set-up and clean-up
// around each case, and the port chooser that only one flavour shows. A class
// derived from it states its cases; one that needs more around them declares
// its own init() or cleanup() and calls these first.
//
// Built once for each flavour (sorvex_window_test_base_win and _mac), so
// that the macOS flavour's programs get that flavour's behaviour; a test
// program links its flavour's library.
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
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

private:
    const lifetime life;
    const bool updater_page;
    const std::string instrument_prefix;
};
