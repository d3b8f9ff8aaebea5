#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// Which transfer the main window runs, what it waits for from the
// instrument, and for each message of the instrument whether it is that
// answer. The window's workflows, its closing questions and its guard on
// deleting library entries all ask this one object; none of them infers it
// from a caption, a timer or an enabled button. No widgets and no port: the
// window tells it what it sent and when the line opened or closed, and the
// reader's read counter (reader_t::reads()) dates each request and message.
//
// The rule it keeps: the answer a transfer awaits is the first message of
// the awaited kind that began after its request went out. An answer owed to
// an earlier request that nobody waits for any more (a cancelled backup's, or
// the connection request that "CONNECTION REJECTED!" gave up on) may be
// dropped only when it can be told apart, or when the line was closed since:
// an export carries its slot, and one for a slot still owed that is not the
// slot asked for is dropped. A transfer never fails because an earlier
// request went unanswered, and an answer of the awaited kind that cannot be
// matched to its request (a repeated import answer, an export of another
// slot) ends it. Where an owed answer cannot be told apart from the awaited
// one (a refusal, a broken export), the instrument's order decides: it
// answers in the order it was asked, so the first such answer is the owed
// one's. Should the awaited answer have been that one, the transfer still
// ends, by its time-out.
class transfer_session {
public:
    enum class transfer {
        none,
        editor_backup,
        dated_backup,
        send,
        restore,
        firmware_update,
    };

    // Whose listeners heard a message: each page hears the answers of its
    // own transfers only. The firmware update's are heard on both, and so is
    // the answer a cancelled backup still awaits.
    enum class page { editor, updater };

    enum class wait {
        nothing,
        preset_export, // of the slot asked for, or its refusal
        preset_import, // the answer to the preset in flight
        quiet_line, // after the last preset's answer, no further one
        connection_ack,
        update_acceptance, // or its refusal
        image_out, // nothing, until the image's last byte has been written
        update_report, // success or failure, after the image
    };

    // The instrument's messages, as far as the session tells them apart.
    enum class message {
        preset_export,
        export_refused,
        import_answer, // taken or refused: neither names its preset
        connection_ack,
        update_answer, // the update request accepted or refused
        update_report, // the update succeeded or failed
    };

    enum class verdict {
        answer, // the answer awaited: act on it
        owed, // owed to an earlier request nobody waits for: drop it
        stray, // of the awaited kind, but no answer to the request: the transfer fails
        not_ours, // awaited by no transfer its page runs: ignore it
        cancelled, // the answer a cancelled backup still waited for: it ends now
    };

    // --- A transfer begins and ends.

    // `kind` starts; whatever ran before is over. What that still waited for
    // on a line that stays open is owed from now on.
    void begin(transfer kind);
    // The running transfer is over; the line may stay open.
    void end();
    // The editor-page backup gives the controls back at once, but its answer
    // is still awaited on the open line: that answer ends it.
    void cancel();
    // The firmware update's decision found no acknowledgement: the attempt
    // is over, but one that comes later, while nothing else runs, still
    // opens the connection.
    void connection_rejected();

    // --- The line.

    void line_opened();
    // The window closed the open line to open another port, the one the
    // transfer that has just begun is to use: what the old line still owed
    // never comes on the new one. The transfer carries on.
    void line_replaced();
    // Nothing more arrives, and the next opening clears what the instrument
    // wrote meanwhile: nothing is owed any more. A backup or send that still
    // waits for an answer is cut off (its own time-out ends it); any other
    // transfer ends here.
    void line_closed();

    // --- What was sent, each with reader_t::reads() at that moment: what
    // had been read by then answers none of it.

    void asked_export(std::uint16_t slot, std::uint64_t reads);
    void sent_preset(std::uint64_t reads);
    // The last preset was answered: no answer may follow.
    void sent_all_presets();
    void asked_connection(std::uint64_t reads);
    // The decision is taken: no acknowledgement is acted on any more.
    void connection_decided();
    void asked_update(std::uint64_t reads);
    // The update was accepted and its image handed to the port, which sends
    // it from the event loop: a report the instrument sends meanwhile is no
    // verdict on the whole image.
    void image_going_out();
    // The image's last byte has been written.
    void image_sent(std::uint64_t reads);

    // --- What the instrument sent, heard on `on` while the message that
    // began in read `began_in` is parsed. An answer is used up by the asking:
    // ask once per message.

    // An export begins: true when its bytes are to be kept, since it may be
    // the answer its page's backup awaits.
    bool export_begins(page on, std::uint64_t began_in);
    // The export that began has ended, carrying the preset of `slot` (none
    // when its bytes are no preset, or it was cut short).
    verdict export_ends(page on, std::optional<std::uint32_t> slot);
    // Any message but an export.
    verdict heard(page on, message what, std::uint64_t began_in);
    // A message that another status byte cut short.
    verdict cut_short(page on, message what, std::uint64_t began_in);

    // --- What runs.

    // The transfer that began last and has not ended, cancelled or cut off.
    transfer running() const { return running_; }
    wait waits_for() const { return wait_; }
    std::uint16_t asked_slot() const { return asked_slot_; }
    // reader_t::reads() when the last request went out: while the reader
    // still counts as many, not a byte has come since.
    std::uint64_t asked_in() const { return request_read_; }
    bool cancelled() const { return cancelled_; }
    // The line went while it waited for an answer: only its time-out is left.
    bool cut_off() const { return cut_off_; }
    // A transfer still talks to the instrument: it runs, and was neither
    // cancelled nor cut off.
    bool on_the_line() const { return running_ != transfer::none && !cancelled_ && !cut_off_; }
    // The firmware update's request or image is out, its answer awaited, or
    // the image is still going out.
    bool update_running() const;
    // Work that the window's controls are held for: any transfer but a
    // cancelled one or an update still connecting.
    bool busy() const;
    // The bytes of the export that began are being kept.
    bool collecting() const { return export_ == export_state::candidate; }

private:
    enum class export_state {
        none, // no export has begun, or it is not one that matters
        candidate, // may be the page's backup's answer: its slot decides
        cancelled_answer, // the answer a cancelled backup waits for
    };

    // Whether the running transfer heard on `on` waits for `what`, and a
    // message that began in read `began_in` can be its answer.
    bool awaits(page on, wait what, std::uint64_t began_in) const;
    // Whether a message that began in read `began_in` can be the answer that
    // a cancelled backup still awaits, whichever page hears it.
    bool awaits_cancelled_answer(std::uint64_t began_in) const;
    // The export's refusal, or an export whose slot is unknown.
    verdict unnamed_export_answer();
    void stop_waiting();

    transfer running_ = transfer::none;
    wait wait_ = wait::nothing;
    bool cancelled_ = false;
    bool cut_off_ = false;
    std::uint16_t asked_slot_ = 0;
    // reads() when the request went out.
    std::uint64_t request_read_ = 0;
    export_state export_ = export_state::none;
    bool line_open_ = false;
    // Slots whose exports an earlier request on this line still owes, in
    // the order asked.
    std::deque<std::uint16_t> owed_exports_;
    bool owed_ack_ = false;
};
