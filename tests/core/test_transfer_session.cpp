// Which instrument message is the answer a transfer awaits, without a window
// or a port: the window tells the session what it sent and when, and asks it
// about every message. Each row plays a history and then one message.
#include "test_main.h"

#include "sorvex_gui/connect/transfer_session.h"

#include <functional>
#include <optional>

namespace {

using session = transfer_session;
using transfer = session::transfer;
using page = session::page;
using message = session::message;
using verdict = session::verdict;
using wait = session::wait;

// What happened before the message, and the message itself: heard(...)
// gives the session's verdict on it.
struct history {
    // Runs the row's earlier events against the session; verdicts() and what_runs() call it once
    // on a fresh session before delivering the message or asking the queries.
    std::function<void(session&)> play;
};
// The one message a row delivers: deliver hands it to the session and returns the verdict that
// verdicts() compares with the expected column. Its own named type beside history, so each can be
// a QTest column.
struct heard_message {
    std::function<verdict(session&)> deliver;
};

// Steps of a history, run in order.
history steps(std::initializer_list<std::function<void(session&)>> all)
{
    // The initializer_list's backing array lives only until the caller's full expression ends, so
    // the steps are copied into a vector that the returned lambda owns; keeping `all` instead
    // would leave the history pointing at a dead array.
    std::vector<std::function<void(session&)>> list(all);
    // Runs the steps in the order given, which the rows depend on: for example, cancel before the
    // next backup makes an answer owed. An empty list, as in the "nothing" row, plays nothing.
    return {[list](session& s) {
        for (const auto& step : list)
            step(s);
    }};
}

// A backup of `kind` starting on a line opened for it, asking for `slot`
// when reads() was `read`.
std::function<void(session&)> backup(transfer kind, std::uint16_t slot, std::uint64_t read)
{
    // Captures by value so the step can run after backup() has returned and can be reused in
    // several rows.
    return [=](session& s) {
        // begin, then line_opened, then the request, which is the order the window calls them in;
        // other_port differs only by a line_replaced between begin and line_opened.
        s.begin(kind);
        s.line_opened();
        // `read` is the reads() count when the request went out. An export begun at that same
        // count is judged not_ours, and one begun at the next count is the answer: request at 10,
        // export at 10 gives not_ours, export at 11 gives answer.
        s.asked_export(slot, read);
    };
}

// A further request on the backup already running, with no begin or line_opened. It pairs with
// answered(): answered(editor, 3, 11) then ask(4, 11) moves the backup on to slot 4.
std::function<void(session&)> ask(std::uint16_t slot, std::uint64_t read)
{
    return [=](session& s) { s.asked_export(slot, read); };
}

// A send (or restore) with its first preset out when reads() was `read`.
std::function<void(session&)> sending(transfer kind, std::uint64_t read)
{
    // After this step the rows expect waits_for() to be preset_import, and an import answer begun
    // after `read` is the answer.
    return [=](session& s) {
        s.begin(kind);
        s.line_opened();
        s.sent_preset(read);
    };
}

// The export of `slot` (none: its bytes are no preset) begun in read `read`
// and heard to its end.
heard_message export_of(page on, std::optional<std::uint32_t> slot, std::uint64_t read)
{
    // The verdict comes from export_ends, not export_begins: export_begins only records the page
    // and the read count the export started in, which export_ends then checks together with the
    // slot.
    return {[=](session& s) {
        s.export_begins(on, read);
        return s.export_ends(on, slot);
    }};
}

// Any whole message other than an export, judged by heard() from its page and the read count it
// began in.
heard_message plain(page on, message what, std::uint64_t read)
{
    return {[=](session& s) { return s.heard(on, what, read); }};
}

// A message that does not arrive whole. Rows expect a cut export or import answer to be stray,
// which keeps the wait, while a cut refusal still answers the request.
heard_message cut(page on, message what, std::uint64_t read)
{
    return {[=](session& s) {
        // Only an export gets an export_begins, just as export_of gives it one, so cut_short meets
        // an export the session saw begin on that page.
        if (what == message::preset_export)
            s.export_begins(on, read);
        return s.cut_short(on, what, read);
    }};
}

// The instrument's answer to the request for `slot`, heard before `then`.
std::function<void(session&)> answered(page on, std::uint16_t slot, std::uint64_t read)
{
    // Used as a history step, so the verdict of export_ends is dropped; the step only moves the
    // session on past the answer to `slot`.
    return [=](session& s) {
        s.export_begins(on, read);
        s.export_ends(on, slot);
    };
}

// A backup of `kind` starting on another port than the line left open, asking
// for `slot` when reads() was `read`: the window closes the old line first.
std::function<void(session&)> other_port(transfer kind, std::uint16_t slot, std::uint64_t read)
{
    // Rows show that the line_replaced call here erases what the old line was owed. After a
    // cancel, the cancelled slot turns stray instead of owed, and after a rejection a late
    // acknowledgement becomes not_ours.
    return [=](session& s) {
        s.begin(kind);
        s.line_replaced();
        s.line_opened();
        s.asked_export(slot, read);
    };
}

// UPDATE pressed, its connection request out when reads() was `read`, and
// the decision taken after a second with no acknowledgement.
std::function<void(session&)> rejected_update(std::uint64_t read)
{
    // After this, running() is none, so a late acknowledgement on the same line is answered, or
    // owed if a backup has begun there since.
    return [=](session& s) {
        s.begin(transfer::firmware_update);
        s.line_opened();
        s.asked_connection(read);
        // The test takes the decision directly, with no timer; connection_rejected stands for the
        // second passing without an acknowledgement.
        s.connection_rejected();
    };
}

} // namespace

// These types go into QTest::addColumn and QFETCH, which need them declared as metatypes.
Q_DECLARE_METATYPE(history)
Q_DECLARE_METATYPE(heard_message)
Q_DECLARE_METATYPE(transfer_session::verdict)
Q_DECLARE_METATYPE(transfer_session::transfer)
Q_DECLARE_METATYPE(transfer_session::wait)

class test_transfer_session : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a history, the message that follows it, the verdict expected, and what
    // running() and waits_for() report afterwards. An answer leaves nothing awaited, while stray
    // and not_ours messages keep the wait.
    void verdicts_data()
    {
        QTest::addColumn<history>("before");
        QTest::addColumn<heard_message>("then");
        QTest::addColumn<verdict>("expected");
        QTest::addColumn<transfer>("running_after");
        QTest::addColumn<wait>("waiting_after");

        const auto editor = page::editor;
        const auto updater = page::updater;
        const auto editor_backup = transfer::editor_backup;
        const auto dated_backup = transfer::dated_backup;
        const auto firmware = transfer::firmware_update;
        const auto none = transfer::none;
        // cancel keeps the line open, whereas unplug (line_closed) closes it; the rows below show
        // that only a cancel leaves answers owed to the next workflow.
        const auto cancel = [](session& s) { s.cancel(); };
        const auto unplug = [](session& s) { s.line_closed(); };

        // The answers awaited.
        for (const auto& [kind, on] :
            {std::pair{editor_backup, editor}, std::pair{dated_backup, updater}})
            QTest::addRow("the slot asked for, %s page", on == editor ? "editor" : "updater")
                << steps({backup(kind, 3, 10)}) << export_of(on, 3, 11) << verdict::answer << kind
                << wait::nothing;
        // Preset sent when reads() was 10, answer begun in read 11: the answer, with the send
        // still running and nothing awaited until the next preset goes out.
        QTest::newRow("an import answer")
            << steps({sending(transfer::send, 10)}) << plain(editor, message::import_answer, 11)
            << verdict::answer << transfer::send << wait::nothing;
        // A refusal ends the wait for the slot just as an export of it does.
        QTest::newRow("a refusal")
            << steps({backup(editor_backup, 3, 10)}) << plain(editor, message::export_refused, 11)
            << verdict::answer << editor_backup << wait::nothing;

        // Late: what had been read when the request went out answers nothing.
        QTest::newRow("late: an export that began before the request")
            << steps({backup(editor_backup, 3, 10)}) << export_of(editor, 3, 10)
            << verdict::not_ours << editor_backup << wait::preset_export;
        // The acknowledgement begins in the same read, 10, as the request went out, so it is
        // judged not_ours, the same rule as for the late export above.
        QTest::newRow("late: an acknowledgement that began before the request")
            << steps({[](session& s) {
                   s.begin(transfer::firmware_update);
                   s.line_opened();
                   s.asked_connection(10);
               }})
            << plain(editor, message::connection_ack, 10) << verdict::not_ours << firmware
            << wait::connection_ack;
        // Slot 7 was asked for on a line closed since, so its export is stray even though it
        // arrives after the new request at 20; compare the cancelled rows, where the line stays
        // open and the slot is owed.
        QTest::newRow("late: a slot asked on a line closed since")
            << steps({backup(editor_backup, 7, 10), unplug, backup(editor_backup, 0, 20)})
            << export_of(editor, 7, 21) << verdict::stray << editor_backup << wait::preset_export;

        // Repeated.
        QTest::newRow("repeated: the slot before, once the next is asked")
            << steps({backup(editor_backup, 3, 10), answered(editor, 3, 11), ask(4, 11)})
            << export_of(editor, 3, 12) << verdict::stray << editor_backup << wait::preset_export;
        // The second preset went out in read 11, the read that already held the first answer; a
        // second import answer in that read is expected stray, and the send still waits for its
        // import answer.
        QTest::newRow("repeated: an import answer in the read of the first")
            << steps({sending(transfer::send, 10),
                   [](session& s) { s.heard(page::editor, message::import_answer, 11); },
                   [](session& s) { s.sent_preset(11); }})
            << plain(editor, message::import_answer, 11) << verdict::stray << transfer::send
            << wait::preset_import;
        // Once every preset is out, waits_for() is quiet_line, and any further import answer is
        // stray.
        QTest::newRow("repeated: an import answer after the last")
            << steps({sending(transfer::restore, 10),
                   [](session& s) { s.heard(page::updater, message::import_answer, 11); },
                   [](session& s) { s.sent_all_presets(); }})
            << plain(updater, message::import_answer, 12) << verdict::stray << transfer::restore
            << wait::quiet_line;

        // Cut short, and broken.
        QTest::newRow("cut short: an export")
            << steps({backup(dated_backup, 3, 10)}) << cut(updater, message::preset_export, 11)
            << verdict::stray << dated_backup << wait::preset_export;
        QTest::newRow("cut short: an import answer")
            << steps({sending(transfer::send, 10)}) << cut(editor, message::import_answer, 11)
            << verdict::stray << transfer::send << wait::preset_import;
        QTest::newRow("cut short: a refusal, still a refusal")
            << steps({backup(editor_backup, 0, 10)}) << cut(editor, message::export_refused, 11)
            << verdict::answer << editor_backup << wait::nothing;
        // A nullopt slot is an export whose bytes are no preset: stray, and the slot is still
        // awaited.
        QTest::newRow("an export that is no preset")
            << steps({backup(editor_backup, 3, 10)}) << export_of(editor, std::nullopt, 11)
            << verdict::stray << editor_backup << wait::preset_export;
        QTest::newRow("an export of another slot")
            << steps({backup(dated_backup, 3, 10)}) << export_of(updater, 4, 11) << verdict::stray
            << dated_backup << wait::preset_export;

        // The other page's answers, and answers of another kind.
        QTest::newRow("the other page: the dated backup's export on the editor page")
            << steps({backup(dated_backup, 0, 10)}) << export_of(editor, 0, 11) << verdict::not_ours
            << dated_backup << wait::preset_export;
        // These rows set the pages: the send answers on the editor page, and the restore and the
        // dated backup on the updater page. The same message on the other page is not_ours and
        // leaves the wait as it was.
        QTest::newRow("the other page: the send's import answer on the updater page")
            << steps({sending(transfer::send, 10)}) << plain(updater, message::import_answer, 11)
            << verdict::not_ours << transfer::send << wait::preset_import;
        QTest::newRow("the other page: the restore's import answer on the editor page")
            << steps({sending(transfer::restore, 10)}) << plain(editor, message::import_answer, 11)
            << verdict::not_ours << transfer::restore << wait::preset_import;
        QTest::newRow("another kind: an import answer during a backup")
            << steps({backup(editor_backup, 0, 10)}) << plain(editor, message::import_answer, 11)
            << verdict::not_ours << editor_backup << wait::preset_export;
        QTest::newRow("another kind: an export during a send")
            << steps({sending(transfer::send, 10)}) << export_of(editor, 0, 11) << verdict::not_ours
            << transfer::send << wait::preset_import;
        QTest::newRow("another kind: an acknowledgement during a send")
            << steps({sending(transfer::send, 10)}) << plain(editor, message::connection_ack, 11)
            << verdict::not_ours << transfer::send << wait::preset_import;
        QTest::newRow("another kind: a report during a backup")
            << steps({backup(dated_backup, 0, 10)}) << plain(updater, message::update_report, 11)
            << verdict::not_ours << dated_backup << wait::preset_export;
        // begin alone, with no line_opened and no preset sent: waits_for() is nothing, so even an
        // import answer is not_ours.
        QTest::newRow("nothing asked yet: an import answer while a send prepares")
            << steps({[](session& s) { s.begin(transfer::send); }})
            << plain(editor, message::import_answer, 11) << verdict::not_ours << transfer::send
            << wait::nothing;

        // After CANCEL: the answer asked for still ends the backup.
        QTest::newRow("after CANCEL: the answer asked for")
            << steps({backup(editor_backup, 5, 10), cancel}) << export_of(editor, 5, 11)
            << verdict::cancelled << none << wait::nothing;
        // A refusal after CANCEL is an answer, yet running() stays editor_backup, whereas the
        // export of slot 5 returns cancelled and leaves running() none.
        QTest::newRow("after CANCEL: the request refused")
            << steps({backup(editor_backup, 5, 10), cancel})
            << plain(editor, message::export_refused, 11) << verdict::answer << editor_backup
            << wait::nothing;
        // CANCEL gives the page toggler back: the answer ends the backup on
        // whichever page hears it.
        QTest::newRow("after CANCEL: its answer on the updater page")
            << steps({backup(editor_backup, 5, 10), cancel}) << export_of(updater, 5, 11)
            << verdict::cancelled << none << wait::nothing;
        QTest::newRow("after CANCEL: the request refused on the updater page")
            << steps({backup(editor_backup, 5, 10), cancel})
            << plain(updater, message::export_refused, 11) << verdict::answer << editor_backup
            << wait::nothing;
        // A cut-short export after CANCEL does not end the cancelled backup: stray, with
        // preset_export still awaited.
        QTest::newRow("after CANCEL: its answer cut short on the updater page")
            << steps({backup(editor_backup, 5, 10), cancel})
            << cut(updater, message::preset_export, 11) << verdict::stray << editor_backup
            << wait::preset_export;
        // After CANCEL, the page the export ends on does not decide: begun on the editor page and
        // ended on the updater page, it still returns cancelled.
        QTest::newRow("after CANCEL: an answer begun on the editor page, ended on the updater's")
            << steps({backup(editor_backup, 5, 10),
                   [](session& s) { s.export_begins(page::editor, 11); }, cancel})
            << heard_message{[](session& s) { return s.export_ends(page::updater, 5); }}
            << verdict::cancelled << none << wait::nothing;
        // The read-count rule still holds after CANCEL: begun in read 10, the request's own read,
        // it is not_ours.
        QTest::newRow("after CANCEL: an export that began before the request, updater page")
            << steps({backup(editor_backup, 5, 10), cancel}) << export_of(updater, 5, 10)
            << verdict::not_ours << editor_backup << wait::preset_export;
        QTest::newRow("after CANCEL: an answer that had begun")
            << steps({backup(editor_backup, 5, 10),
                   [](session& s) { s.export_begins(page::editor, 11); }, cancel})
            << heard_message{[](session& s) { return s.export_ends(page::editor, 5); }}
            << verdict::cancelled << none << wait::nothing;

        // After CANCEL, another workflow on the line left open: what the
        // cancelled backup asked for is owed.
        QTest::newRow("after CANCEL, a backup: the cancelled slot")
            << steps({backup(editor_backup, 5, 10), cancel, backup(editor_backup, 0, 12)})
            << export_of(editor, 5, 13) << verdict::owed << editor_backup << wait::preset_export;
        // The cancelled request for 5 was asked at 10; the new backup asks for 0 at 12. An export
        // of 0 at 13 is the new backup's own answer, not the owed one.
        QTest::newRow("after CANCEL, a backup: slot 0 when the cancelled request was lost")
            << steps({backup(editor_backup, 5, 10), cancel, backup(editor_backup, 0, 12)})
            << export_of(editor, 0, 13) << verdict::answer << editor_backup << wait::nothing;
        QTest::newRow("after CANCEL at slot 0, a backup: the first slot 0")
            << steps({backup(editor_backup, 0, 10), cancel, backup(editor_backup, 0, 12)})
            << export_of(editor, 0, 13) << verdict::answer << editor_backup << wait::nothing;
        // Both backups asked for slot 0. The first export of 0 answers the new backup; once slot 1
        // is asked for, the next export of 0 is the one owed to the cancelled request.
        QTest::newRow("after CANCEL at slot 0, a backup: the second slot 0")
            << steps({backup(editor_backup, 0, 10), cancel, backup(editor_backup, 0, 12),
                   answered(editor, 0, 13), ask(1, 13)})
            << export_of(editor, 0, 14) << verdict::owed << editor_backup << wait::preset_export;
        // A refusal can answer either request, so the first one is counted as the cancelled
        // request's owed answer, and slot 0 is still awaited.
        QTest::newRow("after CANCEL, a backup: a refusal before its own answer")
            << steps({backup(editor_backup, 5, 10), cancel, backup(editor_backup, 0, 12)})
            << plain(editor, message::export_refused, 13) << verdict::owed << editor_backup
            << wait::preset_export;
        // The owed refusal having been heard, the new backup's export of slot 0 in the same read
        // is its answer.
        QTest::newRow("after CANCEL, a backup whose own answer follows the owed refusal")
            << steps({backup(editor_backup, 5, 10), cancel, backup(editor_backup, 0, 12),
                   [](session& s) { s.heard(page::editor, message::export_refused, 13); }})
            << export_of(editor, 0, 13) << verdict::answer << editor_backup << wait::nothing;
        QTest::newRow("after CANCEL, a backup: a second refusal is its own")
            << steps({backup(editor_backup, 5, 10), cancel, backup(editor_backup, 0, 12),
                   [](session& s) { s.heard(page::editor, message::export_refused, 13); }})
            << plain(editor, message::export_refused, 14) << verdict::answer << editor_backup
            << wait::nothing;
        // What is owed carries over to a backup of the other kind: the dated backup, on the
        // updater page, owes the editor backup's slot 5.
        QTest::newRow("after CANCEL, a dated backup: the cancelled slot on the updater page")
            << steps({backup(editor_backup, 5, 10), cancel, backup(dated_backup, 0, 12)})
            << export_of(updater, 5, 13) << verdict::owed << dated_backup << wait::preset_export;
        // A send owes nothing to a cancelled backup; an export is another kind of message to it.
        QTest::newRow("after CANCEL, a send: the cancelled slot")
            << steps({backup(editor_backup, 5, 10), cancel, sending(transfer::send, 12)})
            << export_of(editor, 5, 13) << verdict::not_ours << transfer::send
            << wait::preset_import;
        QTest::newRow("after CANCEL, a backup on another port: the cancelled slot")
            << steps({backup(editor_backup, 5, 10), cancel, other_port(editor_backup, 0, 12)})
            << export_of(editor, 5, 13) << verdict::stray << editor_backup << wait::preset_export;
        QTest::newRow("after CANCEL and a closed line, a backup: the cancelled slot")
            << steps({backup(editor_backup, 5, 10), cancel, unplug, backup(editor_backup, 0, 12)})
            << export_of(editor, 5, 13) << verdict::stray << editor_backup << wait::preset_export;
        // The cancelled answer had already begun before CANCEL, so nothing more is owed for it and
        // its later export is stray.
        QTest::newRow("after CANCEL with its answer begun, a backup: the rest is no answer")
            << steps({backup(editor_backup, 5, 10),
                   [](session& s) { s.export_begins(page::editor, 11); }, cancel,
                   backup(editor_backup, 0, 12)})
            << export_of(editor, 5, 13) << verdict::stray << editor_backup << wait::preset_export;

        // After "CONNECTION REJECTED!": the acknowledgement given up on.
        QTest::newRow("after a rejection: a late acknowledgement")
            << steps({rejected_update(10)}) << plain(updater, message::connection_ack, 11)
            << verdict::answer << none << wait::nothing;
        // The new acknowledgement is the answer, yet waits_for() stays connection_ack, as nothing
        // moves on until connection_decided is called.
        QTest::newRow("after a rejection, UPDATE again: its acknowledgement")
            << steps({rejected_update(10),
                   [](session& s) {
                       s.begin(transfer::firmware_update);
                       s.line_opened();
                       s.asked_connection(12);
                   }})
            << plain(updater, message::connection_ack, 13) << verdict::answer << firmware
            << wait::connection_ack;
        // A backup on the line where the update was rejected owes that late acknowledgement: owed,
        // with the backup still waiting for its export.
        QTest::newRow("after a rejection, BACKUP: the late acknowledgement")
            << steps({rejected_update(10), backup(editor_backup, 0, 12)})
            << plain(editor, message::connection_ack, 13) << verdict::owed << editor_backup
            << wait::preset_export;
        QTest::newRow("after a rejection, BACKUP on another port: an acknowledgement")
            << steps({rejected_update(10), other_port(editor_backup, 0, 12)})
            << plain(editor, message::connection_ack, 13) << verdict::not_ours << editor_backup
            << wait::preset_export;
        // Once the line has closed, the rejected request's acknowledgement is not_ours, not an
        // answer.
        QTest::newRow("after a rejection and a closed line: a late acknowledgement")
            << steps({rejected_update(10), unplug}) << plain(updater, message::connection_ack, 11)
            << verdict::not_ours << none << wait::nothing;

        // After an unplug: the line was closed; a backup or a send waits only
        // for its time-out, and the next workflow owes nothing to it.
        QTest::newRow("after an unplug: the cut-off backup's slot for the next backup")
            << steps({backup(dated_backup, 10, 10), unplug, backup(dated_backup, 0, 12)})
            << export_of(updater, 10, 13) << verdict::stray << dated_backup << wait::preset_export;
        // The unplugged send leaves nothing owed, so the next send's import answer at 13 is its
        // own.
        QTest::newRow("after an unplug: a send's next own answer")
            << steps({sending(transfer::send, 10), unplug, sending(transfer::send, 12)})
            << plain(editor, message::import_answer, 13) << verdict::answer << transfer::send
            << wait::nothing;

        // The firmware update's answers, each in its turn.
        const auto update_asked = [](session& s) {
            // The whole connection handshake: request at 10, acknowledgement at 11, decision, then
            // the update request at 12, so messages from read 13 on can answer it.
            s.begin(transfer::firmware_update);
            s.line_opened();
            s.asked_connection(10);
            s.heard(page::updater, message::connection_ack, 11);
            s.connection_decided();
            s.asked_update(12);
        };
        // The acceptance is heard on the editor page here, and the row still expects an answer
        // that leaves nothing awaited.
        QTest::newRow("update: the acceptance")
            << steps({update_asked}) << plain(editor, message::update_answer, 13) << verdict::answer
            << firmware << wait::nothing;
        // An update answer before asked_update is not_ours, and the session still waits for the
        // connection acknowledgement.
        QTest::newRow("update: an acceptance before the request") << steps({[](session& s) {
            s.begin(transfer::firmware_update);
            s.line_opened();
            s.asked_connection(10);
        }}) << plain(updater, message::update_answer, 11) << verdict::not_ours
                                                                  << firmware
                                                                  << wait::connection_ack;
        QTest::newRow("update: a report while the acceptance is awaited")
            << steps({update_asked}) << plain(updater, message::update_report, 13)
            << verdict::not_ours << firmware << wait::update_acceptance;
        QTest::newRow("update: an acknowledgement after the decision")
            << steps({update_asked}) << plain(updater, message::connection_ack, 13)
            << verdict::not_ours << firmware << wait::update_acceptance;
        // Hearing the acceptance and then starting the image makes waits_for() image_out, during
        // which a report is not_ours.
        const auto image_going_out = [](session& s) {
            s.heard(page::updater, message::update_answer, 13);
            s.image_going_out();
        };
        QTest::newRow("update: a report while the image goes out")
            << steps({update_asked, image_going_out}) << plain(updater, message::update_report, 14)
            << verdict::not_ours << firmware << wait::image_out;
        // image_sent(15) marks the image's last byte in read 15, so a report begun in read 15 is
        // not_ours and only one begun from read 16 is the answer.
        QTest::newRow("update: a report begun before the image's last byte")
            << steps({update_asked, image_going_out, [](session& s) { s.image_sent(15); }})
            << plain(updater, message::update_report, 15) << verdict::not_ours << firmware
            << wait::update_report;
        QTest::newRow("update: the report after the image")
            << steps({update_asked, image_going_out, [](session& s) { s.image_sent(15); }})
            << plain(updater, message::update_report, 16) << verdict::answer << firmware
            << wait::nothing;
    }

    // Each message is the answer awaited, one owed to an earlier request,
    // one that fails the transfer, or none of its business.
    void verdicts()
    {
        QFETCH(history, before);
        QFETCH(heard_message, then);
        QFETCH(verdict, expected);
        QFETCH(transfer, running_after);
        QFETCH(wait, waiting_after);
        // A fresh session per row, so no state leaks from one row into another.
        session s;
        before.play(s);
        // Delivered first, since running() and waits_for() are checked on the state the message
        // left.
        QCOMPARE(then.deliver(s), expected);
        QCOMPARE(s.running(), running_after);
        QCOMPARE(s.waits_for(), waiting_after);
    }

    // An answer owed is dropped once: the next export of that slot, once
    // another slot is asked for, fails the backup.
    void an_owed_answer_is_dropped_once()
    {
        // Cancelled request for slot 5 at 10, then a new backup asking slot 0 at 12.
        session s;
        backup(transfer::editor_backup, 5, 10)(s);
        s.cancel();
        backup(transfer::editor_backup, 0, 12)(s);
        // The first export of 5 settles the debt; the second, at 14, then finds nothing owed and
        // fails the backup as stray.
        QCOMPARE(export_of(page::editor, 5, 13).deliver(s), verdict::owed);
        QCOMPARE(export_of(page::editor, 5, 14).deliver(s), verdict::stray);
    }

    // Four flags per history: busy, on_the_line, cut_off and update_running, each compared with
    // the session's query of the same name.
    void what_runs_data()
    {
        QTest::addColumn<history>("before");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("on_the_line");
        QTest::addColumn<bool>("cut_off");
        QTest::addColumn<bool>("update_running");

        const auto cancel = [](session& s) { s.cancel(); };
        const auto unplug = [](session& s) { s.line_closed(); };
        const auto connecting = [](session& s) {
            s.begin(transfer::firmware_update);
            s.line_opened();
            s.asked_connection(1);
        };
        const auto updating = [](session& s) { s.asked_update(2); };
        QTest::newRow("nothing") << steps({}) << false << false << false << false;
        QTest::newRow("a backup") << steps({backup(transfer::editor_backup, 0, 1)}) << true << true
                                  << false << false;
        // CANCEL clears both busy and on_the_line, although the line was never closed.
        QTest::newRow("a cancelled backup")
            << steps({backup(transfer::editor_backup, 0, 1), cancel}) << false << false << false
            << false;
        // An unplugged backup stays busy while off the line and cut_off, as it waits for its
        // time-out.
        QTest::newRow("a backup the line's going cut off")
            << steps({backup(transfer::dated_backup, 0, 1), unplug}) << true << false << true
            << false;
        QTest::newRow("a send that prepares its batch")
            << steps({[](session& s) { s.begin(transfer::send); }}) << true << true << false
            << false;
        // A send that had already sent all its presets is neither busy nor cut off once its line
        // goes, unlike the unplugged backup above.
        QTest::newRow("a send waiting for the line to stay quiet, and the line goes")
            << steps({sending(transfer::send, 1), [](session& s) { s.sent_all_presets(); }, unplug})
            << false << false << false << false;
        // While connecting, the update is on the line but neither busy nor update_running; those
        // two turn true only once asked_update is called.
        QTest::newRow("an update connecting")
            << steps({connecting}) << false << true << false << false;
        QTest::newRow("an update with its request out")
            << steps({connecting, updating}) << true << true << false << true;
        QTest::newRow("an update whose image goes out")
            << steps({connecting, updating, [](session& s) { s.image_going_out(); }}) << true
            << true << false << true;
        // Losing the line during an update clears all four flags, with no cut_off wait as the
        // backup has.
        QTest::newRow("an update whose line went")
            << steps({connecting, updating, unplug}) << false << false << false << false;
    }

    // What the window's closing questions and its guard on deletes ask.
    void what_runs()
    {
        QFETCH(history, before);
        QFETCH(bool, busy);
        QFETCH(bool, on_the_line);
        QFETCH(bool, cut_off);
        QFETCH(bool, update_running);
        session s;
        before.play(s);
        // Each query is checked on its own, since the rows show combinations such as busy without
        // on_the_line.
        QCOMPARE(s.busy(), busy);
        QCOMPARE(s.on_the_line(), on_the_line);
        QCOMPARE(s.cut_off(), cut_off);
        QCOMPARE(s.update_running(), update_running);
    }
};

SORVEX_TEST_GUILESS_MAIN(test_transfer_session)
#include "test_transfer_session.moc"
