/*
 * Keeps the state of the one transfer running over the serial line and sorts each message heard
 * into an answer, an owed leftover, a stray, or not ours. Callers record each request with the
 * count of reads made so far, and a message counts as its answer only when it began in a later
 * read, on the page of that transfer, while that wait is set. A new begin turns a pending export
 * or acknowledgement into an owed one, so that its late answer is used up rather than taken for
 * the new request's. Exports are heard in two steps, export_begins when one starts and export_ends
 * once its slot is known, with export_ tracking the one in between.
 */
#include "sorvex_gui/connect/transfer_session.h"

#include <algorithm>

namespace {

using transfer = transfer_session::transfer;
using page = transfer_session::page;

// The page whose buttons start `kind`, and whose listeners hear its answers.
page page_of(transfer kind)
{
    return kind == transfer::dated_backup || kind == transfer::restore ? page::updater
                                                                       : page::editor;
}

bool is_send(transfer kind)
{
    return kind == transfer::send || kind == transfer::restore;
}

} // namespace

// Owed answers are recorded only while the line is open, a transfer runs and no export is being
// collected; e.g. a backup waiting for slot 5 pushes 5 onto owed_exports_, and a later export
// naming slot 5 comes back as owed.
void transfer_session::begin(transfer kind)
{
    // An answer that had begun is cut off: binding the reader again starts
    // its parsers afresh, and the rest of the message is never taken for one.
    if (line_open_ && running_ != transfer::none && export_ == export_state::none) {
        if (wait_ == wait::preset_export)
            owed_exports_.push_back(asked_slot_);
        else if (wait_ == wait::connection_ack)
            owed_ack_ = true;
    }
    // end clears the wait and flags but not owed_exports_, owed_ack_ or line_open_, so the
    // leftovers carry into the new transfer.
    end();
    running_ = kind;
}

void transfer_session::end()
{
    running_ = transfer::none;
    wait_ = wait::nothing;
    cancelled_ = false;
    cut_off_ = false;
    export_ = export_state::none;
}

void transfer_session::cancel()
{
    cancelled_ = true;
    if (export_ == export_state::candidate)
        export_ = export_state::cancelled_answer;
}

// Only a firmware update is ended by a rejection; its acknowledgement is then owed if the line is
// still open.
void transfer_session::connection_rejected()
{
    if (running_ != transfer::firmware_update)
        return;
    if (line_open_)
        owed_ack_ = true;
    end();
}

void transfer_session::line_opened()
{
    line_open_ = true;
}

// Forgets every owed answer, while line_open_ keeps its value.
void transfer_session::line_replaced()
{
    owed_exports_.clear();
    owed_ack_ = false;
}

void transfer_session::line_closed()
{
    line_open_ = false;
    owed_exports_.clear();
    owed_ack_ = false;
    export_ = export_state::none;
    const bool own_time_out_runs = wait_ == wait::preset_export || wait_ == wait::preset_import;
    // A running, uncancelled transfer waiting on an export or import is only marked cut off and
    // left running; any other is ended at once.
    if (running_ != transfer::none && !cancelled_ && own_time_out_runs)
        cut_off_ = true;
    else
        end();
}

void transfer_session::asked_export(std::uint16_t slot, std::uint64_t reads)
{
    wait_ = wait::preset_export;
    asked_slot_ = slot;
    request_read_ = reads;
    export_ = export_state::none;
}

void transfer_session::sent_preset(std::uint64_t reads)
{
    wait_ = wait::preset_import;
    request_read_ = reads;
}

void transfer_session::sent_all_presets()
{
    wait_ = wait::quiet_line;
}

void transfer_session::asked_connection(std::uint64_t reads)
{
    wait_ = wait::connection_ack;
    request_read_ = reads;
}

void transfer_session::connection_decided()
{
    stop_waiting();
}

void transfer_session::asked_update(std::uint64_t reads)
{
    wait_ = wait::update_acceptance;
    request_read_ = reads;
}

void transfer_session::image_going_out()
{
    wait_ = wait::image_out;
}

void transfer_session::image_sent(std::uint64_t reads)
{
    wait_ = wait::update_report;
    request_read_ = reads;
}

// A firmware update is heard on either page. The read test keeps older bytes out: a request made
// at read 12 accepts a message that began in read 13, not in read 12.
bool transfer_session::awaits(page on, wait what, std::uint64_t began_in) const
{
    const bool heard_by_its_page = running_ == transfer::firmware_update || page_of(running_) == on;
    return on_the_line() && heard_by_its_page && wait_ == what && began_in > request_read_;
}

// Reset first, so a start that matches nothing leaves no state from an earlier export behind.
bool transfer_session::export_begins(page on, std::uint64_t began_in)
{
    export_ = export_state::none;
    if (awaits(on, wait::preset_export, began_in))
        export_ = export_state::candidate;
    else if (awaits_cancelled_answer(began_in))
        export_ = export_state::cancelled_answer;
    return collecting();
}

bool transfer_session::awaits_cancelled_answer(std::uint64_t began_in) const
{
    // Heard on either page: CANCEL gives the page toggler back, and the
    // backup is not over until this answer has come.
    return cancelled_ && wait_ == wait::preset_export && began_in > request_read_;
}

// A cancelled backup's answer ends the session whatever slot it names; a slot other than the one
// asked is matched against the owed list and removed from it once.
transfer_session::verdict transfer_session::export_ends(page on, std::optional<std::uint32_t> slot)
{
    const export_state began = export_;
    export_ = export_state::none;
    if (began == export_state::cancelled_answer) {
        end();
        return verdict::cancelled;
    }
    if (began != export_state::candidate || page_of(running_) != on)
        return verdict::not_ours;
    if (!slot)
        return unnamed_export_answer();
    if (*slot == asked_slot_) {
        stop_waiting();
        return verdict::answer;
    }
    const auto owed = std::find(owed_exports_.begin(), owed_exports_.end(), *slot);
    if (owed == owed_exports_.end())
        return verdict::stray;
    owed_exports_.erase(owed);
    return verdict::owed;
}

// With no slot to match, the oldest owed export is taken as this one.
transfer_session::verdict transfer_session::unnamed_export_answer()
{
    if (owed_exports_.empty())
        return verdict::stray;
    owed_exports_.pop_front();
    return verdict::owed;
}

transfer_session::verdict transfer_session::heard(page on, message what, std::uint64_t began_in)
{
    switch (what) {
    case message::preset_export:
        // Exports are heard through export_begins and export_ends.
        return verdict::not_ours;
    case message::export_refused:
        // A refusal names no slot, so it settles the oldest owed request before the current one.
        if (awaits(on, wait::preset_export, began_in)) {
            if (!owed_exports_.empty()) {
                owed_exports_.pop_front();
                return verdict::owed;
            }
            stop_waiting();
            return verdict::answer;
        }
        // A cancelled backup's request refused: it fails as refused.
        if (awaits_cancelled_answer(began_in)) {
            stop_waiting();
            return verdict::answer;
        }
        return verdict::not_ours;
    case message::import_answer:
        if (!is_send(running_) || page_of(running_) != on || !on_the_line())
            return verdict::not_ours;
        if (wait_ == wait::preset_import && began_in > request_read_) {
            stop_waiting();
            return verdict::answer;
        }
        // A copy of the answer before, or one after the last: answers and
        // presets may have come apart.
        return wait_ == wait::preset_import || wait_ == wait::quiet_line ? verdict::stray
                                                                         : verdict::not_ours;
    // With nothing running the owed acknowledgement is the answer; otherwise it is reported as
    // owed and cleared.
    case message::connection_ack:
        // Every acknowledgement says the same: the instrument is there. The
        // one owed to a request given up on counts for the next one too.
        if (awaits(on, wait::connection_ack, began_in))
            return verdict::answer;
        if (!owed_ack_)
            return verdict::not_ours;
        owed_ack_ = false;
        return running_ == transfer::none ? verdict::answer : verdict::owed;
    case message::update_answer:
    case message::update_report:
        if (!awaits(on,
                what == message::update_answer ? wait::update_acceptance : wait::update_report,
                began_in))
            return verdict::not_ours;
        stop_waiting();
        return verdict::answer;
    }
    return verdict::not_ours;
}

// For a message cut off part way: an unfinished export is settled as if it named no slot, and an
// import answer during a send is a stray.
transfer_session::verdict transfer_session::cut_short(page on, message what, std::uint64_t began_in)
{
    switch (what) {
    case message::preset_export:
        if (export_ == export_state::cancelled_answer) {
            export_ = export_state::none;
            return verdict::stray;
        }
        return export_ends(on, std::nullopt);
    case message::export_refused:
        return heard(on, what, began_in);
    case message::import_answer:
        if (is_send(running_) && page_of(running_) == on && on_the_line()
            && (wait_ == wait::preset_import || wait_ == wait::quiet_line))
            return verdict::stray;
        return verdict::not_ours;
    default:
        return verdict::not_ours;
    }
}

void transfer_session::stop_waiting()
{
    wait_ = wait::nothing;
}

// A firmware update counts as running only while one of its three waits is set.
bool transfer_session::update_running() const
{
    return running_ == transfer::firmware_update
        && (wait_ == wait::update_acceptance || wait_ == wait::image_out
            || wait_ == wait::update_report);
}

// A cancelled transfer never counts as busy, and a firmware update only while update_running
// holds.
bool transfer_session::busy() const
{
    if (running_ == transfer::none || cancelled_)
        return false;
    return running_ != transfer::firmware_update || update_running();
}
